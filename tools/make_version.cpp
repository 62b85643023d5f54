// Writes the host program's version block (a VS_VERSION_INFO resource) so that the
// plug-in can read the running program's product version at run time.
//
// Usage: make_version OUT.bin VERSION [DESCRIPTION [dll]]
// VERSION as major.minor.patch[.tweak]; DESCRIPTION defaults to the host's; "dll"
// marks the block as a library's.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/win/version.h"

namespace {

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5 || (argc == 5 && std::string(argv[4]) != "dll")) {
    std::cerr << "usage: make_version OUT.bin VERSION [DESCRIPTION [dll]]\n";
    return 2;
  }
  const std::string version = argv[2];
  unsigned part[4] = {0, 0, 0, 0};
  if (std::sscanf(version.c_str(), "%u.%u.%u.%u", &part[0], &part[1], &part[2], &part[3]) < 1) {
    std::cerr << "make_version: bad version " << version << "\n";
    return 2;
  }
  picodex::win::FixedFileInfo fixed;
  fixed.file_version_ms = fixed.product_version_ms = (part[0] << 16) | (part[1] & 0xFFFF);
  fixed.file_version_ls = fixed.product_version_ls = (part[2] << 16) | (part[3] & 0xFFFF);

  constexpr uint32_t kLibraryFileType = 2;
  if (argc == 5) fixed.file_type = kLibraryFileType;
  const std::string description = argc >= 4 ? argv[3] : "picodex command-line host";

  picodex::win::VersionInfo info;
  info.fixed = fixed;
  picodex::win::VersionStringTable table;  // US English, UTF-16
  table.strings = {{u"FileDescription", Widen(description)},
                   {u"FileVersion", Widen(version)},
                   {u"ProductName", u"picodex"},
                   {u"ProductVersion", Widen(version)}};
  info.string_tables.push_back(table);
  info.translations.push_back(uint32_t{table.language} | uint32_t{table.code_page} << 16);

  const auto block = picodex::win::BuildVersionBlock(info);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  if (!out) {
    std::cerr << "make_version: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}

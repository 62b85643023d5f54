#include "host/cli/writer_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>

#include "host/cli/standard_streams.h"
#include "platform/win/registry.h"
#include "writers/settings/writer_settings.h"

namespace picodex::cli {
namespace {

constexpr int kTiffRadios[] = {4010, 4011, 4012, 4016, 4013, 4017};  // by compression index
const std::map<std::string, int, std::less<>> kTiffCompressionNames = {
    {"none", 0}, {"lzw", 1}, {"jpeg", 2}, {"g3", 3}, {"group3", 3}, {"g4", 4}, {"group4", 4}, {"rle", 5}, {"ccittrle", 5},
};

struct ExtensionWriter {
  std::string_view extension, writer;
};
constexpr ExtensionWriter kExtensionWriters[] = {
    {"j2c", "jp2"}, {"j2k", "jp2"}, {"jfif", "jpeg"}, {"jp2", "jp2"}, {"jpc", "jp2"}, {"jpe", "jpeg"},
    {"jpeg", "jpeg"}, {"jpf", "jp2"}, {"jpg", "jpeg"}, {"png", "png"}, {"tif", "tiff"}, {"tiff", "tiff"},
};

// The stored registry values live beside the user's store; these names are
// the store's files (see the registry layer).
const std::vector<std::string> kStoreFiles = {
    "user.registry.db", "user.registry.db-wal", "user.registry.db-shm", "user.registry.db.lock",
};

void Restore(const char* name, bool had, const std::string& value) {
  if (had) {
    ::setenv(name, value.c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

int TiffRadioFor(int compression_index) { return kTiffRadios[compression_index]; }

std::string_view WriterOfExtension(std::string_view extension) {
  for (const ExtensionWriter& e : kExtensionWriters) {
    if (e.extension == extension) return e.writer;
  }
  return {};
}

std::string OptionNames(std::string_view writer) {
  std::string names;
  for (const WriterOption& o : kWriterOptions) {
    if (o.writer == writer) names += std::string(names.empty() ? "" : ", ") + std::string(o.name);
  }
  return names;
}

bool ParseWriterChoice(std::string_view writer, const std::string& assignment, WriterChoice& choice,
                       std::string& error) {
  const size_t eq = assignment.find('=');
  const std::string name = assignment.substr(0, eq);
  const std::string value = eq == std::string::npos ? "" : assignment.substr(eq + 1);
  for (const WriterOption& o : kWriterOptions) {
    if (o.writer != writer || o.name != name) continue;
    choice.option = &o;
    if (o.kind == WriterOption::Kind::kTiffCompression) {
      if (auto it = kTiffCompressionNames.find(value); it != kTiffCompressionNames.end()) {
        choice.value = it->second;
        return true;
      }
    }
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || v < o.min || v > o.max) {
      error = name + " takes " + std::to_string(o.min) + " to " + std::to_string(o.max) +
              (o.kind == WriterOption::Kind::kTiffCompression ? " or none, lzw, jpeg, g3, g4, rle" : "");
      return false;
    }
    choice.value = int(v);
    return true;
  }
  error = "the " + std::string(writer) + " writer has no option '" + name + "' (it has " + OptionNames(writer) + ")";
  return false;
}

RunScopedSettings::~RunScopedSettings() {
  if (dir_.empty()) return;
  win::CloseRegistryStores();
  Restore("PICODEX_REGISTRY_DIR", had_user_dir_, saved_user_dir_);
  Restore("PICODEX_MACHINE_REGISTRY_DIR", had_machine_dir_, saved_machine_dir_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  ForgetOnSignal(slots_);
}

bool RunScopedSettings::Apply(const std::vector<WriterChoice>& choices, std::string& error) {
  if (choices.empty()) return true;
  writers::JpegOptions jpeg;
  writers::PngOptions png;
  writers::TiffOptions tiff;
  writers::Jp2Options jp2;
  writers::LoadSettings(jpeg);
  writers::LoadSettings(png);
  writers::LoadSettings(tiff);
  writers::LoadSettings(jp2);
  for (const WriterChoice& c : choices) {
    const std::string_view w = c.option->writer, n = c.option->name;
    if (w == "jpeg") (n == "quality" ? jpeg.quality : jpeg.progressive) = c.value;
    if (w == "png") png.convert256 = c.value;
    if (w == "tiff") (n == "compression" ? tiff.compression_index : tiff.jpeg_quality) = c.value;
    if (w == "jp2") jp2.quality = c.value;
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/picodex-settings-XXXXXX";
  if (!::mkdtemp(dir.data())) {
    error = std::string("cannot set the writer options for this run: ") + std::strerror(errno);
    return false;
  }
  dir_ = dir;
  slots_ = RemoveOnSignal(dir_, kStoreFiles);
  for (auto [name, had, saved] : {std::tuple{"PICODEX_REGISTRY_DIR", &had_user_dir_, &saved_user_dir_},
                                  std::tuple{"PICODEX_MACHINE_REGISTRY_DIR", &had_machine_dir_, &saved_machine_dir_}}) {
    const char* value = std::getenv(name);
    *had = value != nullptr;
    if (value) *saved = value;
  }
  // The registry layers of this program and of the plug-in open the store named by
  // these variables at their next access; workers inherit them.
  // Only the user's hive moves: the machine's stays where it is, for the plug-in's
  // configuration roots.
  const std::optional<std::string> machine_store = win::RegistryStorePath(win::RegistryHive::kLocalMachine);
  win::CloseRegistryStores();
  ::setenv("PICODEX_REGISTRY_DIR", dir_.c_str(), 1);
  if (machine_store) {
    ::setenv("PICODEX_MACHINE_REGISTRY_DIR", std::filesystem::path(*machine_store).parent_path().c_str(), 1);
  }
  writers::StoreSettings(jpeg);
  writers::StoreSettings(png);
  writers::StoreSettings(tiff);
  writers::StoreSettings(jp2);
  win::CloseRegistryStores();
  return true;
}

}  // namespace picodex::cli

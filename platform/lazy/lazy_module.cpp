#include "platform/lazy/lazy_module.h"

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace picodex::lazy {
namespace {

// The file that holds this code, as the dynamic loader found it. A relative name
// means the current directory of that moment, so it is resolved while the file is
// being loaded; other names are resolved when a module is first needed, which
// keeps a start that needs none free of that work.
std::string LocationAtLoad() {
  Dl_info info{};
  link_map* map = nullptr;
  static const int anchor = 0;
  if (!dladdr1(&anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !info.dli_fname) return {};
  if (!map || !map->l_name || !*map->l_name) return "/proc/self/exe";  // the program itself
  if (info.dli_fname[0] == '/') return info.dli_fname;
  std::unique_ptr<char, decltype(&free)> real(realpath(info.dli_fname, nullptr), &free);
  return real ? real.get() : std::string();
}

const std::string& Location() {
  static const std::string location = LocationAtLoad();
  return location;
}
[[maybe_unused]] const bool g_location_fixed = !Location().empty();

// The folder of that file, links resolved, with a trailing slash; empty when it
// cannot be told.
const std::string& Folder() {
  static const std::string folder = [] {
    if (Location().empty()) return std::string();
    std::unique_ptr<char, decltype(&free)> real(realpath(Location().c_str(), nullptr), &free);
    if (!real) return std::string();
    const std::string path = real.get();
    return path.substr(0, path.rfind('/') + 1);
  }();
  return folder;
}

bool IsFile(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

const TableHeader* LazyModule::Table(uint32_t table_size) {
  std::call_once(once_, [&] { Load(table_size); });
  return table_;
}

void LazyModule::Load(uint32_t table_size) {
  const std::string& folder = Folder();
  std::string path = folder + file_name_;
  if (!folder.empty() && !IsFile(path)) {
    const std::string installed = folder + "../lib/picodex/" + file_name_;
    if (IsFile(installed)) path = installed;
  }
  std::string reason;
  if (folder.empty()) {
    reason = "the folder of the program or plug-in is unknown";
  } else if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    // The module stays loaded for the life of the process: its code draws and
    // decodes for objects that may live until exit.
    auto entry = reinterpret_cast<ModuleEntryFn>(dlsym(handle, kModuleEntrySymbol));
    const TableHeader* table = entry ? entry(&CoreCallsForModules()) : nullptr;
    if (table && table->abi_version == kModuleAbiVersion && table->size == table_size) {
      table_ = table;
      return;
    }
    reason = entry ? "it does not match this build of picodex" : "it is not a picodex module";
  } else {
    const char* error = dlerror();
    reason = error ? error : "unknown error";
  }
  error_ = std::string("the ") + what_ + " module " + path + " cannot be loaded: " + reason;
  std::fprintf(stderr, "picodex: %s\n", error_.c_str());
}

}  // namespace picodex::lazy

#include "platform/lazy/lazy_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace picodex::lazy {
namespace {

// The folder of the file that holds this code, fixed while the file is being
// loaded: the loader may have been given a relative name, which means that folder
// only as long as the current directory stays where it was.
std::string FolderOfThisCode() {
  Dl_info info{};
  link_map* map = nullptr;
  static const int anchor = 0;
  if (!dladdr1(&anchor, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !info.dli_fname) return {};
  std::string path;
  if (!map || !map->l_name || !*map->l_name) {
    // The program itself: the kernel knows its file.
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    path.assign(buffer, static_cast<size_t>(length));
  } else {
    std::unique_ptr<char, decltype(&free)> real(realpath(info.dli_fname, nullptr), &free);
    if (!real) return {};
    path = real.get();
  }
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const std::string& Folder() {
  static const std::string folder = FolderOfThisCode();
  return folder;
}
// Fixed at load time, before anyone can change the current directory.
[[maybe_unused]] const bool g_folder_fixed = !Folder().empty();

bool IsFile(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace

std::string ModuleFolder() { return Folder(); }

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
    reason = entry ? "it comes from another build of picodex" : "it is not a picodex module";
  } else {
    const char* error = dlerror();
    reason = error ? error : "unknown error";
  }
  error_ = std::string("the ") + what_ + " module " + path + " cannot be loaded: " + reason;
  std::fprintf(stderr, "picodex: %s\n", error_.c_str());
}

}  // namespace picodex::lazy

/*
 * Loads the plug-in library with dlopen and works out its default path. Open passes the entry
 * point to Connect even when dlsym found none, since Connect reports that case.
 */
#include "host/plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace picodex::host {

std::unique_ptr<PluginLibrary> PluginLibrary::Open(const std::string& path, std::string& error) {
  if (!std::filesystem::exists(path)) {
    error = "plug-in library not found: " + path;
    return nullptr;
  }
  std::unique_ptr<PluginLibrary> lib(new PluginLibrary());
  lib->path_ = path;
  // RTLD_NOW makes unresolved symbols fail here, where they can be reported, and not at a later
  // call. RTLD_LOCAL keeps the plug-in's symbols out of the lookup for libraries loaded
  // afterwards.
  lib->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib->handle_) {
    const char* why = dlerror();
    error = "cannot load plug-in " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  auto entry = reinterpret_cast<GetPrimaryComponentFn>(dlsym(lib->handle_, kEntryPointName));
  if (!lib->Connect(entry, error)) return nullptr;
  return lib;
}

std::string DefaultPluginPath() {
  // An empty variable counts as unset.
  if (const char* env = std::getenv("PICODEX_PLUGIN"); env && *env) return env;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (const auto& candidate : {exe.parent_path() / "picodex.so",
                                  exe.parent_path() / "../lib/picodex/picodex.so"}) {
      if (std::filesystem::exists(candidate)) return candidate.lexically_normal().string();
    }
  }
  return "picodex.so";
}

}  // namespace picodex::host

// Loads picodex.dll the way a Windows host does: LoadLibraryW, then the one exported
// entry point by its plain name.
#include "host/plugin_loader.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/windows/win32_text.h"

namespace picodex::host {

using w32::Narrow;
using w32::SystemMessage;
using w32::Wide;

std::unique_ptr<PluginLibrary> PluginLibrary::Open(const std::string& path, std::string& error) {
  const std::wstring wide = Wide(path);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(wide), ec)) {
    error = "plug-in library not found: " + path;
    return nullptr;
  }
  std::unique_ptr<PluginLibrary> lib(new PluginLibrary());
  lib->path_ = path;
  // The DLL's own folder is searched for what it loads, not the current one.
  HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) {
    error = "cannot load plug-in " + path + ": " + SystemMessage(GetLastError());
    return nullptr;
  }
  lib->handle_ = module;
  auto entry = reinterpret_cast<GetPrimaryComponentFn>(
      reinterpret_cast<void*>(GetProcAddress(module, kEntryPointName)));
  if (!lib->Connect(entry, error)) return nullptr;
  return lib;
}

std::string DefaultPluginPath() {
  if (const wchar_t* env = _wgetenv(L"PICODEX_PLUGIN"); env && *env) return Narrow(env);
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return "picodex.dll";
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  const std::filesystem::path beside = std::filesystem::path(exe).parent_path() / L"picodex.dll";
  std::error_code ec;
  if (std::filesystem::exists(beside, ec)) return Narrow(beside.wstring());
  return "picodex.dll";
}

}  // namespace picodex::host

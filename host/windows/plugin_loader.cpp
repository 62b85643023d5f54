// Loads picodex.dll the way a Windows host does: LoadLibraryW, then the one exported
// entry point by its plain name.
#include "host/plugin_loader.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win/unicode.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace picodex::host {
namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string u16 = win::Utf8ToUtf16(utf8);
  return std::wstring(u16.begin(), u16.end());
}

std::string Narrow(const std::wstring& wide) {
  return win::Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

// The system's own sentence for an error code, without its line break.
std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n && text ? std::wstring(text, n) : L"error " + std::to_wstring(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
    message.pop_back();
  }
  return Narrow(message);
}

}  // namespace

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
  if (!entry) {
    error = path + " is not a picodex plug-in: it does not export " + kEntryPointName;
    return nullptr;
  }
  if (!entry(&lib->primary_) || !lib->primary_) {
    error = path + ": the entry point gave no component";
    return nullptr;
  }
  if (lib->primary_->QueryInterface(IID_IComponentEnum, lib->enumerator_.PutVoid()) != S_OK) {
    error = path + ": the primary component is not an enumerator";
    return nullptr;
  }
  return lib;
}

// The DLL stays loaded until the process ends, as photo applications keep their
// plug-ins: objects it made may outlive this holder.
PluginLibrary::~PluginLibrary() { enumerator_.Reset(); }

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

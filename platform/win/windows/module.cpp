// Modules on Windows are the system's: a module handle is the HMODULE of the DLL or
// program (carried in our opaque handle type), and resources are the ones the
// resource compiler linked into it, found with FindResourceW and LoadStringW.
#include "platform/win/module.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <deque>

#include "platform/win/unicode.h"

#undef FindResource
#undef GetModuleFileName
#undef EnumResourceNames

namespace picodex::win {
namespace {

::HMODULE Real(HMODULE module) { return reinterpret_cast<::HMODULE>(const_cast<Module*>(module)); }
HMODULE Ours(::HMODULE module) { return reinterpret_cast<HMODULE>(module); }

// A type or name as the resource functions take it: MAKEINTRESOURCE for an
// integer, else the upper-case text (names are compared without regard to case).
class ResourceId {
 public:
  explicit ResourceId(const ResName& n) {
    if (n.IsInt()) {
      id_ = n.id;
    } else {
      for (char c : n.name) text_.push_back(static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  const wchar_t* get() const {
    return text_.empty() ? reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(id_ & 0xFFFF)) : text_.c_str();
  }

 private:
  uint32_t id_ = 0;
  std::wstring text_;
};

struct EnumContext {
  std::vector<ResName> names;
  std::vector<std::string> texts;
};

BOOL CALLBACK CollectName(::HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  auto* c = reinterpret_cast<EnumContext*>(param);
  if (IS_INTRESOURCE(name)) {
    c->names.push_back(ResName(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name))));
  } else {
    c->texts.push_back(Utf16ToUtf8(reinterpret_cast<const char16_t*>(name)));
    c->names.push_back(ResName(uint32_t{0xFFFFFFFF}));  // given its text below
  }
  return TRUE;
}

}  // namespace

bool operator==(const ResName& a, const ResName& b) {
  auto normalize = [](ResName n) {
    if (n.IsInt() || n.name.size() < 2 || n.name[0] != '#') return n;
    uint32_t v = 0;
    for (char c : n.name.substr(1)) {
      if (c < '0' || c > '9' || v > 0xFFFF) return n;
      v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    return ResName(v);
  };
  const ResName x = normalize(a), y = normalize(b);
  if (x.IsInt() != y.IsInt()) return false;
  if (x.IsInt()) return x.id == y.id;
  return x.name.size() == y.name.size() &&
         std::equal(x.name.begin(), x.name.end(), y.name.begin(), [](char p, char q) {
           return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q));
         });
}

HMODULE ThisModule() {
  // The DLL (or program) this code is linked into, found by an address inside it.
  static const HMODULE self = [] {
    ::HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return Ours(module);
  }();
  return self;
}

HMODULE ProgramModule() { return Ours(::GetModuleHandleW(nullptr)); }

std::u16string GetModuleFileName(HMODULE module) {
  if (!module) return {};
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(Real(module), path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return std::u16string(reinterpret_cast<const char16_t*>(path.data()), n);
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

std::optional<std::span<const uint8_t>> FindResource(HMODULE module, ResName type, ResName name) {
  if (!module) return std::nullopt;
  const ResourceId type_id(type), name_id(name);
  HRSRC found = ::FindResourceW(Real(module), name_id.get(), type_id.get());
  if (!found) return std::nullopt;
  HGLOBAL loaded = ::LoadResource(Real(module), found);
  if (!loaded) return std::nullopt;
  const void* data = ::LockResource(loaded);
  const DWORD size = ::SizeofResource(Real(module), found);
  if (!data && size) return std::nullopt;
  return std::span<const uint8_t>(static_cast<const uint8_t*>(data), size);
}

std::vector<ResName> EnumResourceNames(HMODULE module, ResName type) {
  // The names are kept for the life of the process: callers hold ResName views.
  static auto* storage = new std::deque<std::string>();  // never moves its strings
  EnumContext context;
  if (!module) return {};
  const ResourceId type_id(type);
  ::EnumResourceNamesW(Real(module), type_id.get(), CollectName, reinterpret_cast<LONG_PTR>(&context));
  size_t next_text = 0;
  for (ResName& n : context.names) {
    if (n.IsInt() && n.id == 0xFFFFFFFF) {
      storage->push_back(context.texts[next_text++]);
      n = ResName(std::string_view(storage->back()));
    }
  }
  return context.names;
}

std::u16string LoadStringRaw(HMODULE module, uint32_t id) {
  if (!module) return {};
  // A zero buffer size gives a pointer to the string inside the resource.
  const wchar_t* text = nullptr;
  const int n = ::LoadStringW(Real(module), id, reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0 || !text) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(n));
}

void* LoadLibraryFile(const std::u16string& file_name) {
  if (file_name.empty()) return nullptr;
  // Never from the current folder or PATH, where anyone may have put a library of
  // that name: the program's folder, the system's, and folders added on purpose.
  const std::wstring wide(file_name.begin(), file_name.end());
  return ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

}  // namespace picodex::win

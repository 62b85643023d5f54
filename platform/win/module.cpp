/*
 * Looks up resources compiled into a binary as a table, and finds the binary files themselves. A
 * module handle pairs such a table with an address inside its binary: the table serves the
 * searches, the address lets the dynamic loader name the file. Handles point to statics built on
 * first use, so they can be compared by pointer. Resource names are compared without case and with
 * "#number" read as an integer, and both searching and listing rely on that one rule.
 */
#include "platform/win/module.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/win/unicode.h"

// Binaries without resources of their own (test programs) link this empty table;
// a binary with a generated resource table overrides it. Visible like the table that
// overrides it: a hidden weak definition would hide the program's exported table.
extern "C" __attribute__((weak, visibility("default"))) const picodex::win::ModuleResources*
PicodexModuleResources() {
  static const picodex::win::ModuleResources kNone{nullptr, 0};
  return &kNone;
}

namespace picodex::win {
namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  // The sizes must be compared first, because this form of std::equal reads as many characters
  // from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast is needed because tolower is undefined for negative values, which a plain
           // char above 127 can be.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool LessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Folding to upper case puts "_" after the letters; folding to lower case would put it before
    // them and change the listing order.
    return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
  });
}

// A string name "#123" denotes the integer identifier 123, as on the platform.
ResName Normalize(ResName n) {
  if (n.IsInt() || n.name.size() < 2 || n.name[0] != '#') return n;
  uint32_t v = 0;
  for (char c : n.name.substr(1)) {
    // Anything but digits after "#" leaves the name a string. Testing v before it grows keeps it
    // from wrapping, as it can reach at most 65535 * 10 + 9 = 655359. "#123" runs through 1, 12
    // and 123.
    if (c < '0' || c > '9' || v > 0xFFFF) return n;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return ResName(v);
}

}  // namespace

bool operator==(const ResName& a0, const ResName& b0) {
  // Both sides are normalized, so "#16" equals the integer 16. After that, an integer and a string
  // are different names.
  const ResName a = Normalize(a0), b = Normalize(b0);
  if (a.IsInt() != b.IsInt()) return false;
  return a.IsInt() ? a.id == b.id : EqualNoCase(a.name, b.name);
}

HMODULE ThisModule() {
  // The function's own address lies in whichever binary this code was linked into, which is how
  // GetModuleFileName later finds that file.
  static const Module kModule{PicodexModuleResources(), reinterpret_cast<const void*>(&ThisModule)};
  return &kModule;
}

HMODULE ProgramModule() {
  // The host program exports its table dynamically; our own copy is hidden.
  static const Module* program = []() -> const Module* {
    // A null name gives a handle for the main program, whose symbols are searched first. Closing
    // it at once is harmless, since the program stays loaded. The answer is worked out once, and a
    // null result is kept too.
    void* self = dlopen(nullptr, RTLD_NOW);
    if (!self) return nullptr;
    auto fn = reinterpret_cast<const ModuleResources* (*)()>(dlsym(self, "PicodexModuleResources"));
    dlclose(self);
    if (!fn) return nullptr;
    static const Module kProgram{fn(), reinterpret_cast<const void*>(fn)};
    return &kProgram;
  }();
  return program;
}

std::u16string GetModuleFileName(HMODULE module) {
  if (!module) return {};
  Dl_info info{};
  if (!dladdr(module->address_inside, &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  // The main program reports the name it was started by; ask the kernel instead.
  if (module == ProgramModule() || path.find('/') == std::string::npos) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n > 0 && (module == ProgramModule() || path.empty())) path.assign(buf, size_t(n));
  }
  // realpath allocates its result with malloc, hence free as the deleter. If it fails, the
  // unresolved path is returned.
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return Utf8ToUtf16(real ? std::string(real.get()) : path);
}

std::optional<std::span<const uint8_t>> FindResource(HMODULE module, ResName type, ResName name) {
  if (!module || !module->resources) return std::nullopt;
  const ModuleResources& r = *module->resources;
  for (uint32_t i = 0; i < r.count; ++i) {
    const ResourceEntry& e = r.entries[i];
    // The first match in table order wins. The span points into the module's table without
    // copying, so it is valid only while that binary stays loaded. An empty resource gives an
    // empty span, unlike a missing one.
    if (e.type == type && e.name == name) return std::span<const uint8_t>(e.data, e.size);
  }
  return std::nullopt;
}

std::vector<ResName> EnumResourceNames(HMODULE module, ResName type) {
  std::vector<ResName> names;
  if (!module || !module->resources) return names;
  const ModuleResources& r = *module->resources;
  for (uint32_t i = 0; i < r.count; ++i) {
    if (r.entries[i].type == type) names.push_back(Normalize(r.entries[i].name));
  }
  // String names come first, then integers in ascending order. Names were normalized before
  // sorting, so "#12" is listed among the integers. Duplicates stay, in table order.
  std::stable_sort(names.begin(), names.end(), [](const ResName& a, const ResName& b) {
    if (a.IsInt() != b.IsInt()) return !a.IsInt();
    return a.IsInt() ? a.id < b.id : LessNoCase(a.name, b.name);
  });
  return names;
}

std::u16string LoadStringRaw(HMODULE module, uint32_t id) {
  auto data = FindResource(module, RT_STRING, id);
  // A missing string and an empty one both come back as empty text.
  if (!data) return {};
  return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

void* LoadLibraryFile(const std::u16string& file_name) {
  // RTLD_NOW makes an unresolved function symbol fail here, with null, and not at its first call.
  // RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded later.
  return dlopen(Utf16ToUtf8(file_name).c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace picodex::win

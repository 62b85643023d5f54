// Modules and their resources. Every binary we build (the plug-in, the host
// program) carries a table of resources compiled in at build time: string table,
// icon groups, the dictionary, dialog templates, the version block. A module handle
// names one binary; resources are found by type and name like the platform's own.
#ifndef PICODEX_PLATFORM_WIN_MODULE_H_
#define PICODEX_PLATFORM_WIN_MODULE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace picodex::win {

// Resource types with integer identifiers.
inline constexpr uint32_t RT_ICON = 3;
inline constexpr uint32_t RT_DIALOG = 5;
inline constexpr uint32_t RT_STRING = 6;
inline constexpr uint32_t RT_RCDATA = 10;
inline constexpr uint32_t RT_GROUP_ICON = 14;
inline constexpr uint32_t RT_VERSION = 16;

// A resource type or name: an integer identifier, or a string (compared without
// regard to case, like the platform does).
struct ResName {
  uint32_t id = 0;
  std::string_view name;  // empty for an integer identifier

  constexpr ResName(uint32_t i) : id(i) {}                  // NOLINT: implicit by design
  constexpr ResName(const char* n) : name(n) {}             // NOLINT
  constexpr ResName(std::string_view n) : name(n) {}        // NOLINT
  constexpr bool IsInt() const { return name.empty(); }
};
bool operator==(const ResName& a, const ResName& b);

struct ResourceEntry {
  ResName type;
  ResName name;
  const unsigned char* data;
  uint32_t size;
};

struct ModuleResources {
  const ResourceEntry* entries;
  uint32_t count;
};

// One loaded binary.
struct Module {
  const ModuleResources* resources;
  const void* address_inside;  // any address in the binary, to find its file
};
using HMODULE = const Module*;

// The binary this code is linked into (each binary links its own copy of the
// platform layer, so the plug-in gets the plug-in and the host gets the host).
HMODULE ThisModule();
// The running program (the host executable), or null when it carries no resources.
HMODULE ProgramModule();

// The module's full file path (UTF-16); empty when unknown.
std::u16string GetModuleFileName(HMODULE module);

std::optional<std::span<const uint8_t>> FindResource(HMODULE module, ResName type, ResName name);

// Names of every resource of `type`, in the platform's enumeration order: string
// names first (sorted without regard to case), then integer identifiers ascending.
std::vector<ResName> EnumResourceNames(HMODULE module, ResName type);

// Loads the library `file_name` (a path, or a name the system looks for) and keeps
// it loaded; null when it cannot be loaded.
void* LoadLibraryFile(const std::u16string& file_name);

// The string-table entry `id` as authored (UTF-8 in the table), untranslated;
// empty when missing.
std::u16string LoadStringRaw(HMODULE module, uint32_t id);

}  // namespace picodex::win

// Provided by each binary's generated resource table.
extern "C" const picodex::win::ModuleResources* PicodexModuleResources();

#endif  // PICODEX_PLATFORM_WIN_MODULE_H_

// The checks' own direct system calls, kept apart from the platform layer's headers
// (whose names the system headers' macros would rewrite).
#ifndef PICODEX_TESTS_WINDOWS_PLATFORM_SYSTEM_CALLS_H_
#define PICODEX_TESTS_WINDOWS_PLATFORM_SYSTEM_CALLS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace checks {

std::string ReadAll(const std::u16string& path);  // "<missing>" when it cannot be read
void WriteAll(const std::u16string& path, const std::string& bytes);
std::vector<std::u16string> Listing(const std::u16string& folder);
std::u16string MakeTempFolder();
void RemoveTree(const std::u16string& folder);
void SetReadOnly(const std::u16string& path, bool read_only);
bool IsReadOnly(const std::u16string& path);
std::u16string ProgramPath();
uint32_t ProcessId();
void CloseDescriptor(int fd);
void SetCurrentFolder(const std::u16string& folder);

// Creates dialog `id` of the program's resources with the system's dialog manager;
// its caption, and whether it has an OK button.
struct ShownDialog {
  std::u16string caption;
  bool has_ok = false;
};
std::optional<ShownDialog> CreateDialogFromResource(uint32_t id);

inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;

}  // namespace checks

#endif  // PICODEX_TESTS_WINDOWS_PLATFORM_SYSTEM_CALLS_H_

// The writers' persisted options, set by a test the way a settings dialog would
// leave them, in a registry of the test's own.
#ifndef PICODEX_TESTS_INTEGRATION_WRITER_SETTINGS_FIXTURE_H_
#define PICODEX_TESTS_INTEGRATION_WRITER_SETTINGS_FIXTURE_H_

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/registry.h"

namespace picodex::testing {

// The test program never touches the user's own registry: unless the environment
// already names one, the hives live in a temporary folder removed at exit. Runs
// once, before main, in every test program that includes this header.
inline std::string& TestRegistryDir() {
  static std::string dir;
  return dir;
}
inline const bool kTestRegistryRedirected = [] {
  if (const char* set = getenv("PICODEX_REGISTRY_DIR"); set && *set) return true;
  std::string pattern = (std::filesystem::temp_directory_path() / "picodex-registry-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return false;
  TestRegistryDir() = pattern;
  setenv("PICODEX_REGISTRY_DIR", pattern.c_str(), 1);
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(TestRegistryDir(), ec);
  });
  return true;
}();

inline constexpr char16_t kFileFormatsKey[] =
    u"Software\\Vesk\\Vesk 9\\Vesk Lumivane\\Settings\\FileFormats";

// Sets writer values for the life of the object and deletes them afterwards, so
// every other test sees the defaults.
class WriterValues {
 public:
  WriterValues() = default;
  WriterValues(const WriterValues&) = delete;
  WriterValues& operator=(const WriterValues&) = delete;
  ~WriterValues() {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyEx(win::HKEY_CURRENT_USER, kFileFormatsKey, 0, win::KEY_ALL_ACCESS, &key) !=
        win::ERROR_SUCCESS) {
      return;
    }
    for (const std::u16string& name : names_) win::RegDeleteValue(key, name.c_str());
    win::RegCloseKey(key);
  }

  bool Set(const char16_t* name, uint32_t value) {
    win::HKEY key = nullptr;
    if (win::RegCreateKeyEx(win::HKEY_CURRENT_USER, kFileFormatsKey, 0, nullptr, 0,
                            win::KEY_ALL_ACCESS, nullptr, &key, nullptr) != win::ERROR_SUCCESS) {
      return false;
    }
    const bool ok = win::RegSetValueEx(key, name, 0, win::REG_DWORD,
                                       reinterpret_cast<const uint8_t*>(&value), 4) ==
                    win::ERROR_SUCCESS;
    win::RegCloseKey(key);
    names_.emplace_back(name);
    return ok;
  }

 private:
  std::vector<std::u16string> names_;
};

}  // namespace picodex::testing

#endif  // PICODEX_TESTS_INTEGRATION_WRITER_SETTINGS_FIXTURE_H_

// A private registry location per test, so tests never see each other's keys.
#ifndef PICODEX_TESTS_REGISTRY_REGISTRY_TEST_UTIL_H_
#define PICODEX_TESTS_REGISTRY_REGISTRY_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/win/registry.h"

namespace picodex::win::testing {

// Points the registry at a new temporary directory before each test body and removes it
// afterwards. TearDown closes the stores before deleting their files. A ScopedKey local to the
// test body closes its handle earlier still, when the body ends.
class TempRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "picodex-registry-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl holds the real directory name only after this
    // call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    setenv("PICODEX_REGISTRY_DIR", dir_.c_str(), 1);
    unsetenv("PICODEX_MACHINE_REGISTRY_DIR");
  }
  void TearDown() override {
    CloseRegistryStores();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string UserStore() const { return dir_ + "/user.registry.db"; }

  std::string dir_;
};

// Closes a key at scope exit.
struct ScopedKey {
  HKEY key = nullptr;
  ~ScopedKey() {
    if (key) RegCloseKey(key);
  }
  ScopedKey() = default;
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  // Does not close a key already held, so use it only while key is null.
  HKEY* Put() { return &key; }
};

}  // namespace picodex::win::testing

#endif  // PICODEX_TESTS_REGISTRY_REGISTRY_TEST_UTIL_H_

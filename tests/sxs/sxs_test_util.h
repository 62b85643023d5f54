// Private registry and folder locations per test, and error-checking helpers.
#ifndef PICODEX_TESTS_SXS_SXS_TEST_UTIL_H_
#define PICODEX_TESTS_SXS_SXS_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/win/registry.h"
#include "shared/sxs/sxs_error.h"

namespace picodex::sxs::testing {

// Gives each test its own registry, config, data and common directories by creating a temporary
// directory and pointing the environment at it, then closes the registry stores and deletes it
// afterwards. ThrownBy turns an expected CVeskSXSError into a comparable Thrown.
class SxsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the string must be writable.
    std::string tmpl = (std::filesystem::temp_directory_path() / "picodex-sxs-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    setenv("PICODEX_REGISTRY_DIR", (dir_ + "/registry").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    setenv("PICODEX_COMMON_APPDATA_DIR", (dir_ + "/common").c_str(), 1);
  }
  void TearDown() override {
    // The stores are closed before their directory is removed.
    win::CloseRegistryStores();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string dir_;
};

// The code and facility `body` threw, or nullopt when it threw nothing.
struct Thrown {
  int32_t code;
  int32_t facility;
  // Lets optional values of this type be compared directly.
  bool operator==(const Thrown&) const = default;
};
inline void PrintTo(const Thrown& t, std::ostream* os) {
  *os << std::hex << "{code 0x" << t.code << ", facility 0x" << t.facility << "}";
}

// Exceptions of other types pass through and fail the test.
inline std::optional<Thrown> ThrownBy(const std::function<void()>& body) {
  try {
    body();
  } catch (const CVeskSXSError& e) {
    return Thrown{e.Code(), e.Facility()};
  }
  return std::nullopt;
}

}  // namespace picodex::sxs::testing

#endif  // PICODEX_TESTS_SXS_SXS_TEST_UTIL_H_

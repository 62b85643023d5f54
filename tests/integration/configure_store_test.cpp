// `picodex configure W --set NAME=VALUE` and the settings store: two processes at
// once, each changing a different option of the same writer, never write back a stale
// value of the other's option; a damaged store is reported when it is replaced.
#include <gtest/gtest.h>

#include <thread>

#include "picture_helpers.h"

namespace picodex::testing {
namespace {

std::optional<uint32_t> StoredValue(const char16_t* name) {
  win::HKEY key = nullptr;
  if (win::RegOpenKeyEx(win::HKEY_CURRENT_USER, kFileFormatsKey, 0, win::KEY_READ, &key) !=
      win::ERROR_SUCCESS) {
    return std::nullopt;
  }
  uint32_t value = 0;
  win::DWORD type = 0, size = sizeof value;
  const bool ok = win::RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(&value),
                                       &size) == win::ERROR_SUCCESS &&
                  type == win::REG_DWORD;
  win::RegCloseKey(key);
  return ok ? std::optional<uint32_t>(value) : std::nullopt;
}

TEST(ConfigureCommand, ConcurrentSetsOfDifferentOptionsLoseNothing) {
  WriterValues cleanup;  // both values are removed again afterwards
  ASSERT_TRUE(cleanup.Set(u"JpegQuality", 80) && cleanup.Set(u"JpegComprMode", 0));
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kRounds = 30;  // each run is many times slower there; still loses some without the lock
#else
  constexpr int kRounds = 200;
#endif
  // Each round sets this process's option and then checks it is still what it set:
  // only a store by the other process, written from a stale load, could change it.
  auto run = [](const char* option, const char16_t* value_name, auto value_of, int* lost,
                int* failed) {
    for (int i = 0; i < kRounds; ++i) {
      const uint32_t value = value_of(i);
      int rc = -1;
      RunCommand(Cli() + " configure jpeg --set " + option + "=" + std::to_string(value) +
                     " >/dev/null 2>&1",
                 &rc);
      if (rc != 0) ++*failed;
      if (StoredValue(value_name) != value) ++*lost;
    }
  };
  int quality_lost = 0, quality_failed = 0, mode_lost = 0, mode_failed = 0;
  std::thread quality(run, "quality", u"JpegQuality", [](int i) { return uint32_t(2 + i % 98); },
                      &quality_lost, &quality_failed);
  std::thread mode(run, "progressive", u"JpegComprMode", [](int i) { return uint32_t((i + 1) % 2); },
                   &mode_lost, &mode_failed);
  quality.join();
  mode.join();
  EXPECT_EQ(quality_failed + mode_failed, 0);
  EXPECT_EQ(quality_lost, 0);
  EXPECT_EQ(mode_lost, 0);
  EXPECT_EQ(StoredValue(u"JpegQuality"), uint32_t(2 + (kRounds - 1) % 98));
  EXPECT_EQ(StoredValue(u"JpegComprMode"), uint32_t(kRounds % 2));
}

// The command that finds the settings store damaged says so at once, naming where
// the old file went, and leaves that file as it was.
TEST(ConfigureCommand, DamagedStoreIsReportedWhenMovedAside) {
  TempDir registry;
  const std::string store = registry / "user.registry.db";
  WriteBytes(store, std::vector<uint8_t>(4096, 0x5A));
  int rc = -1;
  const std::string said = RunCommand("PICODEX_REGISTRY_DIR=" + registry.path() + " " + Cli() +
                                          " configure jpeg --set quality=55 2>&1 >/dev/null",
                                      &rc);
  EXPECT_EQ(rc, 0) << said;
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(registry.path())) {
    if (e.path().filename().string().starts_with("user.registry.db.corrupt-")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u) << said;
  // The first line (a sanitizer build may add its own report after it).
  EXPECT_EQ(said.substr(0, said.find('\n') + 1), "picodex: the settings store " + store + " was damaged; it was moved aside to " +
                      aside[0] + " and a new one started\n");
  EXPECT_EQ(ReadBytes(aside[0]), std::vector<uint8_t>(4096, 0x5A));
}

}  // namespace
}  // namespace picodex::testing

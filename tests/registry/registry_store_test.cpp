// The database behind the hives: where it lives, what happens to a broken one,
// and several processes sharing it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include "platform/win/registry.h"
#include "tests/registry/registry_test_util.h"

namespace picodex::win {
namespace {

using testing::ScopedKey;
using testing::TempRegistry;

class RegistryStoreTest : public TempRegistry {};

// Opens or creates the key, writes one value and closes the handle, so tests can close or replace
// the store between calls. The code of the first failing call is returned.
LSTATUS SetDword(const char16_t* path, const char16_t* name, uint32_t value) {
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&value), 4);
  RegCloseKey(key);
  return rc;
}

// Unlike SetDword this does not create the key, so reading a missing one leaves the store without
// it.
LSTATUS GetDword(const char16_t* path, const char16_t* name, uint32_t* value) {
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;
  // `size` goes in as the room available and comes back as the bytes stored; the check below
  // rejects a value that is not a four-byte REG_DWORD.
  DWORD type = 0, size = 4;
  rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(value), &size);
  RegCloseKey(key);
  if (rc == ERROR_SUCCESS && (type != REG_DWORD || size != 4)) return ERROR_DATATYPE_MISMATCH;
  return rc;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is destroyed at the end of the statement, so the bytes are flushed to the
  // file before the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(RegistryStoreTest, LivesWhereTheVariablePointsAndFollowsXdgOtherwise) {
  EXPECT_EQ(RegistryStorePath(RegistryHive::kCurrentUser), UserStore());
  EXPECT_EQ(RegistryStorePath(RegistryHive::kLocalMachine), dir_ + "/machine.registry.db");
  ASSERT_EQ(SetDword(u"K", u"V", 1), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(UserStore()));

  const char* home = getenv("HOME");
  // Copied, because the setenv call below may invalidate the pointer that getenv returned.
  const std::string saved_home = home ? home : "";
  // The variable takes precedence over the XDG rules, so it has to go before those can be
  // observed.
  unsetenv("PICODEX_REGISTRY_DIR");
  setenv("XDG_CONFIG_HOME", (dir_ + "/xdg").c_str(), 1);
  EXPECT_EQ(RegistryStorePath(RegistryHive::kCurrentUser), dir_ + "/xdg/picodex/user.registry.db");
  // The XDG rules ignore a relative path, so the store falls back to .config below HOME.
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  setenv("HOME", (dir_ + "/home").c_str(), 1);
  EXPECT_EQ(RegistryStorePath(RegistryHive::kCurrentUser),
            dir_ + "/home/.config/picodex/user.registry.db");
  unsetenv("XDG_CONFIG_HOME");
  if (home) setenv("HOME", saved_home.c_str(), 1);
}

// Each fixture is something that is not a usable hive.
struct BrokenStoreCase {
  const char* name;
  std::function<void(const std::string& path)> make;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const BrokenStoreCase& c, std::ostream* os) { *os << c.name; }


// SQLite opens this file without complaint, so it can only be told from a hive by the tables it
// holds.
void MakeForeignDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE photos(id INTEGER); INSERT INTO photos VALUES(1)", nullptr,
               nullptr, nullptr);
  sqlite3_close(db);
}

// A real hive with one page overwritten: its integrity check must fail.
void MakeDamagedHive(const std::string& path) {
  // The two letters keep all 300 names distinct: 0 gives KeyAa and 27 gives KeyBb. That many keys
  // grow the file past the three 4096-byte blocks needed below.
  for (int i = 0; i < 300; ++i) {
    const std::u16string key = u"Key" + std::u16string(1, char16_t(u'A' + i % 26)) +
                               std::u16string(1, char16_t(u'a' + i / 26));
    ASSERT_EQ(SetDword(key.c_str(), u"Value", uint32_t(i)), ERROR_SUCCESS);
  }
  CloseRegistryStores();  // checkpoints the WAL into the file
  std::string bytes = ReadFile(path);
  ASSERT_GT(bytes.size(), 3u * 4096);
  // Overwrites bytes 4196 to 12287. The first block, with the SQLite header, stays whole, so the
  // file still looks like a database when it is opened.
  for (size_t i = 4096 + 100; i < 3 * 4096; ++i) bytes[i] = char(i * 7);
  WriteFile(path, bytes);
}

class RegistryBrokenStoreTest : public TempRegistry,
                                public ::testing::WithParamInterface<BrokenStoreCase> {};

TEST_P(RegistryBrokenStoreTest, IsMovedAsideIntactAndAFreshStoreTakesOver) {
  GetParam().make(UserStore());
  // The copy has to be taken before the first registry call, since that call moves the file away.
  const std::string broken = ReadFile(UserStore());

  uint32_t value = 0;
  // The damaged hive did contain KeyAa, so "not found" means that the answer comes from the fresh
  // store and not from what was left of the old one.
  EXPECT_EQ(GetDword(u"KeyAa", u"Value", &value), ERROR_FILE_NOT_FOUND);
  const std::optional<std::string> aside = LastMovedAsideStore();
  ASSERT_TRUE(aside.has_value());
  EXPECT_TRUE(aside->starts_with(UserStore() + ".corrupt-")) << *aside;
  EXPECT_EQ(ReadFile(*aside), broken);  // kept byte for byte
  EXPECT_EQ(MovedAsideStores(RegistryHive::kCurrentUser), std::vector<std::string>{*aside});

  ASSERT_EQ(SetDword(u"K", u"V", 5), ERROR_SUCCESS);
  // Forces the next read to reopen the file, so the value must have reached the disk, and the
  // fresh store must not be taken for a broken one: the count stays at 1.
  CloseRegistryStores();
  ASSERT_EQ(GetDword(u"K", u"V", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(MovedAsideStores(RegistryHive::kCurrentUser).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RegistryBrokenStoreTest,
    ::testing::Values(
        BrokenStoreCase{"NotADatabase",
                        [](const std::string& p) { WriteFile(p, std::string(5000, 'x')); }},
        BrokenStoreCase{"TruncatedHeader",
                        [](const std::string& p) { WriteFile(p, "SQLite format 3"); }},
        BrokenStoreCase{"ForeignDatabase", MakeForeignDatabase},
        BrokenStoreCase{"DamagedPage", MakeDamagedHive}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryStoreTest, StoreThatCannotBeOpenedFailsEveryCall) {
  // The registry directory is a regular file: nothing can be created below it.
  const std::string blocker = dir_ + "/blocker";
  WriteFile(blocker, "not a directory");
  setenv("PICODEX_REGISTRY_DIR", blocker.c_str(), 1);
  uint32_t value = 0;
  EXPECT_NE(SetDword(u"K", u"V", 1), ERROR_SUCCESS);
  EXPECT_NE(GetDword(u"K", u"V", &value), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(blocker), "not a directory");
  // The last path may still be one from an earlier test, so only a path that starts with `blocker`
  // counts as a failure here.
  EXPECT_FALSE(LastMovedAsideStore().has_value() &&
               LastMovedAsideStore()->starts_with(blocker));
}

TEST_F(RegistryStoreTest, HandleFromAStoreThatWasReplacedSaysKeyDeleted) {
  ScopedKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           key.Put(), nullptr),
            ERROR_SUCCESS);
  // Closes the database while `key` stays open, so the handle outlives the store it came from.
  CloseRegistryStores();
  WriteFile(UserStore(), "garbage");
  // These side files belong to the old database and must not be paired with the new content.
  std::filesystem::remove(UserStore() + "-wal");
  std::filesystem::remove(UserStore() + "-shm");
  DWORD size = 0;
  // The store that takes over has never held this key, so the old handle has to report a deleted
  // key and not reach some other one.
  EXPECT_EQ(RegQueryValueEx(key.key, u"V", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
}

// Runs `body` in `count` child processes released at the same moment; returns
// each child's exit status.
std::vector<int> RunConcurrently(int count, const std::function<int(int)>& body) {
  int gate[2];
  // Nothing is written to this pipe. Each child blocks in read() until the last write end is
  // closed, which the parent does only after all the forks.
  if (pipe(gate) != 0) return {};
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // The child's own copy of the write end would keep the pipe open, and its read() would wait
      // forever.
      close(gate[1]);
      char c;
      (void)!read(gate[0], &c, 1);  // returns at end of file: everyone starts together
      // _exit skips the exit handlers and static destructors inherited from the parent, which
      // would otherwise run on its copied state, its open database connection included.
      _exit(body(i));
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<int> statuses;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus the signal number, for example 139 for signal 11,
    // so it cannot pass for a success.
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  return statuses;
}

TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceSeeNoErrorAndTheLastWriteWins) {
  constexpr int kWrites = 400;
  // The parent holds a connection across the forks: the children must not use it.
  ASSERT_EQ(SetDword(u"Shared", u"Counter", 0), ERROR_SUCCESS);
  // Each failing step returns its own number, so the status tells which call went wrong.
  const std::vector<int> statuses = RunConcurrently(2, [&](int who) {
    for (int i = 0; i < kWrites; ++i) {
      // The writer can be read from the value: 399 is the last write of process 0 and 100399 that
      // of process 1.
      const uint32_t mine = uint32_t(who * 100000 + i);
      if (SetDword(u"Shared", u"Counter", mine) != ERROR_SUCCESS) return 1;
      uint32_t seen = 0;
      if (GetDword(u"Shared", u"Counter", &seen) != ERROR_SUCCESS) return 2;
      // Whatever is read was written by one of the two writers.
      if (seen % 100000 >= uint32_t(kWrites) || seen / 100000 > 1) return 3;
      // Every iteration also creates a key, so the key table is contended too.
      const std::u16string own = u"Own" + std::u16string(1, char16_t(u'0' + who));
      if (SetDword(own.c_str(), u"Last", mine) != ERROR_SUCCESS) return 4;
    }
    return 0;
  });
  EXPECT_EQ(statuses, (std::vector<int>{0, 0}));

  uint32_t last = 0;
  ASSERT_EQ(GetDword(u"Shared", u"Counter", &last), ERROR_SUCCESS);
  // Either process may finish last, but the final value must be the last one that process wrote,
  // not one from the middle of its run.
  EXPECT_TRUE(last == kWrites - 1 || last == 100000 + kWrites - 1) << last;
  for (uint32_t who : {0u, 1u}) {
    const std::u16string own = u"Own" + std::u16string(1, char16_t(u'0' + who));
    ASSERT_EQ(GetDword(own.c_str(), u"Last", &last), ERROR_SUCCESS);
    // Each of these keys has a single writer, so the result is exact: 399 and 100399.
    EXPECT_EQ(last, who * 100000 + kWrites - 1);
  }

  // The registry's own connection is closed first, so the integrity check works on the file as it
  // was left on disk.
  CloseRegistryStores();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(UserStore().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST_F(RegistryStoreTest, TwoProcessesFindingTheSameCorruptStoreMoveItAsideOnce) {
  WriteFile(UserStore(), std::string(8192, 'z'));
  const std::vector<int> statuses = RunConcurrently(2, [&](int who) {
    // The names differ, V0 and V1, so that neither process can hide a lost write of the other.
    const std::u16string name = u"V" + std::u16string(1, char16_t(u'0' + who));
    return SetDword(u"K", name.c_str(), 1) == ERROR_SUCCESS ? 0 : 1;
  });
  EXPECT_EQ(statuses, (std::vector<int>{0, 0}));
  // A second move would have carried off the store that the other process had just created, and
  // its value with it; finding both V0 and V1 below confirms that they share one store.
  EXPECT_EQ(MovedAsideStores(RegistryHive::kCurrentUser).size(), 1u);
  uint32_t value = 0;
  EXPECT_EQ(GetDword(u"K", u"V0", &value), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(u"K", u"V1", &value), ERROR_SUCCESS);
}

}  // namespace
}  // namespace picodex::win

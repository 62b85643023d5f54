// Internal to the registry: the SQLite database behind each hive, its connection
// for this process, and small RAII helpers over the SQLite C API.
#ifndef PICODEX_PLATFORM_WIN_REGISTRY_STORE_H_
#define PICODEX_PLATFORM_WIN_REGISTRY_STORE_H_

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/registry.h"

namespace picodex::win::registry_internal {

// The platform error for an SQLite result code.
LSTATUS ErrorFromSqlite(int rc);

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int prepare_result() const { return prepare_rc_; }
  void Bind(int index, int64_t value);
  void Bind(int index, std::string_view text);
  void BindBlob(int index, const void* data, size_t size);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  int64_t ColumnInt(int column);
  std::string ColumnText(int column);
  std::vector<uint8_t> ColumnBlob(int column);

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int prepare_rc_;
};

// BEGIN on construction, ROLLBACK on destruction unless committed.
class Transaction {
 public:
  enum class Kind { kRead, kWrite };
  Transaction(sqlite3* db, Kind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  int begin_result() const { return begin_rc_; }
  int Commit();

 private:
  sqlite3* db_;
  int begin_rc_;
  bool open_ = false;
};

// A hive's database, connected for this process.
struct Store {
  sqlite3* db = nullptr;
  int64_t instance = 0;  // random per database file, so stale handles are caught
};

// Opens (verifying, and moving a corrupt file aside) or reuses the hive's
// connection. Callers hold RegistryMutex().
LSTATUS AcquireStore(RegistryHive hive, Store* store);
// Drops the connection after SQLite reported corruption, so that the next
// access verifies the file again (and moves it aside).
void ForgetStore(RegistryHive hive);
void CloseAllStores();

// Serialises the registry calls of this process.
void LockRegistry();
void UnlockRegistry();

struct RegistryLock {
  RegistryLock() { LockRegistry(); }
  ~RegistryLock() { UnlockRegistry(); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
};

}  // namespace picodex::win::registry_internal

#endif  // PICODEX_PLATFORM_WIN_REGISTRY_STORE_H_

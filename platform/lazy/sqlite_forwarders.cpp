// The SQLite calls of the registry's store, answered by the system's SQLite library
// opened with dlopen on the first of them. Most runs never touch the registry (a
// conversion with no stored settings), and mapping SQLite at start costs more than
// any other library the program needs: some 1,600 symbol lookups of its own
// relocations at every start.
//
// The program and the plug-in both forward here, and both open the same file, so
// the process holds one SQLite and one set of its POSIX locks: two copies of SQLite
// in one process could release each other's locks on the same database.
#include <sqlite3.h>

#include <cstdio>

#include "platform/lazy/system_library.h"

namespace {

// SQLite 3's run-time name is the same on every Linux distribution.
const picodex::lazy::SystemLibrary& Opened() {
  static const picodex::lazy::SystemLibrary library("libsqlite3.so.0", "the settings store's SQLite library");
  // The store's callers see only SQLite's refusals: say once why they come.
  [[maybe_unused]] static const bool said =
      !library.loaded() && std::fprintf(stderr, "picodex: %s\n", library.error().c_str()) > 0;
  return library;
}

// The library's function `name` as `Fn`; null when the library or the function is
// missing, which the forwarders below answer as SQLite answers a call it refuses.
template <typename Fn>
Fn Resolve(const char* name) {
  return Opened().Resolve<Fn>(name);
}

}  // namespace

// Each forwarder looks its function up once (a thread-safe static) and calls it.
#define PICODEX_SQLITE_FUNCTION(name) \
  static const auto fn = Resolve<decltype(&::name)>(#name)

extern "C" {

int sqlite3_open(const char* filename, sqlite3** db) {
  PICODEX_SQLITE_FUNCTION(sqlite3_open);
  if (fn) return fn(filename, db);
  if (db) *db = nullptr;
  return SQLITE_CANTOPEN;
}

int sqlite3_open_v2(const char* filename, sqlite3** db, int flags, const char* vfs) {
  PICODEX_SQLITE_FUNCTION(sqlite3_open_v2);
  if (fn) return fn(filename, db, flags, vfs);
  if (db) *db = nullptr;
  return SQLITE_CANTOPEN;
}

// Without the library no connection or statement can exist: closing and finalising
// then have nothing to do.
int sqlite3_close(sqlite3* db) {
  PICODEX_SQLITE_FUNCTION(sqlite3_close);
  return fn ? fn(db) : SQLITE_OK;
}

int sqlite3_close_v2(sqlite3* db) {
  PICODEX_SQLITE_FUNCTION(sqlite3_close_v2);
  return fn ? fn(db) : SQLITE_OK;
}

int sqlite3_finalize(sqlite3_stmt* statement) {
  PICODEX_SQLITE_FUNCTION(sqlite3_finalize);
  return fn ? fn(statement) : SQLITE_OK;
}

int sqlite3_busy_timeout(sqlite3* db, int ms) {
  PICODEX_SQLITE_FUNCTION(sqlite3_busy_timeout);
  return fn ? fn(db, ms) : SQLITE_MISUSE;
}

int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* argument,
                 char** error) {
  PICODEX_SQLITE_FUNCTION(sqlite3_exec);
  if (fn) return fn(db, sql, callback, argument, error);
  if (error) *error = nullptr;
  return SQLITE_MISUSE;
}

int sqlite3_prepare_v2(sqlite3* db, const char* sql, int bytes, sqlite3_stmt** statement, const char** tail) {
  PICODEX_SQLITE_FUNCTION(sqlite3_prepare_v2);
  if (fn) return fn(db, sql, bytes, statement, tail);
  if (statement) *statement = nullptr;
  return SQLITE_MISUSE;
}

int sqlite3_step(sqlite3_stmt* statement) {
  PICODEX_SQLITE_FUNCTION(sqlite3_step);
  return fn ? fn(statement) : SQLITE_MISUSE;
}

int sqlite3_bind_int64(sqlite3_stmt* statement, int index, sqlite3_int64 value) {
  PICODEX_SQLITE_FUNCTION(sqlite3_bind_int64);
  return fn ? fn(statement, index, value) : SQLITE_MISUSE;
}

int sqlite3_bind_text(sqlite3_stmt* statement, int index, const char* text, int bytes, void (*destructor)(void*)) {
  PICODEX_SQLITE_FUNCTION(sqlite3_bind_text);
  return fn ? fn(statement, index, text, bytes, destructor) : SQLITE_MISUSE;
}

int sqlite3_bind_blob(sqlite3_stmt* statement, int index, const void* data, int bytes, void (*destructor)(void*)) {
  PICODEX_SQLITE_FUNCTION(sqlite3_bind_blob);
  return fn ? fn(statement, index, data, bytes, destructor) : SQLITE_MISUSE;
}

sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* statement, int column) {
  PICODEX_SQLITE_FUNCTION(sqlite3_column_int64);
  return fn ? fn(statement, column) : 0;
}

const unsigned char* sqlite3_column_text(sqlite3_stmt* statement, int column) {
  PICODEX_SQLITE_FUNCTION(sqlite3_column_text);
  return fn ? fn(statement, column) : nullptr;
}

const void* sqlite3_column_blob(sqlite3_stmt* statement, int column) {
  PICODEX_SQLITE_FUNCTION(sqlite3_column_blob);
  return fn ? fn(statement, column) : nullptr;
}

int sqlite3_column_bytes(sqlite3_stmt* statement, int column) {
  PICODEX_SQLITE_FUNCTION(sqlite3_column_bytes);
  return fn ? fn(statement, column) : 0;
}

int sqlite3_changes(sqlite3* db) {
  PICODEX_SQLITE_FUNCTION(sqlite3_changes);
  return fn ? fn(db) : 0;
}

sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* db) {
  PICODEX_SQLITE_FUNCTION(sqlite3_last_insert_rowid);
  return fn ? fn(db) : 0;
}

}  // extern "C"

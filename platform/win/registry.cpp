/*
 * Answers Win32-style registry calls from SQLite tables, where a row of hkey is a key and a row of
 * hval is a value. A call that reads or changes stored data checks its arguments, converts names
 * to UTF-8, and hands a body to Run, which takes the registry lock, looks the handle up, gets the
 * hive's connection and wraps the body in one transaction. Results are gathered in locals inside
 * the transaction and copied to the caller's buffers after it has committed. The table of open
 * handles is shared by the whole process and is touched under that same lock.
 */
#include "platform/win/registry.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "platform/win/registry_store.h"
#include "platform/win/unicode.h"

namespace picodex::win {
namespace {

using registry_internal::AcquireStore;
using registry_internal::RegistryLock;
using registry_internal::Statement;
using registry_internal::Store;
using registry_internal::Transaction;

// The row with this id is inserted, with parent 0, when a store is initialised, so it exists in a
// usable hive before a call reaches it.
constexpr int64_t kRootKeyId = 1;

// What a handle stands for: a key of a hive, reached from `key_id` through
// `prefix` (only the classes root has one: it lives below the machine's
// SOFTWARE\Classes).
struct KeyState {
  RegistryHive hive = RegistryHive::kCurrentUser;
  // Row id in hkey where resolving starts. It means something only within one database, which is
  // why instance is kept beside it.
  int64_t key_id = kRootKeyId;
  std::vector<std::string> prefix;
  // Rights granted when the handle was opened, with the generic bits already expanded. Run
  // compares them bit by bit with what an operation needs.
  REGSAM access = 0;
  int64_t instance = 0;  // the database the key lives in; 0: any (a hive root)
};

// Callers hold the registry lock, both to search the map and to change it.
std::unordered_map<HKEY, KeyState>& OpenKeys() {
  static auto* keys = new std::unordered_map<HKEY, KeyState>();  // outlives every static user
  return *keys;
}

// Generic rights become the key rights they stand for, as on the platform.
struct GenericRight {
  REGSAM generic;
  REGSAM specific;
};
constexpr GenericRight kGenericRights[] = {
    {MAXIMUM_ALLOWED, KEY_ALL_ACCESS},
    {GENERIC_ALL, KEY_ALL_ACCESS},
    {GENERIC_WRITE, KEY_WRITE},
    {GENERIC_READ, KEY_READ},
};

// Bits outside KEY_ALL_ACCESS are dropped after their generic meaning has been added. For example
// GENERIC_READ | KEY_SET_VALUE is 0x80000002: the mask leaves 0x2, the GENERIC_READ row adds
// 0x20019, and the result is 0x2001B.
REGSAM NormalizeAccess(REGSAM access) {
  REGSAM result = access & KEY_ALL_ACCESS;
  for (const GenericRight& row : kGenericRights) {
    if (access & row.generic) result |= row.specific;
  }
  return result;
}

// Copies the state out, so the caller works on its own KeyState. An opened handle is searched for
// by its address without being read, and one that is not in the table gives ERROR_INVALID_HANDLE.
LSTATUS LookupKey(HKEY key, KeyState* state) {
  // Predefined roots are compared by address: an unknown pointer is never read.
  if (key == HKEY_CURRENT_USER) {
    *state = KeyState{RegistryHive::kCurrentUser, kRootKeyId, {}, KEY_ALL_ACCESS, 0};
  } else if (key == HKEY_LOCAL_MACHINE) {
    *state = KeyState{RegistryHive::kLocalMachine, kRootKeyId, {}, KEY_ALL_ACCESS, 0};
  } else if (key == HKEY_CLASSES_ROOT) {
    *state = KeyState{RegistryHive::kLocalMachine, kRootKeyId, {"SOFTWARE", "Classes"},
                      KEY_ALL_ACCESS, 0};
  } else {
    auto it = OpenKeys().find(key);
    if (it == OpenKeys().end()) return ERROR_INVALID_HANDLE;
    *state = it->second;
  }
  return ERROR_SUCCESS;
}

bool IsPredefined(HKEY key) {
  return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT;
}

// The caller must hold the registry lock. Returns null when either allocation fails; if the map
// insertion throws, the handle is freed here, so no handle exists without its table entry.
HKEY NewHandle(KeyState state) {
  HKEY handle = new (std::nothrow) RegistryKeyHandle{0};
  if (!handle) return nullptr;
  try {
    OpenKeys().emplace(handle, std::move(state));
  } catch (...) {
    delete handle;
    return nullptr;
  }
  return handle;
}

// A name crossing into the store must survive the trip to UTF-8 unchanged.
bool ToUtf8(std::u16string_view name, size_t max_chars, std::string* out) {
  // The limit counts UTF-16 units before conversion, so a letter that takes two bytes in UTF-8
  // still counts as one.
  if (name.size() > max_chars) return false;
  *out = Utf16ToUtf8(name);
  return Utf8ToUtf16(*out) == name;
}

LSTATUS ValueName(const char16_t* name, std::string* out) {
  if (!name) {
    // A null name is stored the same way as a zero-length one, so both reach the same row.
    out->clear();
    return ERROR_SUCCESS;
  }
  return ToUtf8(name, kMaxValueNameChars, out) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

// "A\B\C" -> {"A", "B", "C"}. A leading backslash or an empty component is a bad
// path, as on the platform; one trailing backslash is tolerated.
LSTATUS ParseSubKey(const char16_t* sub_key, std::vector<std::string>* parts) {
  parts->clear();
  // No path is a valid result: parts stays empty, and Walk then leaves the caller on the key it
  // started from.
  if (!sub_key || !*sub_key) return ERROR_SUCCESS;
  std::u16string_view rest(sub_key);
  if (rest.front() == u'\\') return ERROR_BAD_PATHNAME;
  // The front check has already refused a lone backslash, so rest cannot become empty here. Only
  // one is removed: "A\\" with two backslashes becomes "A\", whose second component is empty and
  // is refused below.
  if (rest.back() == u'\\') rest.remove_suffix(1);
  while (true) {
    const size_t cut = rest.find(u'\\');
    // When no backslash is left, cut is npos and substr takes the whole remainder. For "A\B" the
    // first round has cut 1 and yields "A", the second has npos, yields "B" and returns.
    const std::u16string_view part = rest.substr(0, cut);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    std::string utf8;
    if (!ToUtf8(part, kMaxKeyNameChars, &utf8)) return ERROR_INVALID_PARAMETER;
    parts->push_back(std::move(utf8));
    // Checked after the push, so 512 components pass and the 513th fails. The count is that of
    // this path alone, not of the depth of the key it starts from.
    if (parts->size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    if (cut == std::u16string_view::npos) return ERROR_SUCCESS;
    rest.remove_prefix(cut + 1);
  }
}

// SQLite failures become platform errors; corruption also drops the connection
// so that the next call re-verifies the file and moves it aside.
struct CallContext {
  RegistryHive hive;
  bool corruption_seen = false;

  LSTATUS Sqlite(int rc) {
    // SQLite's extended codes keep the primary code in the low byte: 267 is SQLITE_CORRUPT with a
    // detail in the upper bits, and 267 & 0xFF gives 11 again. The connection cannot be closed
    // here because statements and a transaction are still open on it, so the fact is noted for
    // Run.
    if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB) corruption_seen = true;
    return registry_internal::ErrorFromSqlite(rc);
  }
};

// A missing child is not an error: *id becomes 0, which no key has, and the result is
// ERROR_SUCCESS. The name column is declared NOCASE, so "software" finds "SOFTWARE".
LSTATUS FindChild(CallContext& ctx, sqlite3* db, int64_t parent, const std::string& name,
                  int64_t* id) {
  Statement st(db, "SELECT id FROM hkey WHERE parent = ?1 AND name = ?2");
  if (st.prepare_result() != SQLITE_OK) return ctx.Sqlite(st.prepare_result());
  st.Bind(1, parent);
  st.Bind(2, name);
  const int rc = st.Step();
  *id = rc == SQLITE_ROW ? st.ColumnInt(0) : 0;
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return ERROR_SUCCESS;
  return ctx.Sqlite(rc);
}

// Must run inside a write transaction. The last inserted row id belongs to the connection, which
// the process shares; the registry lock held by Run keeps another thread's insert from coming
// between.
LSTATUS InsertChild(CallContext& ctx, sqlite3* db, int64_t parent, const std::string& name,
                    int64_t* id) {
  Statement st(db, "INSERT INTO hkey(parent, name) VALUES(?1, ?2)");
  if (st.prepare_result() != SQLITE_OK) return ctx.Sqlite(st.prepare_result());
  st.Bind(1, parent);
  st.Bind(2, name);
  if (int rc = st.Step(); rc != SQLITE_DONE) return ctx.Sqlite(rc);
  *id = sqlite3_last_insert_rowid(db);
  return ERROR_SUCCESS;
}

// The id column is AUTOINCREMENT, so SQLite does not give a deleted key's id to a later one. A
// stale handle therefore finds no row, even if a key of the same name was created again.
LSTATUS KeyExists(CallContext& ctx, sqlite3* db, int64_t id, bool* exists) {
  Statement st(db, "SELECT 1 FROM hkey WHERE id = ?1");
  if (st.prepare_result() != SQLITE_OK) return ctx.Sqlite(st.prepare_result());
  st.Bind(1, id);
  const int rc = st.Step();
  *exists = rc == SQLITE_ROW;
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? ERROR_SUCCESS : ctx.Sqlite(rc);
}

enum class Missing { kFail, kCreate, kDenied };

// Walks `parts` from `id`. Missing keys fail with ERROR_FILE_NOT_FOUND, are
// created, or are refused with ERROR_ACCESS_DENIED (no right to create).
LSTATUS Walk(CallContext& ctx, sqlite3* db, const std::vector<std::string>& parts, Missing missing,
             int64_t* id, bool* created) {
  // *id moves down one key per component. With "A\B\C" and only A present, kCreate finds A,
  // inserts B and C, and sets *created once or more; a failure halfway leaves the rows inserted so
  // far to the transaction's rollback.
  for (const std::string& part : parts) {
    int64_t child = 0;
    if (LSTATUS rc = FindChild(ctx, db, *id, part, &child); rc != ERROR_SUCCESS) return rc;
    if (!child) {
      if (missing == Missing::kFail) return ERROR_FILE_NOT_FOUND;
      if (missing == Missing::kDenied) return ERROR_ACCESS_DENIED;
      if (LSTATUS rc = InsertChild(ctx, db, *id, part, &child); rc != ERROR_SUCCESS) return rc;
      if (created) *created = true;
    }
    *id = child;
  }
  return ERROR_SUCCESS;
}

// The key a handle stands for, in an open transaction.
LSTATUS ResolveHandle(CallContext& ctx, const Store& store, const KeyState& state,
                      Missing missing_prefix, int64_t* id) {
  // When a store has been replaced by a fresh one, its row ids may denote other keys. Comparing
  // the instance numbers first keeps a handle from landing on an unrelated key; hive roots carry 0
  // and go on working with the new store.
  if (state.instance && state.instance != store.instance) return ERROR_KEY_DELETED;
  bool exists = false;
  if (LSTATUS rc = KeyExists(ctx, store.db, state.key_id, &exists); rc != ERROR_SUCCESS) return rc;
  if (!exists) return ERROR_KEY_DELETED;
  *id = state.key_id;
  // No created flag is passed, so making SOFTWARE\Classes on the way does not by itself turn the
  // caller's disposition into "created".
  return Walk(ctx, store.db, state.prefix, missing_prefix, id, nullptr);
}

struct Operation {
  HKEY key;
  Transaction::Kind kind;
  REGSAM required_access = 0;
  // Applies to the classes root's prefix. With the default, setting a value directly on that root
  // fails with ERROR_FILE_NOT_FOUND while SOFTWARE\Classes does not exist; RegCreateKeyEx passes
  // kCreate to have it made.
  Missing missing_prefix = Missing::kFail;
};

// Runs `body(store, state, key_id, ctx)` on the key behind `op.key` inside one
// transaction, committed when the body succeeds.
template <class Body>
LSTATUS Run(const Operation& op, Body&& body) {
  // Held from the handle lookup to the end of the transaction, because the handle table and the
  // hive's single connection are shared between threads.
  RegistryLock lock;
  KeyState state;
  if (LSTATUS rc = LookupKey(op.key, &state); rc != ERROR_SUCCESS) return rc;
  // Every required bit must be present. An operation that requires 0 passes with whatever rights
  // the handle has.
  if ((state.access & op.required_access) != op.required_access) return ERROR_ACCESS_DENIED;
  Store store;
  if (LSTATUS rc = AcquireStore(state.hive, &store); rc != ERROR_SUCCESS) return rc;
  CallContext ctx{state.hive};
  // The lambda gives the transaction a scope of its own: it must be rolled back or committed, and
  // its statements finalised, before ForgetStore closes the connection below.
  LSTATUS result = [&]() -> LSTATUS {
    Transaction tx(store.db, op.kind);
    if (tx.begin_result() != SQLITE_OK) return ctx.Sqlite(tx.begin_result());
    int64_t id = 0;
    if (LSTATUS rc = ResolveHandle(ctx, store, state, op.missing_prefix, &id); rc != ERROR_SUCCESS) {
      return rc;
    }
    // Returning without a commit lets the destructor of tx roll back, so a failing body leaves no
    // partial change.
    if (LSTATUS rc = body(store, state, id, ctx); rc != ERROR_SUCCESS) return rc;
    if (int rc = tx.Commit(); rc != SQLITE_OK) return ctx.Sqlite(rc);
    return ERROR_SUCCESS;
  }();
  if (ctx.corruption_seen) registry_internal::ForgetStore(state.hive);
  return result;
}

struct StoredValue {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<uint8_t> data;
};

// Copies a value out the platform's way: type always, size always, data only
// into a large enough buffer.
LSTATUS CopyValueOut(const StoredValue& value, DWORD* type, uint8_t* data, DWORD* data_bytes) {
  if (type) *type = value.type;
  if (!data_bytes) return ERROR_SUCCESS;
  // Fits a DWORD, as RegSetValueEx refuses data above kMaxValueDataBytes.
  const DWORD size = static_cast<DWORD>(value.data.size());
  // A 10-byte value and a 4-byte buffer give ERROR_MORE_DATA with *data_bytes set to 10 and the
  // buffer untouched, so the caller can allocate and ask again.
  if (data && *data_bytes < size) {
    *data_bytes = size;
    return ERROR_MORE_DATA;
  }
  if (data && size) std::memcpy(data, value.data.data(), size);
  *data_bytes = size;
  return ERROR_SUCCESS;
}

LSTATUS CopyNameOut(const std::string& utf8, char16_t* name, DWORD* name_chars) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  // The terminator needs room too: "Run" needs 4 on input and reports 3 on output. Unlike
  // CopyValueOut, a buffer that is too small leaves *name_chars as it was, without the needed
  // size.
  if (wide.size() + 1 > *name_chars) return ERROR_MORE_DATA;
  std::copy(wide.begin(), wide.end(), name);
  name[wide.size()] = u'\0';
  *name_chars = static_cast<DWORD>(wide.size());
  return ERROR_SUCCESS;
}

LSTATUS ReadValue(CallContext& ctx, sqlite3* db, int64_t key_id, const std::string& name,
                  StoredValue* value) {
  Statement st(db, "SELECT name, type, data FROM hval WHERE key_id = ?1 AND name = ?2");
  if (st.prepare_result() != SQLITE_OK) return ctx.Sqlite(st.prepare_result());
  st.Bind(1, key_id);
  st.Bind(2, name);
  const int rc = st.Step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return ctx.Sqlite(rc);
  *value = StoredValue{st.ColumnText(0), static_cast<DWORD>(st.ColumnInt(1)), st.ColumnBlob(2)};
  return ERROR_SUCCESS;
}

// Opens when missing is kFail and creates when it is kCreate. *result is cleared before anything
// else can fail, so after an error the caller holds null rather than an old handle.
LSTATUS OpenOrCreate(HKEY key, const char16_t* sub_key, REGSAM access, Missing missing,
                     HKEY* result, DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::string> parts;
  if (LSTATUS rc = ParseSubKey(sub_key, &parts); rc != ERROR_SUCCESS) return rc;
  KeyState opened;
  bool created = false;
  // Creating takes the write lock at the start of the transaction. No right is required up front,
  // since the right to create matters only if a component turns out to be missing.
  const Operation op{key, missing == Missing::kCreate ? Transaction::Kind::kWrite
                                                      : Transaction::Kind::kRead,
                     0, missing};
  LSTATUS rc = Run(op, [&](const Store& store, const KeyState& state, int64_t id,
                           CallContext& ctx) {
    // A caller without KEY_CREATE_SUB_KEY can still open an existing key through RegCreateKeyEx;
    // Walk reports ERROR_ACCESS_DENIED at the first missing component.
    const Missing rule = missing == Missing::kCreate && !(state.access & KEY_CREATE_SUB_KEY)
                             ? Missing::kDenied
                             : missing;
    if (LSTATUS walk = Walk(ctx, store.db, parts, rule, &id, &created); walk != ERROR_SUCCESS) {
      return walk;
    }
    // The new handle starts directly at the resolved row, so it needs no prefix, and it is bound
    // to this database's instance. Its rights come from the request, not from those of the parent
    // handle.
    opened = KeyState{state.hive, id, {}, NormalizeAccess(access), store.instance};
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  // Run has released its lock by now, so it is taken again for the handle table.
  RegistryLock lock;
  *result = NewHandle(std::move(opened));
  if (!*result) return ERROR_OUTOFMEMORY;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

}  // namespace

// Touches no database: a store that cannot be opened shows up at the first call that uses the
// handle.
LSTATUS RegOpenCurrentUser(REGSAM access, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  RegistryLock lock;
  *result = NewHandle(KeyState{RegistryHive::kCurrentUser, kRootKeyId, {}, NormalizeAccess(access), 0});
  return *result ? ERROR_SUCCESS : ERROR_OUTOFMEMORY;
}

LSTATUS RegCreateKeyEx(HKEY key, const char16_t* sub_key, DWORD, char16_t*, DWORD, REGSAM access,
                       const void*, HKEY* result, DWORD* disposition) {
  // Most calls find the key already there: try a plain read first, so that they
  // never wait for the write lock.
  LSTATUS rc = OpenOrCreate(key, sub_key, access, Missing::kFail, result, disposition);
  if (rc != ERROR_FILE_NOT_FOUND) return rc;
  // Another process may create the key between the two attempts. The second walk looks for each
  // component again inside the write transaction, so it then opens that key and reports
  // REG_OPENED_EXISTING_KEY.
  return OpenOrCreate(key, sub_key, access, Missing::kCreate, result, disposition);
}

LSTATUS RegOpenKeyEx(HKEY key, const char16_t* sub_key, DWORD, REGSAM access, HKEY* result) {
  return OpenOrCreate(key, sub_key, access, Missing::kFail, result, nullptr);
}

LSTATUS RegCloseKey(HKEY key) {
  if (IsPredefined(key)) return ERROR_SUCCESS;
  RegistryLock lock;
  auto it = OpenKeys().find(key);
  if (it == OpenKeys().end()) return ERROR_INVALID_HANDLE;
  // The table entry goes before the memory, so the table does not hold a freed address.
  OpenKeys().erase(it);
  delete key;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueEx(HKEY key, const char16_t* value_name, DWORD*, DWORD* type, uint8_t* data,
                        DWORD* data_bytes) {
  if (data && !data_bytes) return ERROR_INVALID_PARAMETER;
  std::string name;
  if (LSTATUS rc = ValueName(value_name, &name); rc != ERROR_SUCCESS) return rc;
  StoredValue value;
  LSTATUS rc = Run({key, Transaction::Kind::kRead, KEY_QUERY_VALUE},
                   [&](const Store& store, const KeyState&, int64_t id, CallContext& ctx) {
                     return ReadValue(ctx, store.db, id, name, &value);
                   });
  if (rc != ERROR_SUCCESS) return rc;
  return CopyValueOut(value, type, data, data_bytes);
}

LSTATUS RegSetValueEx(HKEY key, const char16_t* value_name, DWORD, DWORD type, const uint8_t* data,
                      DWORD data_bytes) {
  if (!data && data_bytes) return ERROR_INVALID_PARAMETER;
  if (data_bytes > kMaxValueDataBytes) return ERROR_INVALID_PARAMETER;
  std::string name;
  if (LSTATUS rc = ValueName(value_name, &name); rc != ERROR_SUCCESS) return rc;
  return Run({key, Transaction::Kind::kWrite, KEY_SET_VALUE},
             [&](const Store& store, const KeyState&, int64_t id, CallContext& ctx) {
               // On a conflict only type and data are replaced, so the name keeps its first
               // spelling: setting "PATH" over an existing "Path" changes the value and leaves
               // "Path".
               Statement st(store.db,
                            "INSERT INTO hval(key_id, name, type, data) VALUES(?1, ?2, ?3, ?4)"
                            " ON CONFLICT(key_id, name) DO UPDATE SET type = excluded.type,"
                            " data = excluded.data");
               if (st.prepare_result() != SQLITE_OK) return ctx.Sqlite(st.prepare_result());
               st.Bind(1, id);
               st.Bind(2, name);
               st.Bind(3, static_cast<int64_t>(type));
               st.BindBlob(4, data, data_bytes);
               const int rc = st.Step();
               return rc == SQLITE_DONE ? ERROR_SUCCESS : ctx.Sqlite(rc);
             });
}

LSTATUS RegDeleteValue(HKEY key, const char16_t* value_name) {
  std::string name;
  if (LSTATUS rc = ValueName(value_name, &name); rc != ERROR_SUCCESS) return rc;
  return Run({key, Transaction::Kind::kWrite, KEY_SET_VALUE},
             [&](const Store& store, const KeyState&, int64_t id, CallContext& ctx) {
               Statement st(store.db, "DELETE FROM hval WHERE key_id = ?1 AND name = ?2");
               if (st.prepare_result() != SQLITE_OK) return ctx.Sqlite(st.prepare_result());
               st.Bind(1, id);
               st.Bind(2, name);
               if (int rc = st.Step(); rc != SQLITE_DONE) return ctx.Sqlite(rc);
               // A DELETE that matches nothing also ends in SQLITE_DONE, so the count of changed
               // rows tells a removed value from a missing one.
               return sqlite3_changes(store.db) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
             });
}

LSTATUS RegDeleteKey(HKEY key, const char16_t* sub_key) {
  // Null is refused, but a zero-length path is accepted and means the key behind the handle
  // itself.
  if (!sub_key) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> parts;
  if (LSTATUS rc = ParseSubKey(sub_key, &parts); rc != ERROR_SUCCESS) return rc;
  // The predefined roots themselves are never deleted.
  if (parts.empty() && IsPredefined(key)) return ERROR_ACCESS_DENIED;
  return Run({key, Transaction::Kind::kWrite},
             [&](const Store& store, const KeyState&, int64_t id, CallContext& ctx) {
               if (LSTATUS rc = Walk(ctx, store.db, parts, Missing::kFail, &id, nullptr);
                   rc != ERROR_SUCCESS) {
                 return rc;
               }
               // Catches a root reached through an opened handle, such as one from
               // RegOpenCurrentUser, which the address comparison above does not recognise.
               if (id == kRootKeyId) return ERROR_ACCESS_DENIED;
               // Checked before deleting, because children refer to their parent by id and would
               // be left unreachable.
               Statement child(store.db, "SELECT 1 FROM hkey WHERE parent = ?1 LIMIT 1");
               if (child.prepare_result() != SQLITE_OK) return ctx.Sqlite(child.prepare_result());
               child.Bind(1, id);
               const int step = child.Step();
               if (step == SQLITE_ROW) return ERROR_ACCESS_DENIED;  // has sub-keys
               if (step != SQLITE_DONE) return ctx.Sqlite(step);
               // Both deletes share the transaction, so values do not outlive their key. Handles
               // still open on it get ERROR_KEY_DELETED from then on.
               for (const char* sql : {"DELETE FROM hval WHERE key_id = ?1", "DELETE FROM hkey WHERE id = ?1"}) {
                 Statement st(store.db, sql);
                 if (st.prepare_result() != SQLITE_OK) return ctx.Sqlite(st.prepare_result());
                 st.Bind(1, id);
                 if (int rc = st.Step(); rc != SQLITE_DONE) return ctx.Sqlite(rc);
               }
               return ERROR_SUCCESS;
             });
}

LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* name_chars, DWORD*,
                     char16_t* key_class, DWORD* class_chars, void*) {
  if (!name || !name_chars) return ERROR_INVALID_PARAMETER;
  std::string found;
  LSTATUS rc = Run({key, Transaction::Kind::kRead, KEY_ENUMERATE_SUB_KEYS},
                   [&](const Store& store, const KeyState&, int64_t id, CallContext& ctx) {
                     // The index is a position in the current name order, not a fixed identity.
                     // After the key at index 0 is deleted, the former index 1 answers to 0, so a
                     // loop that deletes as it goes must not advance.
                     Statement st(store.db,
                                  "SELECT name FROM hkey WHERE parent = ?1 ORDER BY name"
                                  " LIMIT 1 OFFSET ?2");
                     if (st.prepare_result() != SQLITE_OK) return ctx.Sqlite(st.prepare_result());
                     st.Bind(1, id);
                     st.Bind(2, static_cast<int64_t>(index));
                     const int step = st.Step();
                     if (step == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
                     if (step != SQLITE_ROW) return ctx.Sqlite(step);
                     found = st.ColumnText(0);
                     return ERROR_SUCCESS;
                   });
  if (rc != ERROR_SUCCESS) return rc;
  // Key classes are not stored, so an empty one is reported.
  if (class_chars) {
    if (key_class && *class_chars) key_class[0] = u'\0';
    *class_chars = 0;
  }
  return CopyNameOut(found, name, name_chars);
}

LSTATUS RegEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* name_chars, DWORD*, DWORD* type,
                     uint8_t* data, DWORD* data_bytes) {
  if (!name || !name_chars || (data && !data_bytes)) return ERROR_INVALID_PARAMETER;
  StoredValue value;
  LSTATUS rc = Run({key, Transaction::Kind::kRead, KEY_QUERY_VALUE},
                   [&](const Store& store, const KeyState&, int64_t id, CallContext& ctx) {
                     Statement st(store.db,
                                  "SELECT name, type, data FROM hval WHERE key_id = ?1"
                                  " ORDER BY name LIMIT 1 OFFSET ?2");
                     if (st.prepare_result() != SQLITE_OK) return ctx.Sqlite(st.prepare_result());
                     st.Bind(1, id);
                     st.Bind(2, static_cast<int64_t>(index));
                     const int step = st.Step();
                     if (step == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
                     if (step != SQLITE_ROW) return ctx.Sqlite(step);
                     value = StoredValue{st.ColumnText(0), static_cast<DWORD>(st.ColumnInt(1)),
                                         st.ColumnBlob(2)};
                     return ERROR_SUCCESS;
                   });
  if (rc != ERROR_SUCCESS) return rc;
  // The name is copied before the data, so ERROR_MORE_DATA for the data arrives with *name_chars
  // already overwritten. For "Path" it is then 4, while a retry needs at least 5; the caller must
  // set it to the buffer size again.
  if (LSTATUS name_rc = CopyNameOut(value.name, name, name_chars); name_rc != ERROR_SUCCESS) {
    return name_rc;
  }
  return CopyValueOut(value, type, data, data_bytes);
}

}  // namespace picodex::win

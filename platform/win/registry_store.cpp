#include "platform/win/registry_store.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/win/known_folders.h"

namespace picodex::win {
namespace registry_internal {
namespace {

// Marks our databases, so that a foreign file is never taken for a hive.
constexpr int64_t kApplicationId = 0x50445852;  // "PDXR"
constexpr int kBusyTimeoutMs = 5000;
constexpr char kUserStoreName[] = "user.registry.db";
constexpr char kMachineStoreName[] = "machine.registry.db";
constexpr char kCorruptInfix[] = ".corrupt-";

struct SqliteErrorRow {
  int rc;
  LSTATUS error;
};
constexpr SqliteErrorRow kSqliteErrors[] = {
    {SQLITE_PERM, ERROR_ACCESS_DENIED},   {SQLITE_BUSY, ERROR_BUSY},
    {SQLITE_LOCKED, ERROR_BUSY},          {SQLITE_NOMEM, ERROR_OUTOFMEMORY},
    {SQLITE_READONLY, ERROR_ACCESS_DENIED}, {SQLITE_IOERR, ERROR_REGISTRY_IO_FAILED},
    {SQLITE_CORRUPT, ERROR_BADDB},        {SQLITE_FULL, ERROR_DISK_FULL},
    {SQLITE_CANTOPEN, ERROR_CANTOPEN},    {SQLITE_TOOBIG, ERROR_INVALID_PARAMETER},
    {SQLITE_AUTH, ERROR_ACCESS_DENIED},   {SQLITE_NOTADB, ERROR_BADDB},
};
static_assert(std::ranges::is_sorted(kSqliteErrors, {}, &SqliteErrorRow::rc));

bool IsCorruption(int rc) {
  return (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB;
}

LSTATUS ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
      return ERROR_DISK_FULL;
    default:
      return ERROR_CANTOPEN;
  }
}

// One connection per hive and process.
struct Connection {
  std::string path;
  sqlite3* db = nullptr;
  pid_t pid = 0;
  dev_t device = 0;
  ino_t inode = 0;
  int64_t instance = 0;
};

std::mutex g_mutex;
Connection g_connections[2];
std::optional<std::string> g_last_moved_aside;

Connection& ConnectionOf(RegistryHive hive) {
  return g_connections[hive == RegistryHive::kCurrentUser ? 0 : 1];
}

void CloseConnection(Connection& c) {
  // A connection opened by the parent of a fork() belongs to the parent: closing it
  // here could checkpoint or unlink files the parent still uses, so it is dropped.
  if (c.db && c.pid == getpid()) sqlite3_close_v2(c.db);
  c = Connection{};
}

std::optional<std::string> EnvDirectory(const char* name) {
  const char* value = getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool WritableDirectory(const std::string& dir) {
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK) == 0;
}

std::optional<std::string> UserStoreDirectory() {
  if (auto dir = EnvDirectory("PICODEX_REGISTRY_DIR")) return dir;
  if (auto config = XdgConfigHome()) return *config + "/picodex";
  return std::nullopt;
}

std::optional<std::string> MachineStoreDirectory() {
  if (auto dir = EnvDirectory("PICODEX_MACHINE_REGISTRY_DIR")) return dir;
  if (auto dir = EnvDirectory("PICODEX_REGISTRY_DIR")) return dir;
  if (WritableDirectory("/var/lib/picodex")) return std::string("/var/lib/picodex");
  if (WritableDirectory("/var/lib") && access("/var/lib/picodex", F_OK) != 0) {
    return std::string("/var/lib/picodex");
  }
  return UserStoreDirectory();
}

LSTATUS MakeDirectories(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return ErrorFromErrno(ec.value());
  return WritableDirectory(dir) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Serialises opening, verifying and moving aside between processes, so that two
// processes finding the same corrupt file never move a fresh store aside.
class OpenLock {
 public:
  explicit OpenLock(const std::string& store_path)
      : fd_(open((store_path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~OpenLock() {
    if (fd_ >= 0) close(fd_);
  }
  OpenLock(const OpenLock&) = delete;
  OpenLock& operator=(const OpenLock&) = delete;

 private:
  int fd_;
};

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbOwner = std::unique_ptr<sqlite3, DbCloser>;

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Result of looking at a database file: usable, not a hive, or an error.
struct CheckResult {
  enum class Verdict { kUsable, kCorrupt, kError } verdict;
  LSTATUS error = ERROR_SUCCESS;
  int64_t instance = 0;
};

CheckResult Corrupt() { return {CheckResult::Verdict::kCorrupt}; }
CheckResult Failed(int rc) {
  if (IsCorruption(rc)) return Corrupt();
  return {CheckResult::Verdict::kError, ErrorFromSqlite(rc)};
}

constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS hkey(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE, UNIQUE(parent, name))",
    "CREATE TABLE IF NOT EXISTS hval(key_id INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key_id, name)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS meta(instance INTEGER NOT NULL)",
    "INSERT OR IGNORE INTO hkey(id, parent, name) VALUES(1, 0, '')",
    "INSERT INTO meta SELECT random() WHERE NOT EXISTS (SELECT 1 FROM meta)",
    "PRAGMA application_id = 1346656338",
};
static_assert(kApplicationId == 1346656338);

// Statements that must prepare against a hive; a failure means a foreign schema.
constexpr const char* kSchemaProbes[] = {
    "SELECT id, parent, name FROM hkey WHERE id = 1",
    "SELECT key_id, name, type, data FROM hval LIMIT 0",
};

int Initialise(sqlite3* db) {
  if (int rc = Exec(db, "PRAGMA journal_mode=WAL"); rc != SQLITE_OK) return rc;
  Transaction tx(db, Transaction::Kind::kWrite);
  if (tx.begin_result() != SQLITE_OK) return tx.begin_result();
  for (const char* sql : kSchema) {
    if (int rc = Exec(db, sql); rc != SQLITE_OK) return rc;
  }
  return tx.Commit();
}

// A statement of ours that does not prepare means the tables are not a hive's.
CheckResult SchemaFailure(int rc) {
  return rc == SQLITE_ERROR || IsCorruption(rc) ? Corrupt() : Failed(rc);
}

CheckResult ReadInstance(sqlite3* db) {
  for (const char* probe : kSchemaProbes) {
    Statement st(db, probe);
    if (st.prepare_result() != SQLITE_OK) return SchemaFailure(st.prepare_result());
  }
  {
    Statement root(db, kSchemaProbes[0]);
    const int rc = root.Step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? Corrupt() : Failed(rc);
  }
  Statement st(db, "SELECT instance FROM meta");
  if (st.prepare_result() != SQLITE_OK) return SchemaFailure(st.prepare_result());
  const int rc = st.Step();
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? Corrupt() : Failed(rc);
  return {CheckResult::Verdict::kUsable, ERROR_SUCCESS, st.ColumnInt(0)};
}

// Looks at an open database: initialises an empty one, accepts a sound hive,
// reports anything else as corrupt.
CheckResult Check(sqlite3* db, bool read_only) {
  int64_t app_id = 0, objects = 0;
  {
    Statement st(db, "PRAGMA application_id");
    if (st.prepare_result() != SQLITE_OK) return Failed(st.prepare_result());
    if (int rc = st.Step(); rc != SQLITE_ROW) return Failed(rc);
    app_id = st.ColumnInt(0);
  }
  {
    Statement st(db, "SELECT count(*) FROM sqlite_schema");
    if (st.prepare_result() != SQLITE_OK) return Failed(st.prepare_result());
    if (int rc = st.Step(); rc != SQLITE_ROW) return Failed(rc);
    objects = st.ColumnInt(0);
  }
  if (app_id == 0 && objects == 0) {
    if (read_only) return {CheckResult::Verdict::kError, ERROR_ACCESS_DENIED};
    if (int rc = Initialise(db); rc != SQLITE_OK) return Failed(rc);
    return ReadInstance(db);
  }
  if (app_id != kApplicationId) return Corrupt();
  {
    Statement st(db, "PRAGMA quick_check");
    if (st.prepare_result() != SQLITE_OK) return Failed(st.prepare_result());
    const int rc = st.Step();
    if (rc != SQLITE_ROW) return Failed(rc);
    if (st.ColumnText(0) != "ok") return Corrupt();
  }
  if (!read_only) Exec(db, "PRAGMA journal_mode=WAL");
  return ReadInstance(db);
}

// renameat2(RENAME_NOREPLACE) where the file system has it, link+unlink otherwise:
// either way an existing file is never replaced.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (link(from.c_str(), to.c_str()) != 0) return false;
  return unlink(from.c_str()) == 0;
}

std::string UtcStamp() {
  const time_t now = time(nullptr);
  tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  strftime(text, sizeof(text), "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// Moves the store and its WAL companions aside. The -wal file must go too: left
// behind, SQLite would replay its pages into the fresh store.
LSTATUS MoveAside(const std::string& path) {
  const std::string stamp = UtcStamp();
  std::string aside;
  for (int n = 0;; ++n) {
    if (n == 100) return ERROR_BADDB;
    aside = path + kCorruptInfix + stamp + (n ? "-" + std::to_string(n) : "");
    if (RenameNoReplace(path, aside)) break;
    if (errno != EEXIST) return ERROR_BADDB;
  }
  g_last_moved_aside = aside;
  // Said at once, by whichever program found it: the settings in it are no longer in
  // use, and the user may want them back from the file.
  const std::string line = "picodex: the settings store " + path +
                           " was damaged; it was moved aside to " + aside +
                           " and a new one started\n";
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string companion = path + suffix;
    if (access(companion.c_str(), F_OK) != 0) continue;
    if (!RenameNoReplace(companion, aside + suffix)) return ERROR_BADDB;
  }
  return ERROR_SUCCESS;
}

CheckResult OpenAndCheck(const std::string& path, DbOwner* out) {
  const bool exists = access(path.c_str(), F_OK) == 0;
  const bool read_only = exists && access(path.c_str(), W_OK) != 0;
  if (exists && access(path.c_str(), R_OK) != 0) return {CheckResult::Verdict::kError, ERROR_ACCESS_DENIED};
  const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  DbOwner db(raw);
  if (rc != SQLITE_OK) return Failed(rc);
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  CheckResult result = Check(db.get(), read_only);
  if (result.verdict == CheckResult::Verdict::kUsable) {
    Exec(db.get(), "PRAGMA synchronous=NORMAL");
    *out = std::move(db);
  }
  return result;
}

LSTATUS OpenVerified(const std::string& path, Connection* connection) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  if (LSTATUS rc = MakeDirectories(dir); rc != ERROR_SUCCESS) return rc;
  OpenLock lock(path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    DbOwner db;
    const CheckResult result = OpenAndCheck(path, &db);
    if (result.verdict == CheckResult::Verdict::kError) return result.error;
    if (result.verdict == CheckResult::Verdict::kCorrupt) {
      db.reset();
      if (attempt == 1) return ERROR_BADDB;
      if (LSTATUS rc = MoveAside(path); rc != ERROR_SUCCESS) return rc;
      continue;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return ErrorFromErrno(errno);
    *connection = Connection{path, db.release(), getpid(), st.st_dev, st.st_ino, result.instance};
    return ERROR_SUCCESS;
  }
  return ERROR_BADDB;
}

// The file at the path is still the one we have open (nobody moved or removed it).
bool StillSameFile(const Connection& c) {
  struct stat st {};
  return stat(c.path.c_str(), &st) == 0 && st.st_dev == c.device && st.st_ino == c.inode;
}

void CloseAllLocked() {
  for (Connection& c : g_connections) CloseConnection(c);
}

// Connections never cross fork(): they are closed before it, and each side opens
// its own again on next use.
void RegisterForkHandlers() {
  static const bool registered = [] {
    pthread_atfork([] {
      g_mutex.lock();
      CloseAllLocked();
    },
                   [] { g_mutex.unlock(); }, [] { g_mutex.unlock(); });
    return true;
  }();
  (void)registered;
}

}  // namespace

LSTATUS ErrorFromSqlite(int rc) {
  const int primary = rc & 0xFF;
  const auto* row = std::ranges::lower_bound(kSqliteErrors, primary, {}, &SqliteErrorRow::rc);
  if (row != std::end(kSqliteErrors) && row->rc == primary) return row->error;
  return ERROR_REGISTRY_IO_FAILED;
}

Statement::Statement(sqlite3* db, const char* sql)
    : prepare_rc_(sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr)) {}
Statement::~Statement() { sqlite3_finalize(stmt_); }
void Statement::Bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
void Statement::Bind(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
void Statement::BindBlob(int index, const void* data, size_t size) {
  // A zero-length blob must still be a blob, not NULL.
  static const uint8_t kEmpty = 0;
  sqlite3_bind_blob(stmt_, index, size ? data : &kEmpty, static_cast<int>(size), SQLITE_TRANSIENT);
}
int Statement::Step() { return stmt_ ? sqlite3_step(stmt_) : prepare_rc_; }
int64_t Statement::ColumnInt(int column) { return sqlite3_column_int64(stmt_, column); }
std::string Statement::ColumnText(int column) {
  const auto* text = sqlite3_column_text(stmt_, column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
              : std::string();
}
std::vector<uint8_t> Statement::ColumnBlob(int column) {
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

// Writes begin IMMEDIATE: a deferred transaction that later upgrades to a write
// bypasses the busy handler and fails under contention.
Transaction::Transaction(sqlite3* db, Kind kind)
    : db_(db), begin_rc_(Exec(db, kind == Kind::kWrite ? "BEGIN IMMEDIATE" : "BEGIN")) {
  open_ = begin_rc_ == SQLITE_OK;
}
Transaction::~Transaction() {
  if (open_) Exec(db_, "ROLLBACK");
}
int Transaction::Commit() {
  const int rc = Exec(db_, "COMMIT");
  if (rc == SQLITE_OK) open_ = false;
  return rc;
}

LSTATUS AcquireStore(RegistryHive hive, Store* store) {
  RegisterForkHandlers();
  const std::optional<std::string> path = RegistryStorePath(hive);
  if (!path) return ERROR_PATH_NOT_FOUND;
  Connection& c = ConnectionOf(hive);
  if (c.db && (c.pid != getpid() || c.path != *path || !StillSameFile(c))) CloseConnection(c);
  if (!c.db) {
    if (LSTATUS rc = OpenVerified(*path, &c); rc != ERROR_SUCCESS) return rc;
  }
  store->db = c.db;
  store->instance = c.instance;
  return ERROR_SUCCESS;
}

void ForgetStore(RegistryHive hive) { CloseConnection(ConnectionOf(hive)); }
void CloseAllStores() { CloseAllLocked(); }
void LockRegistry() { g_mutex.lock(); }
void UnlockRegistry() { g_mutex.unlock(); }

}  // namespace registry_internal

std::optional<std::string> RegistryStorePath(RegistryHive hive) {
  using namespace registry_internal;
  const bool user = hive == RegistryHive::kCurrentUser;
  const std::optional<std::string> dir = user ? UserStoreDirectory() : MachineStoreDirectory();
  if (!dir) return std::nullopt;
  return *dir + "/" + (user ? kUserStoreName : kMachineStoreName);
}

std::optional<std::string> LastMovedAsideStore() {
  registry_internal::RegistryLock lock;
  return registry_internal::g_last_moved_aside;
}

std::vector<std::string> MovedAsideStores(RegistryHive hive) {
  std::vector<std::string> found;
  const std::optional<std::string> path = RegistryStorePath(hive);
  if (!path) return found;
  const std::filesystem::path store(*path);
  const std::string prefix = store.filename().string() + registry_internal::kCorruptInfix;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(store.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || name.ends_with("-wal") || name.ends_with("-shm")) continue;
    found.push_back(entry.path().string());
  }
  std::ranges::sort(found);  // the UTC stamp in the name sorts by time
  return found;
}

RegistryUpdateLock::RegistryUpdateLock(RegistryHive hive) {
  const std::optional<std::string> path = RegistryStorePath(hive);
  if (!path) return;
  if (registry_internal::MakeDirectories(std::filesystem::path(*path).parent_path().string()) !=
      ERROR_SUCCESS) {
    return;
  }
  // A file of its own: the store's open lock is taken inside the update, and flock
  // locks of one process on two descriptors of one file would wait for each other.
  fd_ = open((*path + ".update-lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd_);
      fd_ = -1;
      return;
    }
  }
}

RegistryUpdateLock::~RegistryUpdateLock() {
  if (fd_ >= 0) close(fd_);
}

void CloseRegistryStores() {
  registry_internal::RegistryLock lock;
  registry_internal::CloseAllStores();
}

}  // namespace picodex::win

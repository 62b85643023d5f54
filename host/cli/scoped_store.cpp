// The user's settings store moved aside for one run: POSIX form. The registry layers
// open the store named by PICODEX_REGISTRY_DIR at their next access, so the variable
// points at a private folder; workers started later inherit it.
#include "host/cli/scoped_store.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <tuple>

#include "host/cli/standard_streams.h"
#include "platform/win/registry.h"

namespace picodex::cli {
namespace {

// The stored registry values live beside the user's store; these names are
// the store's files (see the registry layer).
const std::vector<std::string> kStoreFiles = {
    "user.registry.db", "user.registry.db-wal", "user.registry.db-shm", "user.registry.db.lock",
};

void Restore(const char* name, bool had, const std::string& value) {
  if (had) {
    ::setenv(name, value.c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

ScopedUserStore::~ScopedUserStore() {
  if (dir_.empty()) return;
  win::CloseRegistryStores();
  Restore("PICODEX_REGISTRY_DIR", had_user_dir_, saved_user_dir_);
  Restore("PICODEX_MACHINE_REGISTRY_DIR", had_machine_dir_, saved_machine_dir_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  ForgetOnSignal(slots_);
}

bool ScopedUserStore::Open(std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/picodex-settings-XXXXXX";
  if (!::mkdtemp(dir.data())) {
    error = std::string("cannot set the writer options for this run: ") + std::strerror(errno);
    return false;
  }
  dir_ = dir;
  slots_ = RemoveOnSignal(dir_, kStoreFiles);
  for (auto [name, had, saved] : {std::tuple{"PICODEX_REGISTRY_DIR", &had_user_dir_, &saved_user_dir_},
                                  std::tuple{"PICODEX_MACHINE_REGISTRY_DIR", &had_machine_dir_, &saved_machine_dir_}}) {
    const char* value = std::getenv(name);
    *had = value != nullptr;
    if (value) *saved = value;
  }
  // The registry layers of this program and of the plug-in open the store named by
  // these variables at their next access; workers inherit them.
  // Only the user's hive moves: the machine's stays where it is, for the plug-in's
  // configuration roots.
  const std::optional<std::string> machine_store = win::RegistryStorePath(win::RegistryHive::kLocalMachine);
  win::CloseRegistryStores();
  ::setenv("PICODEX_REGISTRY_DIR", dir_.c_str(), 1);
  if (machine_store) {
    ::setenv("PICODEX_MACHINE_REGISTRY_DIR", std::filesystem::path(*machine_store).parent_path().c_str(), 1);
  }
  return true;
}

void ScopedUserStore::Written() { win::CloseRegistryStores(); }

}  // namespace picodex::cli

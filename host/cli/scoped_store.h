// The user's settings store moved aside for one run: while this object lives, the
// registry layers of this program and of the plug-in read and write a private,
// empty user store instead of the user's own, which is left untouched. The private
// store goes with the object, and on an interrupt. One form per platform.
#ifndef PICODEX_HOST_CLI_SCOPED_STORE_H_
#define PICODEX_HOST_CLI_SCOPED_STORE_H_

#include <string>
#include <vector>

namespace picodex::cli {

class ScopedUserStore {
 public:
  ScopedUserStore() = default;
  ~ScopedUserStore();
  ScopedUserStore(const ScopedUserStore&) = delete;
  ScopedUserStore& operator=(const ScopedUserStore&) = delete;

  // Moves the user's store aside; false with `error` set ("cannot set the writer
  // options for this run: ...").
  bool Open(std::string& error);
  // Everything for the run has been written into the private store.
  void Written();

 private:
  std::string dir_;  // the private store (a folder, or a registry key's path)
  std::string saved_user_dir_, saved_machine_dir_;
  bool had_user_dir_ = false, had_machine_dir_ = false;
  std::vector<int> slots_;
};

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_SCOPED_STORE_H_

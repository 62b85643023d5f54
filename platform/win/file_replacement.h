// Writing a new version of a file that sits among a user's files, so that the old
// version stays whole until the new one is complete and nothing else is ever touched:
//
//  - the new content goes to a temporary file in the target's own folder, created
//    exclusively (O_EXCL|O_NOFOLLOW) under a random name, readable by us alone
//    (0600) while incomplete; a planted file or symbolic link at any name is never
//    opened or followed;
//  - when complete it receives the mode (and, where the process may set them, the
//    owner and group) of the file it replaces, reaches the disk, and is renamed over
//    the target in one atomic step; a read-only target is replaced too (the caller
//    named it as its output) and stays read-only;
//  - a target that is a symbolic link is followed: the file it points to is the one
//    rewritten, in its own folder, and the link stays a link;
//  - the temporary file is removed on every failure, when the object is destroyed
//    without committing, and when SIGINT, SIGTERM or SIGHUP ends the process;
//  - a replacement of another one's temporary file in this process (a save into the
//    name that CloseTemp() handed out) leaves the syncing to that one: its Commit()
//    syncs whatever file then carries the name, and the folder, before the user's file
//    is replaced, so the data reaches the disk once instead of once per step.
#ifndef PICODEX_PLATFORM_WIN_FILE_REPLACEMENT_H_
#define PICODEX_PLATFORM_WIN_FILE_REPLACEMENT_H_

#include <cstdint>
#include <span>
#include <string>

namespace picodex::win {

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Creates the temporary file for replacing `target` (which need not exist yet).
  // Its name is ".<target's name>.<random>.picodex-tmp", or, with a prefix,
  // "<prefix><random>.tmp". On failure returns false and error() is the errno.
  bool Begin(const std::string& target, const std::string& prefix = {});

  // The open temporary file (write-only), or -1 after CloseTemp().
  int fd() const { return fd_; }
  const std::string& temp_path() const { return temp_; }
  // The file that Commit() replaces: the target with its symbolic links resolved.
  const std::string& target_path() const { return target_; }

  // Writes all of `bytes` at the end of the temporary file.
  bool Write(std::span<const uint8_t> bytes);

  // Closes the temporary file so that another writer may replace it by its name (as a
  // save into it does); Commit() then takes whatever file carries that name.
  bool CloseTemp();

  // Whether the target is the temporary file of another replacement in this process,
  // handed out by its CloseTemp(): Commit() then neither syncs the new file nor the
  // folder (the other one's Commit() does both), and a writer that syncs before
  // Commit() may skip that too.
  bool sync_left_to_owner() const { return sync_left_to_owner_; }

  // Gives the temporary file the replaced file's mode (and owner), flushes it, and
  // renames it over the target. After a failure the temporary file is gone and the
  // target untouched.
  bool Commit();

  // Removes the temporary file (a no-op once committed). Keeps errno.
  void Abandon();

  // The errno of the last failure.
  int error() const { return error_; }

 private:
  bool Fail(int error);

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int slot_ = -1;
  bool target_existed_ = false;
  bool sync_left_to_owner_ = false;
  uint32_t target_mode_ = 0;  // what the system keeps of the replaced file's access
  uint32_t target_uid_ = 0;
  uint32_t target_gid_ = 0;
  int error_ = 0;
};

// A path to remove if the process is ended by SIGINT, SIGTERM or SIGHUP, until it is
// forgotten: a file, or a folder, removed after the files (once they have emptied it). Returns a slot for ForgetOnInterrupt, or -1 when none is free (or the
// path is too long), in which case only the caller's own clean-up removes it. The
// handlers are installed on first use and pass the signal on to whatever handled it
// before (ending the process where that was the default).
int RemoveOnInterrupt(const std::string& path);
void ForgetOnInterrupt(int slot);
// Removes every path registered above at once, as an interrupt does; for a host
// that handles interrupts (Ctrl+C on a console) itself and ends the process after.
void RemoveInterruptedFiles();

// `count` random characters from [0-9a-z], from the kernel's random source.
std::string RandomName(size_t count);

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_FILE_REPLACEMENT_H_

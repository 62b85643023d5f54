// Standard input and output as files for the plug-in: Windows form. Both go through
// a private folder (an unpredictable name, made exclusively) that is removed when
// the object goes and on Ctrl+C; the streams are read and written as bytes.
#include <cstdint>
#include <vector>

#include "host/cli/standard_streams.h"
#include "host/windows/private_folder.h"

namespace picodex::cli {
namespace {

using host::w32::LastErrorMessage;
using host::w32::Wide;

// Larger input is refused: the readers take no file beyond this either.
constexpr uint64_t kMaxSpoolBytes = 1ull << 30;

// Puts the caller's words before the system's reason, so that the message tells which stream
// failed.
bool MakePrivateFolder(std::string& dir, std::string& error, const std::string& what) {
  std::string why;
  if (host::w32::MakePrivateFolder(dir, why)) return true;
  error = what + why;
  return false;
}

// WriteFile counts in a DWORD, so larger data goes in pieces of at most 1 GB: 2.5 GB takes three
// when each is written whole. A write of 0 bytes counts as failure, or the loop would never end.
bool WriteAll(HANDLE handle, const char* data, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// A missing or invalid handle is not a console; Fill tests for that case separately and has its
// own message for it.
bool IsConsole(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR;
}

}  // namespace

StdinSpool::~StdinSpool() {
  if (dir_.empty()) return;
  ForgetOnSignal(slots_);
  host::w32::RemovePrivateFolder(dir_, path_);
}

bool StdinSpool::Fill(std::string& error) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (IsConsole(STD_INPUT_HANDLE)) {
    error = "cannot read standard input: it is a terminal (pipe a picture in, or give a file name)";
    return false;
  }
  // A process may be started without standard streams; its handle is then null.
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    error = "cannot read standard input: there is none";
    return false;
  }
  std::string dir;
  if (!MakePrivateFolder(dir, error, "cannot read standard input: ")) return false;
  // Stored before anything else can fail, because the destructor removes the folder only when dir_
  // is set.
  dir_ = dir;
  const std::string path = dir_ + "\\stdin";
  // Registered before the file is created, so the file never exists without its removal being
  // arranged.
  slots_ = RemoveOnSignal(dir_, {"stdin"});
  // CREATE_NEW fails if the name is already taken, and a share mode of 0 keeps others from opening
  // the file while it is being filled.
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot read standard input: " + LastErrorMessage() + " (copying it to " + dir_ + ")";
    return false;
  }
  // Set before the copy, so the destructor can remove a partial file too. A path here therefore
  // does not mean success: only the result of Fill does, and ResolveInput will not fill such a
  // spool again.
  path_ = path;
  std::vector<char> buffer(1 << 16);
  uint64_t total = 0;
  bool ok = true;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      // The writing end of a pipe that closed is the end of the input.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      error = "cannot read standard input: " + LastErrorMessage();
      ok = false;
      break;
    }
    // For a redirected file the end is a successful read of 0 bytes, unlike a closed pipe, which
    // fails above.
    if (n == 0) break;
    total += n;
    // Tested before the write: 1073741824 bytes are accepted, and the block that goes beyond them
    // is not copied.
    if (total > kMaxSpoolBytes) {
      error = "cannot read standard input: more than 1 GB";
      ok = false;
      break;
    }
    if (!WriteAll(file, buffer.data(), n)) {
      error = "cannot read standard input: " + LastErrorMessage() + " (copying it to " + dir_ + ")";
      ok = false;
      break;
    }
  }
  // Needed on success as well as failure: the exclusive handle would keep the plug-in from opening
  // the file by name, and the destructor from deleting it.
  CloseHandle(file);
  if (ok && total == 0) {
    error = "cannot read standard input: it is empty";
    ok = false;
  }
  return ok;
}

StdoutSink::~StdoutSink() {
  if (dir_.empty()) return;
  // The interrupt slots are given up first, then the folder is removed with the one file it was
  // made for.
  ForgetOnSignal(slots_);
  host::w32::RemovePrivateFolder(dir_, path_);
}

bool StdoutSink::Open(const std::string& extension, std::string& error) {
  if (IsConsole(STD_OUTPUT_HANDLE)) {
    error = "will not write picture data to a terminal (redirect standard output, or give a file name)";
    return false;
  }
  std::string dir;
  if (!MakePrivateFolder(dir, error, "cannot write standard output: ")) return false;
  dir_ = dir;
  // An extension "png" gives picture.png, an empty one gives picture; the writer must save under
  // exactly this name, as Flush and the destructor look for no other.
  const std::string name = "picture" + (extension.empty() ? "" : "." + extension);
  path_ = dir_ + "\\" + name;
  slots_ = RemoveOnSignal(dir_, {name});
  return true;
}

bool StdoutSink::Flush(std::string& error) {
  // Writing is not shared, so this open fails while a handle with write access to the file is
  // still open.
  const HANDLE file = CreateFileW(Wide(path_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot write standard output: " + LastErrorMessage();
    return false;
  }
  std::fflush(stdout);  // what the program printed before comes first
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(output, buffer.data(), n)) {
      ok = false;
      break;
    }
  }
  // The message is made before CloseHandle, which may change the last error.
  if (!ok) error = "cannot write standard output: " + LastErrorMessage();
  CloseHandle(file);
  return ok;
}

}  // namespace picodex::cli

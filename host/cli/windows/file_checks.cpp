// The file checks the commands make before the plug-in is asked: Windows form,
// through the W functions and in the system's words.
#include "host/cli/file_checks.h"

#include "host/windows/win32_text.h"

namespace picodex::cli {
namespace {

using host::w32::LastErrorMessage;
using host::w32::Wide;

bool Attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

// An open handle on `path` for its identity, or INVALID_HANDLE_VALUE.
HANDLE OpenForQuery(const std::string& path) {
  return CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::optional<std::string> InputProblem(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!Attributes(path, data)) return LastErrorMessage();
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::string("Is a directory");
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return std::string("not a regular file (a device)");
  if (data.nFileSizeHigh == 0 && data.nFileSizeLow == 0) return std::string("empty file");
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastErrorMessage();
  CloseHandle(file);
  return std::nullopt;
}

// Whether files can be created there shows when the writer tries: Windows has no
// cheap check (a folder's read-only attribute does not forbid it).
std::optional<std::string> FolderProblem(const std::string& folder) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!Attributes(folder, data)) return LastErrorMessage();
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::string("Not a directory");
  return std::nullopt;
}

std::optional<std::string> OutputProblem(const std::string& output) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (Attributes(output, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::string("Is a directory");
  }
  return std::nullopt;
}

bool SameFile(const std::string& a, const std::string& b) {
  const HANDLE first = OpenForQuery(a);
  if (first == INVALID_HANDLE_VALUE) return false;
  const HANDLE second = OpenForQuery(b);
  bool same = false;
  if (second != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    same = GetFileInformationByHandle(first, &x) && GetFileInformationByHandle(second, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
    CloseHandle(second);
  }
  CloseHandle(first);
  return same;
}

}  // namespace picodex::cli

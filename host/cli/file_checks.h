// The checks the commands make on files before the plug-in is asked. One form per
// platform: the system's own words for what is wrong.
#ifndef PICODEX_HOST_CLI_FILE_CHECKS_H_
#define PICODEX_HOST_CLI_FILE_CHECKS_H_

#include <optional>
#include <string>

namespace picodex::cli {

// Why `path` cannot be read as a picture, found before the plug-in is asked (which
// would block on a FIFO and cannot tell a folder from a broken picture): errno's
// text ("No such file or directory", "Permission denied", "Is a directory"),
// "not a regular file (a FIFO)" or "empty file". Nothing when it can be read.
std::optional<std::string> InputProblem(const std::string& path);

// Why nothing can be written into `folder` (the folder of an output): errno's text
// ("No such file or directory", "Not a directory", "Permission denied",
// "Read-only file system"). Nothing when files can be created there.
std::optional<std::string> FolderProblem(const std::string& folder);

// Why `output` itself cannot be written as a file ("Is a directory"); nothing when
// it is absent or a file.
std::optional<std::string> OutputProblem(const std::string& output);

// True when `a` and `b` name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_FILE_CHECKS_H_

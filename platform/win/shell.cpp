#include "platform/win/shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/unicode.h"

extern char** environ;

namespace picodex::win {
namespace {

constexpr intptr_t SE_ERR_ASSOCINCOMPLETE = 27;

// How long an opener may take before we stop waiting for its verdict. Openers
// normally hand the target to a running program and exit at once; some wait for
// the program they started, which must not freeze the caller's window.
constexpr auto kOpenerVerdictWait = std::chrono::seconds(3);
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// Openers still running when we stopped waiting; reaped by later calls so they
// leave no zombie behind.
std::vector<pid_t>& PendingOpeners() {
  static std::vector<pid_t> pending;
  return pending;
}

void ReapFinishedOpeners() {
  auto& pending = PendingOpeners();
  std::erase_if(pending, [](pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) != 0;
  });
}

std::string OpenerProgram() {
  const char* configured = std::getenv(kOpenerVariable);
  return (configured && *configured) ? configured : "xdg-open";
}

// The opener's exit status in the platform's terms (xdg-open: 1 bad arguments,
// 2 no such file, 3 a needed tool is missing, 4 the action failed).
intptr_t ResultOfExitStatus(int status) {
  if (!WIFEXITED(status)) return SE_ERR_ASSOCINCOMPLETE;
  switch (WEXITSTATUS(status)) {
    case 0: return kShellExecuteSuccess;
    case 2: return SE_ERR_FNF;
    case 3:
    case 4: return SE_ERR_NOASSOC;
    default: return SE_ERR_ASSOCINCOMPLETE;
  }
}

intptr_t ResultOfSpawnError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return SE_ERR_NOASSOC;
    case EACCES:
    case EPERM: return SE_ERR_ACCESSDENIED;
    default: return SE_ERR_OOM;
  }
}

intptr_t WaitForVerdict(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kOpenerVerdictWait;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return ResultOfExitStatus(status);
    if (done < 0 && errno != EINTR) return kShellExecuteSuccess;  // reaped elsewhere
    if (std::chrono::steady_clock::now() >= deadline) {
      PendingOpeners().push_back(pid);
      return kShellExecuteSuccess;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

intptr_t ShellExecute(HWND, std::u16string_view verb, std::u16string_view file, int) {
  ReapFinishedOpeners();
  if (!verb.empty() && verb != u"open" && verb != u"explore") return SE_ERR_ASSOCINCOMPLETE;
  if (file.empty()) return SE_ERR_FNF;
  // An argument starting with "-" would be read as an option of the opener.
  if (file.front() == u'-') return SE_ERR_ACCESSDENIED;
  const std::string target = Utf16ToUtf8(file);
  if (target.find('\0') != std::string::npos) return SE_ERR_FNF;
  std::string program = OpenerProgram();
  std::vector<char*> argv = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) return ResultOfSpawnError(error);
  return WaitForVerdict(pid);
}

}  // namespace picodex::win

// `convert -j N`: POSIX form. Forked workers take job numbers from a shared pipe.
#include "host/cli/convert_workers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "host/cli/run_progress.h"
#include "platform/kit/parallel.h"

namespace picodex::cli {
namespace {

// Each of `workers` processes gets an equal share of the processors for the plug-in's
// threads (at least one), so that workers times threads stays within them; a thread
// count the user set in the environment is left as it is.
void ShareProcessorsAmongWorkers(int workers) {
  if (std::getenv(kit::kThreadLimitVariable) != nullptr || workers < 1) return;
  const unsigned share = std::max(1u, kit::ThreadLimit() / static_cast<unsigned>(workers));
  ::setenv(kit::kThreadLimitVariable, std::to_string(share).c_str(), 1);
}

// A worker: its own copy of the plug-in and host, taking job numbers from the
// shared pipe until it is drained, so fast and slow files even out. It records each
// job's outcome in `outcomes`, memory shared with the parent, and tells the parent
// of every file done with a byte on `done_pipe`, for the progress count.
void WorkerMain(const Context& context, size_t count, const ConvertJob& convert, int job_pipe, int done_pipe,
                int workers, Outcome* outcomes) {
  ShareProcessorsAmongWorkers(workers);
  std::string error;
  auto plugin = host::PluginLibrary::Open(context.plugin->Path(), error);
  if (!plugin) {
    Error(error);
    return;
  }
  auto manager = host::HostPluginManager::Create(context.language);
  {
    const Catalog catalog(*plugin, manager.Get());
    uint32_t index = 0;
    while (::read(job_pipe, &index, sizeof index) == sizeof index) {
      if (index < count) outcomes[index] = convert(catalog, index);
      // One byte per file for the parent's count; a full pipe only loses a tick.
      const char done = 1;
      [[maybe_unused]] const ssize_t told = ::write(done_pipe, &done, 1);
    }
  }
  for (int32_t k = 0; k < plugin->Enumerator()->GetCount(); ++k) {
    ComPtr<IComponent> c;
    if (plugin->Enumerator()->GetComponent(k, c.Put())) c->Terminate(0);
  }
}

// One outcome per job, in memory the workers share with the parent. Jobs a worker
// never finished (it died, or never started) stay kPending and count as failed.
class SharedOutcomes {
 public:
  explicit SharedOutcomes(size_t count) : count_(count) {
    void* p = ::mmap(nullptr, std::max<size_t>(count, 1), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    outcomes_ = p == MAP_FAILED ? nullptr : static_cast<Outcome*>(p);  // zero: kPending
  }
  ~SharedOutcomes() {
    if (outcomes_) ::munmap(outcomes_, std::max<size_t>(count_, 1));
  }
  SharedOutcomes(const SharedOutcomes&) = delete;
  SharedOutcomes& operator=(const SharedOutcomes&) = delete;
  Outcome* get() const { return outcomes_; }

 private:
  size_t count_;
  Outcome* outcomes_ = nullptr;
};

}  // namespace

std::optional<std::vector<Outcome>> RunInWorkers(const Context& context, size_t count, int workers,
                                                 const ConvertJob& convert) {
  SharedOutcomes outcomes(count);
  int job_pipe[2], done_pipe[2];
  if (!outcomes.get() || ::pipe(job_pipe) != 0) return std::nullopt;
  if (::pipe2(done_pipe, O_CLOEXEC) != 0) {
    ::close(job_pipe[0]);
    ::close(job_pipe[1]);
    return std::nullopt;
  }
  ::fcntl(done_pipe[1], F_SETFL, O_NONBLOCK);
  std::fflush(nullptr);  // nothing buffered may be written twice
  std::vector<pid_t> children;
  for (int w = 0; w < workers; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(job_pipe[1]);
      ::close(done_pipe[0]);
      WorkerMain(context, count, convert, job_pipe[0], done_pipe[1], workers, outcomes.get());
      std::fflush(nullptr);
      ::_exit(kExitOk);
    }
    if (pid > 0) children.push_back(pid);
  }
  ::close(job_pipe[0]);
  // Workers that all died must not kill the parent with SIGPIPE.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  if (!children.empty()) {
    for (uint32_t i = 0; i < count; ++i) {
      if (::write(job_pipe[1], &i, sizeof i) != sizeof i) break;
    }
  }
  ::close(job_pipe[1]);
  std::signal(SIGPIPE, previous);
  // Files done, as the workers tell them, until the last worker has gone.
  ::close(done_pipe[1]);
  {
    RunProgress files(context.quiet, static_cast<int32_t>(count));
    int32_t done = 0;
    char ticks[256];
    files.Step(0, "Converting with " + std::to_string(children.size()) + " workers");
    for (;;) {
      const ssize_t n = ::read(done_pipe[0], ticks, sizeof ticks);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<int32_t>(n);
      files.Step(done, "Converted " + std::to_string(done) + " of " + std::to_string(count));
    }
  }
  ::close(done_pipe[0]);
  for (pid_t pid : children) {
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
  }
  return std::vector<Outcome>(outcomes.get(), outcomes.get() + count);
}

}  // namespace picodex::cli

// `picodex convert`: reads pictures with the reader of their extension and writes
// them with the writer of the output's, one process or several.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "host/cli/cli.h"
#include "host/cli/metadata_report.h"
#include "host/cli/picture_io.h"

namespace picodex::cli {
namespace {

namespace fs = std::filesystem;

struct ConvertOptions {
  std::string to;       // --to EXT: the writer for every output
  std::string out_dir;  // -o DIR
  int workers = 1;      // -j N
  bool verbose = false;
  std::vector<std::string> positional;
};

struct Job {
  std::string input, output, extension;  // extension: chooses the writer
};

// What became of one job. kPending: never done (a worker that died took it along).
enum class Outcome : uint8_t { kPending, kConverted, kFailed, kDamaged };

struct Tally {
  size_t converted = 0, failed = 0, damaged = 0;
  void Count(Outcome outcome) {
    if (outcome == Outcome::kConverted) ++converted;
    else if (outcome == Outcome::kDamaged) ++damaged;
    else ++failed;
  }
};

int ParseOptions(const std::vector<std::string>& args, ConvertOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if ((a == "--to" || a == "-o" || a == "-j") && !has_value) {
      return UsageError("convert: " + a + " needs a value");
    }
    if (a == "--to") {
      options.to = LowerExtension("x." + args[++i]);
    } else if (a == "-o") {
      options.out_dir = args[++i];
    } else if (a == "-j") {
      const std::string& n = args[++i];
      if (n.empty() || n.size() > 4 || !std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c) != 0; }) || std::stoi(n) < 1) {
        return UsageError("convert: -j needs a positive number, not '" + n + "'");
      }
      options.workers = std::stoi(n);
    } else if (a == "-v" || a == "--verbose") {
      options.verbose = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("convert: unknown option '" + a + "'");
    } else {
      options.positional.push_back(a);
    }
  }
  return kExitOk;
}

// Inputs and outputs: "IN OUT", "IN... DIR" (an existing folder) or "IN... -o DIR".
int PlanJobs(ConvertOptions& options, std::vector<Job>& jobs) {
  std::vector<std::string>& names = options.positional;
  if (options.out_dir.empty()) {
    if (names.size() < 2) return UsageError("convert: needs an input and an output");
    std::error_code ec;
    if (names.size() > 2 || fs::is_directory(names.back(), ec)) {
      options.out_dir = names.back();
    } else {
      const std::string ext = options.to.empty() ? LowerExtension(names[1]) : options.to;
      jobs.push_back({names[0], names[1], ext});
      return kExitOk;
    }
    names.pop_back();
  }
  if (names.empty()) return UsageError("convert: no input given");
  std::set<std::string> outputs;
  for (const std::string& in : names) {
    const fs::path name = fs::path(in).filename();
    Job job{in, "", options.to.empty() ? LowerExtension(in) : options.to};
    job.output = (fs::path(options.out_dir) /
                  (options.to.empty() ? name : fs::path(name).replace_extension(options.to)))
                     .string();
    // Two inputs with one stem would silently overwrite each other's output.
    if (!outputs.insert(job.output).second) {
      return UsageError("convert: two inputs would both be written to " + job.output);
    }
    jobs.push_back(std::move(job));
  }
  return kExitOk;
}

Outcome ConvertOne(const Catalog& catalog, const Job& job, bool verbose, bool allow_damaged) {
  const auto start = std::chrono::steady_clock::now();
  ComPtr<IImageSaverFactory> writer = catalog.WriterFor(job.extension);
  if (!writer) {
    Error("cannot write " + job.output + ": no writer for '" + job.extension + "' (writers: " +
          catalog.WriterExtensions() + ")");
    return Outcome::kFailed;
  }
  ComPtr<ISourceFactory> reader = catalog.ReaderFor(LowerExtension(job.input));
  if (!reader) {
    Error("cannot read " + job.input + ": the plug-in has no reader");
    return Outcome::kFailed;
  }
  std::string error, damage;
  ComPtr<host::HostImage> image = ReadPicture(reader.Get(), job.input, error, damage);
  if (!image) {
    Error(error);
    return Outcome::kFailed;
  }
  if (!damage.empty() && !MayWriteDamaged(allow_damaged, job.input, damage, job.output)) {
    return Outcome::kDamaged;
  }
  ComPtr<IMetaDataSet> metadata;
  image->GetMetaData(metadata.Put());
  const std::vector<std::u16string> sent = EntryNames(metadata.Get());
  if (!WritePicture(writer.Get(), image.Get(), job.output, error)) {
    Error(error);
    return Outcome::kFailed;
  }
  ReportDroppedMetadata(catalog, writer.Get(), sent, job.output);
  if (verbose) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    char line[64];
    std::snprintf(line, sizeof line, " (%.2f s)", took.count());
    PrintLine(job.input + " -> " + job.output + line);
  }
  return Outcome::kConverted;
}

Tally ConvertSerially(Context& context, const std::vector<Job>& jobs, bool verbose) {
  const Catalog catalog(*context.plugin, context.manager.Get());
  Tally tally;
  for (const Job& job : jobs) tally.Count(ConvertOne(catalog, job, verbose, context.allow_damaged));
  return tally;
}

// A worker: its own copy of the plug-in and host, taking job numbers from the
// shared pipe until it is drained, so fast and slow files even out. It records each
// job's outcome in `outcomes`, memory shared with the parent.
void WorkerMain(const Context& context, const std::vector<Job>& jobs, int job_pipe, bool verbose,
                Outcome* outcomes) {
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
      if (index < jobs.size()) {
        outcomes[index] = ConvertOne(catalog, jobs[index], verbose, context.allow_damaged);
      }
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

Tally ConvertInWorkers(Context& context, const std::vector<Job>& jobs, int workers, bool verbose) {
  SharedOutcomes outcomes(jobs.size());
  int job_pipe[2];
  if (!outcomes.get() || ::pipe(job_pipe) != 0) return ConvertSerially(context, jobs, verbose);
  std::fflush(nullptr);  // nothing buffered may be written twice
  std::vector<pid_t> children;
  for (int w = 0; w < workers; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(job_pipe[1]);
      WorkerMain(context, jobs, job_pipe[0], verbose, outcomes.get());
      std::fflush(nullptr);
      ::_exit(kExitOk);
    }
    if (pid > 0) children.push_back(pid);
  }
  ::close(job_pipe[0]);
  // Workers that all died must not kill the parent with SIGPIPE.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  if (!children.empty()) {
    for (uint32_t i = 0; i < jobs.size(); ++i) {
      if (::write(job_pipe[1], &i, sizeof i) != sizeof i) break;
    }
  }
  ::close(job_pipe[1]);
  std::signal(SIGPIPE, previous);
  for (pid_t pid : children) {
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
  }
  Tally tally;
  for (size_t i = 0; i < jobs.size(); ++i) tally.Count(outcomes.get()[i]);
  return tally;
}

// Every output's folder, checked before any input is decoded: a missing or
// read-only folder is found at once, not after the whole batch was read.
bool CheckOutputs(const std::vector<Job>& jobs) {
  for (const Job& job : jobs) {
    std::string error;
    if (!CheckOutput(job.output, error)) return Error(error), false;
  }
  return true;
}

}  // namespace

int RunConvert(Context& context) {
  ConvertOptions options;
  if (int rc = ParseOptions(context.args, options); rc != kExitOk) return rc;
  std::vector<Job> jobs;
  if (int rc = PlanJobs(options, jobs); rc != kExitOk) return rc;
  if (!CheckOutputs(jobs)) return kExitFailure;

  const auto start = std::chrono::steady_clock::now();
  const int workers = std::min<int>(options.workers, static_cast<int>(jobs.size()));
  const Tally tally = workers > 1 ? ConvertInWorkers(context, jobs, workers, options.verbose)
                                  : ConvertSerially(context, jobs, options.verbose);
  if (jobs.size() > 1) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    char summary[160];
    std::snprintf(summary, sizeof summary, "picodex: converted %zu of %zu files in %.2f s",
                  tally.converted, jobs.size(), took.count());
    std::string line = summary;
    if (tally.failed > 0) line += " (" + std::to_string(tally.failed) + " failed)";
    if (tally.damaged > 0) line += " (" + std::to_string(tally.damaged) + " damaged, not written)";
    PrintLine(line);
  }
  if (tally.failed > 0) return kExitFailure;
  return tally.damaged > 0 ? kExitDamaged : kExitOk;
}

}  // namespace picodex::cli

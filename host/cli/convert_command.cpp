// `picodex convert`: reads pictures with the reader of their extension and writes
// them with the writer of the output's, one process or several.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "host/cli/cli.h"
#include "host/cli/metadata_report.h"
#include "host/cli/picture_io.h"
#include "platform/kit/parallel.h"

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

// Worker exit codes carry their failure count; 125 and up mean the worker itself
// could not run (and count as one failure each).
constexpr int kMaxReportedFailures = 124;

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

bool ConvertOne(const Catalog& catalog, const Job& job, bool verbose) {
  const auto start = std::chrono::steady_clock::now();
  ComPtr<IImageSaverFactory> writer = catalog.WriterFor(job.extension);
  if (!writer) {
    Error("cannot write " + job.output + ": no writer for '" + job.extension + "' (writers: " +
          catalog.WriterExtensions() + ")");
    return false;
  }
  ComPtr<ISourceFactory> reader = catalog.ReaderFor(LowerExtension(job.input));
  if (!reader) {
    Error("cannot read " + job.input + ": the plug-in has no reader");
    return false;
  }
  std::string error;
  ComPtr<host::HostImage> image = ReadPicture(reader.Get(), job.input, error);
  ComPtr<IMetaDataSet> metadata;
  if (image) image->GetMetaData(metadata.Put());
  const std::vector<std::u16string> sent = EntryNames(metadata.Get());
  if (!image || !WritePicture(writer.Get(), image.Get(), job.output, error)) {
    Error(error);
    return false;
  }
  ReportDroppedMetadata(catalog, writer.Get(), sent, job.output);
  if (verbose) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "%s -> %s (%.2f s)\n", job.input.c_str(), job.output.c_str(), took.count());
  }
  return true;
}

int ConvertSerially(Context& context, const std::vector<Job>& jobs, bool verbose) {
  const Catalog catalog(*context.plugin, context.manager.Get());
  int failures = 0;
  for (const Job& job : jobs) failures += ConvertOne(catalog, job, verbose) ? 0 : 1;
  return failures;
}

// Each of `workers` processes gets an equal share of the processors for the plug-in's
// threads (at least one), so that workers times threads stays within them; a thread
// count the user set in the environment is left as it is.
void ShareProcessorsAmongWorkers(int workers) {
  if (std::getenv(kit::kThreadLimitVariable) != nullptr || workers < 1) return;
  const unsigned share = std::max(1u, kit::ThreadLimit() / static_cast<unsigned>(workers));
  ::setenv(kit::kThreadLimitVariable, std::to_string(share).c_str(), 1);
}

// A worker: its own copy of the plug-in and host, taking job numbers from the
// shared pipe until it is drained, so fast and slow files even out.
int WorkerMain(const Context& context, const std::vector<Job>& jobs, int job_pipe, int workers,
               bool verbose) {
  ShareProcessorsAmongWorkers(workers);
  std::string error;
  auto plugin = host::PluginLibrary::Open(context.plugin->Path(), error);
  if (!plugin) {
    Error(error);
    return kMaxReportedFailures + 1;
  }
  auto manager = host::HostPluginManager::Create(context.language);
  int failures = 0;
  {
    const Catalog catalog(*plugin, manager.Get());
    uint32_t index = 0;
    while (::read(job_pipe, &index, sizeof index) == sizeof index) {
      if (index < jobs.size() && !ConvertOne(catalog, jobs[index], verbose)) ++failures;
    }
  }
  for (int32_t k = 0; k < plugin->Enumerator()->GetCount(); ++k) {
    ComPtr<IComponent> c;
    if (plugin->Enumerator()->GetComponent(k, c.Put())) c->Terminate(0);
  }
  return std::min(failures, kMaxReportedFailures);
}

int FailuresOf(int wait_status) {
  if (!WIFEXITED(wait_status)) return 1;  // a worker that crashed lost at least its file
  const int code = WEXITSTATUS(wait_status);
  return code > kMaxReportedFailures ? 1 : code;
}

int ConvertInWorkers(Context& context, const std::vector<Job>& jobs, int workers, bool verbose) {
  int job_pipe[2];
  if (::pipe(job_pipe) != 0) return ConvertSerially(context, jobs, verbose);
  std::fflush(nullptr);  // nothing buffered may be written twice
  std::vector<pid_t> children;
  for (int w = 0; w < workers; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(job_pipe[1]);
      const int rc = WorkerMain(context, jobs, job_pipe[0], workers, verbose);
      std::fflush(nullptr);
      ::_exit(rc);
    }
    if (pid > 0) children.push_back(pid);
  }
  ::close(job_pipe[0]);
  // Workers that all died must not kill the parent with SIGPIPE.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  size_t queued = 0;
  if (!children.empty()) {
    for (uint32_t i = 0; i < jobs.size(); ++i, ++queued) {
      if (::write(job_pipe[1], &i, sizeof i) != sizeof i) break;
    }
  }
  ::close(job_pipe[1]);
  std::signal(SIGPIPE, previous);
  int failures = static_cast<int>(jobs.size() - queued);  // never handed to a worker
  for (pid_t pid : children) {
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    failures += FailuresOf(wait_status);
  }
  return std::min(failures, static_cast<int>(jobs.size()));
}

}  // namespace

int RunConvert(Context& context) {
  ConvertOptions options;
  if (int rc = ParseOptions(context.args, options); rc != kExitOk) return rc;
  std::vector<Job> jobs;
  if (int rc = PlanJobs(options, jobs); rc != kExitOk) return rc;

  const auto start = std::chrono::steady_clock::now();
  const int workers = std::min<int>(options.workers, static_cast<int>(jobs.size()));
  const int failures = workers > 1 ? ConvertInWorkers(context, jobs, workers, options.verbose)
                                   : ConvertSerially(context, jobs, options.verbose);
  if (jobs.size() > 1) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "picodex: converted %zu of %zu files in %.2f s", jobs.size() - failures,
                 jobs.size(), took.count());
    if (failures > 0) std::fprintf(stderr, " (%d failed)", failures);
    std::fputc('\n', stderr);
  }
  return failures == 0 ? kExitOk : kExitFailure;
}

}  // namespace picodex::cli

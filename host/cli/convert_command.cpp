// `picodex convert`: reads pictures with the reader of their extension and writes
// them with the writer of the output's, one process or several.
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
#include "host/cli/convert_workers.h"
#include "host/cli/metadata_report.h"
#include "host/cli/picture_io.h"
#include "host/cli/run_progress.h"
#include "host/cli/standard_streams.h"
#include "host/cli/writer_options.h"
#include "platform/kit/parallel.h"

namespace picodex::cli {
namespace {

namespace fs = std::filesystem;

// Filled by ParseOptions, then altered by PlanJobs, which may move the last positional argument
// into out_dir.
struct ConvertOptions {
  std::string to;       // --to EXT: the writer for every output
  std::string out_dir;  // -o DIR
  int workers = 1;      // -j N
  bool verbose = false;
  std::vector<std::string> positional;
  std::vector<std::string> settings;  // --set NAME=VALUE, for this run
};

// One picture to convert. The extension is kept apart from the output name because --to can choose
// a writer that the name does not suggest, and "-" has no extension at all.
struct Job {
  std::string input, output, extension;  // extension: chooses the writer
};


// Anything that is neither converted nor damaged counts as failed, which includes jobs a worker
// left pending.
struct Tally {
  size_t converted = 0, failed = 0, damaged = 0;
  void Count(Outcome outcome) {
    if (outcome == Outcome::kConverted) ++converted;
    else if (outcome == Outcome::kDamaged) ++damaged;
    else ++failed;
  }
};

// Options and operands may be mixed in any order until "--". A repeated --to, -o or -j replaces
// the earlier value, while --set adds up in the order given.
int ParseOptions(const std::vector<std::string>& args, ConvertOptions& options) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_ended || !IsOption(a)) {
      options.positional.push_back(a);
      continue;
    }
    const bool has_value = i + 1 < args.size();
    // Checked once here so that the ++i in the branches below cannot run past the end of args.
    if ((a == "--to" || a == "-o" || a == "-j" || a == "--set") && !has_value) {
      return UsageError("convert: " + a + " needs a value");
    }
    if (a == "--") {
      options_ended = true;
    } else if (a == "--set") {
      options.settings.push_back(args[++i]);
    } else if (a == "--to") {
      // The prefix turns the value into a file name, so it goes through the same function as real
      // output names: JPG is passed as x.JPG.
      options.to = LowerExtension("x." + args[++i]);
    } else if (a == "-o") {
      options.out_dir = args[++i];
    } else if (a == "-j") {
      const std::string& n = args[++i];
      // At most four digits and nothing else reach std::stoi, so it can neither throw nor
      // overflow; the largest value is 9999, and 0 is refused by the last test.
      if (n.empty() || n.size() > 4 || !std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c) != 0; }) || std::stoi(n) < 1) {
        return UsageError("convert: -j needs a positive number, not '" + n + "'");
      }
      options.workers = std::stoi(n);
    } else {
      return UsageError("convert: unknown option '" + a + "' (picodex convert --help lists them)");
    }
  }
  return kExitOk;
}

// Inputs and outputs: "IN OUT", "IN... DIR" (an existing folder) or "IN... -o DIR".
int PlanJobs(ConvertOptions& options, std::vector<Job>& jobs) {
  // A reference, so the pop_back below also removes the folder from options.positional.
  std::vector<std::string>& names = options.positional;
  if (options.out_dir.empty()) {
    if (names.size() < 2) return UsageError("convert: needs an input and an output");
    std::error_code ec;
    // With more than two names the last is taken as the folder whether or not it exists; with two,
    // only if it is an existing folder. The error_code form makes a failed lookup count as "not a
    // folder" instead of throwing.
    if (names.size() > 2 || (names.back() != kStandardStream && fs::is_directory(names.back(), ec))) {
      options.out_dir = names.back();
    } else {
      if (names[1] == kStandardStream && options.to.empty()) {
        return UsageError("convert: writing to standard output needs --to EXT");
      }
      const std::string ext = options.to.empty() ? LowerExtension(names[1]) : options.to;
      jobs.push_back({names[0], names[1], ext});
      return kExitOk;
    }
    names.pop_back();
  }
  // Only reachable with -o, since the branch above leaves at least one input behind.
  if (names.empty()) return UsageError("convert: no input given");
  if (options.out_dir == kStandardStream || std::find(names.begin(), names.end(), kStandardStream) != names.end()) {
    return UsageError("convert: standard input and output take one picture (convert - OUT, or IN - --to EXT)");
  }
  // Holds the output paths planned so far: a.png and a.bmp with --to jpg and -o out both give
  // out/a.jpg, and the second insert fails.
  std::set<std::string> outputs;
  for (const std::string& in : names) {
    const fs::path name = fs::path(in).filename();
    // Without --to the picture keeps its own name and format: pics/a.png with -o out becomes
    // out/a.png, and with --to jpg it becomes out/a.jpg.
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

// Converts one job and prints its own errors, so callers only count the outcome. It runs both in
// this process and inside forked workers; stages is null unless the run has a single job.
Outcome ConvertOne(const Catalog& catalog, const Job& job, bool verbose, bool allow_damaged,
                   RunProgress* stages = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  // The writer is looked up before the input is touched, so an unsupported output format fails
  // without decoding anything.
  ComPtr<IImageSaverFactory> writer = catalog.WriterFor(job.extension);
  if (!writer) {
    Error("cannot write " + job.output + ": no writer for '" + job.extension + "' (writers: " +
          catalog.WriterExtensions() + ")");
    return Outcome::kFailed;
  }
  StdinSpool spool;
  std::string input, error;
  if (!ResolveInput(job.input, spool, input, error)) {
    Error(error);
    return Outcome::kFailed;
  }
  // Standard input has no name to take an extension from, so the catalog is asked with an empty
  // one.
  ComPtr<ISourceFactory> reader = catalog.ReaderFor(job.input == kStandardStream ? "" : LowerExtension(input));
  if (!reader) {
    Error("cannot read " + job.input + ": the plug-in has no reader");
    return Outcome::kFailed;
  }
  std::string damage;
  if (stages) stages->Step(0, "Reading " + job.input);
  ComPtr<host::HostImage> image = ReadPicture(reader.Get(), input, error, damage);
  if (!image) {
    Error(spool.ForUser(error));
    return Outcome::kFailed;
  }
  // Here a picture was decoded but damage was reported. A refusal is counted apart from a failure
  // because it leads to a different exit code.
  if (!damage.empty() && !MayWriteDamaged(allow_damaged, job.input, damage, job.output)) {
    return Outcome::kDamaged;
  }
  ComPtr<IMetaDataSet> metadata;
  image->GetMetaData(metadata.Put());
  // The entry names are noted before saving, to be compared afterwards with what the written file
  // holds.
  const std::vector<std::u16string> sent = EntryNames(metadata.Get());
  if (stages) stages->Step(1, "Writing " + job.output);
  if (!SavePicture(writer.Get(), image.Get(), job.output, job.extension, error)) {
    Error(spool.ForUser(error));
    return Outcome::kFailed;
  }
  // Standard output cannot be read back to compare.
  if (job.output != kStandardStream) ReportDroppedMetadata(catalog, writer.Get(), sent, job.output);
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
  // A single job shows its reading and writing as two steps; a batch shows one step per file
  // instead.
  if (jobs.size() == 1) {
    RunProgress stages(context.quiet, 2);
    tally.Count(ConvertOne(catalog, jobs[0], verbose, context.allow_damaged, &stages));
    return tally;
  }
  RunProgress files(context.quiet, static_cast<int32_t>(jobs.size()));
  for (size_t i = 0; i < jobs.size(); ++i) {
    // The step is the number of files already done, so it starts at 0, while the text counts from
    // 1.
    files.Step(static_cast<int32_t>(i), "Converting " + std::to_string(i + 1) + " of " + std::to_string(jobs.size()));
    tally.Count(ConvertOne(catalog, jobs[i], verbose, context.allow_damaged));
  }
  return tally;
}

// In worker processes where the platform has them; otherwise one after the other.
Tally ConvertInWorkers(Context& context, const std::vector<Job>& jobs, int workers, bool verbose) {
  const std::optional<std::vector<Outcome>> outcomes = RunInWorkers(
      context, jobs.size(), workers, [&](const Catalog& catalog, size_t index) {
        return ConvertOne(catalog, jobs[index], verbose, context.allow_damaged);
      });
  // No result means the workers could not be set up. In the forking form that is decided before
  // the first fork, so no job is converted twice by the serial run.
  if (!outcomes) return ConvertSerially(context, jobs, verbose);
  Tally tally;
  for (Outcome outcome : *outcomes) tally.Count(outcome);
  return tally;
}

// Every output's folder, checked before any input is decoded: a missing or
// read-only folder is found at once, not after the whole batch was read.
bool CheckOutputs(const std::vector<Job>& jobs) {
  for (const Job& job : jobs) {
    std::string error;
    // The comma expression prints the message and then returns false, so the first bad folder ends
    // the check.
    if (!CheckOutput(job.output, error)) return Error(error), false;
  }
  return true;
}

// --set NAME=VALUE (or WRITER.NAME=VALUE) for the writers this run uses.
int ParseChoices(const ConvertOptions& options, const std::vector<Job>& jobs, std::vector<WriterChoice>& choices) {
  // A set, so that many jobs with one writer apply each choice to it once. Extensions that map to
  // no writer name are left out.
  std::set<std::string_view> run_writers;
  for (const Job& job : jobs) {
    if (std::string_view w = WriterOfExtension(job.extension); !w.empty()) run_writers.insert(w);
  }
  for (const std::string& assignment : options.settings) {
    const size_t dot = assignment.find('.'), eq = assignment.find('=');
    std::string error;
    // A dot counts as a writer prefix only before the equals sign: in jpeg.x=80 the dot is at 4
    // and the sign at 6, while in x=1.5 the dot belongs to the value. Without an equals sign eq is
    // npos, so any dot counts.
    if (dot != std::string::npos && dot < eq) {
      WriterChoice choice;
      if (!ParseWriterChoice(assignment.substr(0, dot), assignment.substr(dot + 1), choice, error)) {
        return UsageError("convert: " + error);
      }
      // A choice with a prefix is accepted even if no job of this run uses that writer.
      choices.push_back(choice);
      continue;
    }
    const std::string name = assignment.substr(0, eq);
    bool used = false;
    for (std::string_view writer : run_writers) {
      WriterChoice choice;
      // A substring test, so it can also match part of a longer name; ParseWriterChoice makes the
      // real decision.
      if (OptionNames(writer).find(name) == std::string::npos) continue;
      if (!ParseWriterChoice(writer, assignment, choice, error)) {
        // A failed parse that still set the option means the name was right and the value wrong,
        // which is the user's error.
        if (choice.option) return UsageError("convert: " + error);
        continue;  // another writer's option of a similar name
      }
      // There is no break: a name shared by several writers of the run is set for each of them.
      choices.push_back(choice);
      used = true;
    }
    if (!used) {
      std::string known;
      for (std::string_view writer : run_writers) {
        known += (known.empty() ? "" : "; ") + std::string(writer) + ": " + OptionNames(writer);
      }
      return UsageError("convert: no writer of this run has the option '" + name + "'" +
                        (known.empty() ? std::string(" (its writers have no options)") : " (" + known + ")"));
    }
  }
  return kExitOk;
}

}  // namespace

// Everything that can be refused from the command line and the output folders is checked before
// settings are applied or a picture is read.
int RunConvert(Context& context) {
  ConvertOptions options;
  options.verbose = context.verbose;
  if (int rc = ParseOptions(context.args, options); rc != kExitOk) return rc;
  std::vector<Job> jobs;
  if (int rc = PlanJobs(options, jobs); rc != kExitOk) return rc;
  std::vector<WriterChoice> choices;
  if (int rc = ParseChoices(options, jobs, choices); rc != kExitOk) return rc;
  if (!CheckOutputs(jobs)) return kExitFailure;
  // Declared at function level so it lives through the whole conversion, and applied before any
  // worker is forked.
  RunScopedSettings run_settings;
  if (std::string error; !run_settings.Apply(choices, error)) return Error(error);

  const auto start = std::chrono::steady_clock::now();
  // No more workers than jobs: -j 8 with 3 files starts 3, and with one file gives 1, which takes
  // the serial path.
  const int workers = std::min<int>(options.workers, static_cast<int>(jobs.size()));
  const Tally tally = workers > 1 ? ConvertInWorkers(context, jobs, workers, options.verbose)
                                  : ConvertSerially(context, jobs, options.verbose);
  if (jobs.size() > 1 && !context.quiet) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    char summary[160];
    std::snprintf(summary, sizeof summary, "picodex: converted %zu of %zu files in %.2f s",
                  tally.converted, jobs.size(), took.count());
    std::string line = summary;
    if (tally.failed > 0) line += " (" + std::to_string(tally.failed) + " failed)";
    if (tally.damaged > 0) line += " (" + std::to_string(tally.damaged) + " damaged, not written)";
    PrintLine(line);
  }
  // Failure outranks damage: a batch with both returns kExitFailure, and kExitDamaged means damage
  // was the only trouble.
  if (tally.failed > 0) return kExitFailure;
  return tally.damaged > 0 ? kExitDamaged : kExitOk;
}

}  // namespace picodex::cli

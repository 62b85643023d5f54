// `picodex filter`: runs one of the plug-in's filters on a picture, showing its
// progress on the terminal, and writes the result.
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/cli.h"
#include "host/cli/picture_io.h"
#include "host/cli/standard_streams.h"
#include "host/progress.h"
#include "picodex/guids.h"

namespace picodex::cli {
namespace {

// Turns a command line into one filtered picture: arguments are parsed, the filter and writer are
// looked up, the input is read, filtered and saved. The lookups that can fail on the arguments
// alone come before the input is resolved, so a wrong filter name or extension costs no decoding.
// RunFilter holds the source picture and the result; its helpers map a name to a class id and run
// the plug-in's filter. Wrong usage and failed work are reported through separate calls,
// UsageError and Error.
struct FilterName {
  const char* name;
  Guid clsid;
};
// Names are compared exactly, so "Edges" is not found. The message for an unknown filter in
// RunFilter repeats this list by hand and must change along with it.
constexpr FilterName kFilters[] = {
    {"edges", CLSID_CEdgeFactory},
    {"emboss", CLSID_CEmbossFactory},
    {"grayscale", CLSID_CGrayScaleFactory},
};

const FilterName* FindFilter(const std::string& name) {
  for (const FilterName& f : kFilters) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// Runs the filter over `source`; the new image, or null after printing why.
ComPtr<IImage> RunFilterOn(IFilterFactory* factory, IImage* source, const std::string& input, bool quiet) {
  ComPtr<IFilter> filter;
  ComPtr<IStatus> status;
  // Both the return value and the pointer are tested, so a call that claims success without giving
  // a filter is still reported as a failure. The same holds for Apply below.
  if (!factory->CreateFilter(source, filter.Put(), status.Put()) || !filter) {
    Error("cannot filter " + input + ": " + DescribeStatus(status.Get()));
    return {};
  }
  host::TerminalProgress progress(quiet ? nullptr : stderr);
  ComPtr<IImage> result;
  if (!filter->Apply(nullptr, result.Put(), &progress, status.Put()) || !result) {
    Error("cannot filter " + input + ": " + DescribeStatus(status.Get()));
    return {};
  }
  return result;
}

}  // namespace

int RunFilter(Context& context) {
  std::vector<std::string> positional;
  std::string to;
  // Set by "--": whatever follows is positional even if it looks like an option, as in "edges --
  // -in.png out.png".
  bool options_ended = false;
  for (size_t i = 0; i < context.args.size(); ++i) {
    const std::string& a = context.args[i];
    if (options_ended || !IsOption(a)) {
      positional.push_back(a);
    } else if (a == "--") {
      options_ended = true;
    } else if (a == "--to") {
      if (i + 1 >= context.args.size()) return UsageError("filter: --to needs a value");
      // The "x." makes the value look like a file name, so "PNG" goes through LowerExtension as
      // "x.PNG", just as an output path would. Advancing `i` here keeps the value from being taken
      // as a positional argument.
      to = LowerExtension("x." + context.args[++i]);
    } else {
      return UsageError("filter: unknown option '" + a + "' (picodex filter --help lists them)");
    }
  }
  if (positional.size() != 3) return UsageError("filter: needs a filter name, an input and an output");
  const FilterName* which = FindFilter(positional[0]);
  if (!which) return UsageError("filter: unknown filter '" + positional[0] + "' (grayscale, emboss, edges)");
  const std::string& input = positional[1];
  const std::string& output = positional[2];
  // Standard output has no file name to take the format from.
  if (output == kStandardStream && to.empty()) return UsageError("filter: writing to standard output needs --to EXT");

  const Catalog catalog(*context.plugin, context.manager.Get());
  ComPtr<IFilterFactory> factory = catalog.FilterWithId(which->clsid);
  if (!factory) return Error("the plug-in has no " + positional[0] + " filter");
  // --to wins over the output's own extension, so a file may be written in a format its name does
  // not tell.
  const std::string extension = to.empty() ? LowerExtension(output) : to;
  ComPtr<IImageSaverFactory> writer = catalog.WriterFor(extension);
  if (!writer) {
    return Error("cannot write " + output + ": no writer for '" + extension + "' (writers: " +
                 catalog.WriterExtensions() + ")");
  }
  StdinSpool spool;
  std::string error, input_file;
  if (!ResolveInput(input, spool, input_file, error)) return Error(error);
  // Standard input has no extension to choose a reader by, so an empty one is passed.
  ComPtr<ISourceFactory> reader = catalog.ReaderFor(input == kStandardStream ? "" : LowerExtension(input));
  if (!reader) return Error("cannot read " + input + ": the plug-in has no reader");

  ComPtr<host::HostImage> source = ReadPicture(reader.Get(), input_file, error);
  if (!source) return Error(spool.ForUser(error));
  ComPtr<IImage> result = RunFilterOn(factory.Get(), source.Get(), input, context.quiet);
  if (!result) return kExitFailure;
  // The picture read is done with: letting it go before the write keeps one whole
  // picture fewer in memory at the peak.
  source.Reset();
  if (!SavePicture(writer.Get(), result.Get(), output, extension, error)) return Error(error);
  return kExitOk;
}

}  // namespace picodex::cli

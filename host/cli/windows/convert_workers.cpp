// `convert -j N`: Windows form. The plug-in keeps process-wide state without locks,
// so its copy cannot be shared by threads, and Windows has no fork to give each
// worker its own: the batch is converted in this process, one file after the
// other, with the same output and exit status as with workers.
#include "host/cli/convert_workers.h"

namespace picodex::cli {

std::optional<std::vector<Outcome>> RunInWorkers(const Context&, size_t, int, const ConvertJob&) {
  return std::nullopt;
}

}  // namespace picodex::cli

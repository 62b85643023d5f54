// `convert -j N`: a batch spread over worker processes, each with its own copy of
// the plug-in and host (the plug-in expects one thread). One form per platform.
#ifndef PICODEX_HOST_CLI_CONVERT_WORKERS_H_
#define PICODEX_HOST_CLI_CONVERT_WORKERS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "host/cli/cli.h"
#include "host/cli/picture_io.h"

namespace picodex::cli {

// What became of one job. kPending: never done (a worker that died took it along).
enum class Outcome : uint8_t { kPending, kConverted, kFailed, kDamaged };

// Converts job `index` with a worker's own catalog.
using ConvertJob = std::function<Outcome(const Catalog& catalog, size_t index)>;

// Runs jobs 0..count-1 in `workers` processes, showing their progress, and gives
// each job's outcome (kPending where a worker never finished it). nullopt when no
// workers can be had here: the caller then converts the jobs itself.
std::optional<std::vector<Outcome>> RunInWorkers(const Context& context, size_t count, int workers,
                                                 const ConvertJob& convert);

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_CONVERT_WORKERS_H_

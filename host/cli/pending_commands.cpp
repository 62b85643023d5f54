// Commands whose work is not written yet.
#include "host/cli/cli.h"

namespace picodex::cli {
namespace {
int NotYet(const char* name) { return Error(std::string(name) + ": not available in this build"); }
}  // namespace

int RunInfo(Context&) { return NotYet("info"); }
int RunOrient(Context&) { return NotYet("orient"); }
int RunRotate(Context&) { return NotYet("rotate"); }

}  // namespace picodex::cli

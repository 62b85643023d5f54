// The program's body, called by the platform's entry point once the arguments are
// UTF-8 and the standard streams are ready.
#ifndef PICODEX_HOST_CLI_PROGRAM_H_
#define PICODEX_HOST_CLI_PROGRAM_H_

namespace picodex::cli {

// Runs the command line; the exit status.
int RunProgram(int argc, char** argv);

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_PROGRAM_H_

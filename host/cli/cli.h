// The `picodex` command: shared context and the command table.
#ifndef PICODEX_HOST_CLI_CLI_H_
#define PICODEX_HOST_CLI_CLI_H_

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_loader.h"
#include "host/plugin_manager.h"
#include "picodex/com_ptr.h"

namespace picodex::cli {

// What every command gets: the loaded plug-in, the host's plug-in manager (with the
// host's language) and the arguments after the command name.
struct Context {
  host::PluginLibrary* plugin = nullptr;
  ComPtr<host::HostPluginManager> manager;
  LANGID language = 0x0409;
  bool quiet = false;    // -q: no progress, no summaries; errors still
  bool verbose = false;  // -v: a line per file done
  // The arguments after the command name, global options taken out; a "--" among
  // them is kept, for the command to end its options there.
  std::vector<std::string> args;
  // Components found by index, each queried and initialised on first use.
  ComPtr<IComponent> Component(int32_t index);
};

// Exit codes, as Linux tools use them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Prints "picodex: <message>" to stderr and returns kExitFailure.
int Error(const std::string& message);
// Prints a usage error and a pointer to --help; returns kExitUsage.
int UsageError(const std::string& message);

struct Command {
  const char* name;
  const char* usage;    // arguments, for --help
  const char* summary;  // one line, for --help
  const char* options;  // "picodex COMMAND --help": every option, one per line
  int (*run)(Context& context);
};

// Positional arguments and options of a command line: everything after "--" is
// positional, and "-" alone names standard input or output.
bool IsOption(const std::string& arg);

// Every command, one function each (each in its own file).
int RunComponents(Context& context);
int RunConvert(Context& context);
int RunFilter(Context& context);
int RunInfo(Context& context);
int RunOrient(Context& context);
int RunRotate(Context& context);
int RunConfigure(Context& context);
// True when the plug-in's dialogs are on a display (the X11 back end) rather
// than headless: its message boxes then appear there too.
bool DialogsOnDisplay();
int RunSettings(Context& context);

const std::vector<Command>& Commands();

// Status objects in words: "decoding failed (error 3, PicodexSourceFactory line 131)".
std::string DescribeStatus(IStatus* status);

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_CLI_H_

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
  // --allow-damaged: a picture read from a damaged file (cut short, corrupt data)
  // may be used; without it such a file is reported and not written anywhere.
  bool allow_damaged = false;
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
// Every file was read, but some only in part (damaged) and were therefore not used.
inline constexpr int kExitDamaged = 3;

// Writes `line` and a newline to stderr in one write, so that lines of parallel
// workers never mix inside a line.
void PrintLine(const std::string& line);
// Prints "picodex: <message>" to stderr and returns kExitFailure.
int Error(const std::string& message);
// Prints "picodex: warning: <message>" to stderr.
void Warn(const std::string& message);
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

// A status object in words, the cause a user can act on first and the plug-in's
// status after it: "No space left on device (error 11, PngTargetItem line 147)",
// "not a picture picodex can read (format not recognised, error 3,
// PicodexSourceFactory line 131)", "out of memory (error 3, ...)".
std::string DescribeStatus(IStatus* status);

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_CLI_H_

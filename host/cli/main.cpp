// picodex: a command-line host for the picodex plug-in.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "host/cli/cli.h"
#include "host/cli/program.h"
#include "host/language.h"
#include "picodex/guids.h"
#include "platform/win/unicode.h"

namespace picodex::cli {
namespace {

constexpr const char* kVersion = PICODEX_VERSION;

constexpr const char* kGlobalOptions =
    "  --lang LANG        the host's language: a LANGID (0x0407), a code (DEU) or a\n"
    "                     locale (de_DE); default from LC_ALL/LC_MESSAGES/LANG.\n"
    "                     --lang list (or --list-languages) shows the languages\n"
    "  --plugin PATH      the plug-in library (default: $PICODEX_PLUGIN, else\n"
    "                     picodex.so beside this program, else ../lib/picodex/)\n"
    "  --allow-damaged    use what can be read of a damaged picture (cut short,\n"
    "                     corrupt data) instead of refusing it; a file is never\n"
    "                     replaced by a damaged reading of itself\n"
    "  -q, --quiet        no progress and no summaries (errors are still told)\n"
    "  -v, --verbose      a line for every file done\n"
    "  -h, --help         show help (after a command: that command's options)\n"
    "  --version          show the version\n"
    "  --                 end of options: what follows is a file name, even '-x.jpg'\n";

void PrintHelp(std::ostream& out) {
  out << "Usage: picodex [OPTIONS] COMMAND [ARGS...]\n"
         "Reads, writes, filters and describes pictures through the picodex plug-in.\n"
         "Options may come before or after the command; '-' names standard input or output.\n\n"
         "Commands:\n";
  for (const Command& c : Commands()) {
    std::string head = std::string(c.name) + " " + c.usage;
    // Short heads are padded so that the summaries line up at one column; a longer head is kept
    // whole and pushes its summary right.
    if (head.size() < 34) head.resize(34, ' ');
    out << "  " << head << " " << c.summary << "\n";
  }
  out << "\nOptions:\n" << kGlobalOptions
      << "\n'picodex COMMAND --help' shows a command's options. Exit status: 0 success,\n"
         "1 a file failed, 2 usage error, 3 a damaged input refused, 130 interrupted.\n";
}

void PrintCommandHelp(std::ostream& out, const Command& c) {
  out << "Usage: picodex " << c.name << " " << c.usage << "\n"
      << c.summary << "\n\nOptions:\n"
      << c.options << "\nGlobal options:\n"
      << kGlobalOptions;
}

// The languages the plug-in speaks: English and the dictionary's translations.
struct SpokenLanguage {
  const char* code;
  LANGID id;
  const char* locale;
  const char* name;
};
constexpr SpokenLanguage kSpokenLanguages[] = {
    {"CHS", 0x0804, "zh_CN", "Chinese (Simplified)"}, {"CHT", 0x0404, "zh_TW", "Chinese (Traditional)"},
    {"CSY", 0x0405, "cs", "Czech"},                   {"DAN", 0x0406, "da", "Danish"},
    {"DEU", 0x0407, "de", "German"},                  {"ELL", 0x0408, "el", "Greek"},
    {"ENU", 0x0409, "en", "English"},                 {"ESL", 0x340A, "es_CL", "Spanish (Latin America)"},
    {"ESP", 0x040A, "es", "Spanish"},                 {"FIN", 0x040B, "fi", "Finnish"},
    {"FRA", 0x040C, "fr", "French"},                  {"HUN", 0x040E, "hu", "Hungarian"},
    {"ITA", 0x0410, "it", "Italian"},                 {"JPN", 0x0411, "ja", "Japanese"},
    {"KOR", 0x0412, "ko", "Korean"},                  {"NLD", 0x0413, "nl", "Dutch"},
    {"NOR", 0x0414, "nb", "Norwegian"},               {"PLK", 0x0415, "pl", "Polish"},
    {"PTB", 0x0416, "pt_BR", "Portuguese (Brazil)"},  {"PTG", 0x0816, "pt_PT", "Portuguese (Portugal)"},
    {"RUS", 0x0419, "ru", "Russian"},                 {"SVE", 0x041D, "sv", "Swedish"},
    {"THA", 0x041E, "th", "Thai"},                    {"TRK", 0x041F, "tr", "Turkish"},
};

void PrintLanguages(std::ostream& out, LANGID current) {
  // The longest row takes 55 characters, so 96 leaves room; snprintf would cut a longer one and
  // lose its newline.
  char line[96];
  for (const SpokenLanguage& l : kSpokenLanguages) {
    std::snprintf(line, sizeof line, "%s  0x%04X  %-6s %s%s\n", l.code, unsigned(l.id), l.locale, l.name,
                  l.id == current ? "  (current)" : "");
    out << line;
  }
}

struct CommandLine {
  std::string plugin_path;
  std::string lang_arg;
  bool help = false, version = false, list_languages = false, quiet = false, verbose = false;
  bool allow_damaged = false;
  const Command* command = nullptr;
  std::vector<std::string> args;
};

// The match is exact, case included. The pointer is kept in CommandLine after this returns, so
// Commands() must hand out storage that lasts.
const Command* FindCommand(const std::string& name) {
  for (const Command& c : Commands()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Global options are taken wherever they stand, up to a "--"; the first other word
// is the command, the rest its arguments. Returns an exit code, or -1 to go on.
int ParseCommandLine(int argc, char** argv, CommandLine& line) {
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!options_ended) {
      const bool takes_value = a == "--lang" || a == "--plugin";
      // Checked here so that argv[++i] below stays within the arguments. The next word is taken as
      // the value whatever it looks like, even "--".
      if (takes_value && i + 1 >= argc) return UsageError(a + " needs a value");
      if (a == "--") {
        options_ended = true;
        // Before the command the mark is dropped; after it the command gets it too, so that its
        // own parsing can tell file names from options: "-- -x.jpg" arrives as both words.
        if (line.command) line.args.push_back(a);
        continue;
      }
      if (a == "-h" || a == "--help") {
        line.help = true;
      } else if (a == "--version") {
        line.version = true;
      } else if (a == "-q" || a == "--quiet") {
        line.quiet = true;
      } else if (a == "-v" || a == "--verbose") {
        line.verbose = true;
      } else if (a == "--allow-damaged") {
        line.allow_damaged = true;
      } else if (a == "--list-languages") {
        line.list_languages = true;
      } else if (takes_value || a.rfind("--lang=", 0) == 0 || a.rfind("--plugin=", 0) == 0) {
        const bool is_lang = a.rfind("--lang", 0) == 0;
        // The first '=' splits the word, so --plugin=a=b gives the path a=b.
        const std::string value = takes_value ? argv[++i] : a.substr(a.find('=') + 1);
        (is_lang ? line.lang_arg : line.plugin_path) = value;
      } else if (!line.command && IsOption(a)) {
        // Only before the command is an unknown option refused here; one that follows it goes to
        // args for the command to judge.
        return UsageError("unknown option '" + a + "'");
      } else if (!line.command) {
        line.command = FindCommand(a);
        if (!line.command) return UsageError("unknown command '" + a + "'");
      } else {
        line.args.push_back(a);
      }
      continue;
    }
    // The "--" may come before the command, so the command can still be found here.
    if (!line.command) {
      line.command = FindCommand(a);
      if (!line.command) return UsageError("unknown command '" + a + "'");
    } else {
      line.args.push_back(a);
    }
  }
  // Covers --lang list and --lang=list alike. lang_arg keeps the word, which is why RunProgram
  // does not parse it when listing.
  if (line.lang_arg == "list") line.list_languages = true;
  return -1;
}

}  // namespace

// The line and its newline are handed over in one write, so output from elsewhere is less likely
// to land inside it. A short write goes on from where it stopped, an interrupted one is repeated,
// and on any other error the rest is dropped, there being nowhere to report it.
void PrintLine(const std::string& line) {
  const std::string whole = line + "\n";
  // What was sent through the stream earlier has to come out first, since write goes around its
  // buffer.
  std::cerr.flush();
  size_t done = 0;
  while (done < whole.size()) {
    const ssize_t n = ::write(STDERR_FILENO, whole.data() + done, whole.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Returns the failure status so that a caller can print and leave in one statement, as RunProgram
// does. The carriage return and erase sequence go only to a terminal; redirected output gets plain
// text.
int Error(const std::string& message) {
  // On a terminal a progress bar may hold the line: the message starts on a clean one.
  if (::isatty(STDERR_FILENO)) PrintLine("\r\033[K" "picodex: " + message);
  else PrintLine("picodex: " + message);
  return kExitFailure;
}

void Warn(const std::string& message) { PrintLine("picodex: warning: " + message); }

int UsageError(const std::string& message) {
  PrintLine("picodex: " + message + "\nTry 'picodex --help' for more information.");
  return kExitUsage;
}

// Gives an empty pointer without a plug-in or for an index the enumerator refuses. Each call
// initializes the component with the host's manager again; RunProgram terminates the components
// once the command is done.
ComPtr<IComponent> Context::Component(int32_t index) {
  ComPtr<IComponent> component;
  if (!plugin || !plugin->Enumerator()->GetComponent(index, component.Put())) return {};
  component->Initialize(manager.Get(), 0);
  return component;
}

// What each plug-in error code means to a user when the status names no system
// error: the words, and a detail that goes into the parentheses before the code.
struct StatusWords {
  int32_t code;
  const char* words;
  const char* detail;
};
constexpr StatusWords kStatusWords[] = {
    {3, "not a picture picodex can read", "format not recognised"},
    {5, "a required argument was missing", nullptr},
    // This host's images fail to be created only when their memory is not there.
    {6, "out of memory", "the host image could not be created"},
    {11, "the picture could not be encoded", nullptr},
};
// DescribeStatus searches the table by halves, so a row added out of order must not compile.
static_assert(std::ranges::is_sorted(kStatusWords, {}, &StatusWords::code));

// The table gives the words, a system error replaces them, and source position and message follow
// if present. Code 3 alone gives "not a picture picodex can read (format not recognised, error
// 3)"; with ENOMEM it becomes "out of memory (error 3)".
std::string DescribeStatus(IStatus* status) {
  if (!status) return "failed (no status)";
  const int32_t code = status->GetPluginError();
  const int32_t system_error = status->GetSystemError();
  std::string words = "failed";
  const char* detail = nullptr;
  const auto row = std::ranges::lower_bound(kStatusWords, code, {}, &StatusWords::code);
  // lower_bound gives the first row not below the code: 4 lands on the row for 5, and 12 on the
  // end, so both tests are needed.
  if (row != std::end(kStatusWords) && row->code == code) {
    words = row->words;
    detail = row->detail;
  }
  // The platform's error number is the cause a user can act on.
  if (system_error != 0) {
    words = system_error == ENOMEM ? "out of memory" : std::strerror(system_error);
    // The detail explains the table's words and would not fit the system's.
    detail = nullptr;
  }
  std::string text = words + " (" + (detail ? std::string(detail) + ", " : "") + "error " +
                     std::to_string(code);
  ComPtr<IStatusEx> ex;
  if (status->QueryInterface(IID_IStatusEx, ex.PutVoid()) == S_OK && ex) {
    const char16_t* file = ex->GetSourceFile();
    if (file && *file) text += ", " + win::Utf16ToUtf8(file) + " line " + std::to_string(ex->GetSourceLine());
  }
  if (const char16_t* message = status->GetMessage()) text += ": " + win::Utf16ToUtf8(message);
  return text + ")";
}

int RunProgram(int argc, char** argv) {
  CommandLine line;
  // Set before parsing so that --plugin overrides it.
  line.plugin_path = host::DefaultPluginPath();
  if (const int rc = ParseCommandLine(argc, argv, line); rc >= 0) return rc;
  // Help, version and the language list are answered before the library is opened, so they work
  // without one. Help wins when several are given.
  if (line.help) {
    line.command ? PrintCommandHelp(std::cout, *line.command) : PrintHelp(std::cout);
    return kExitOk;
  }
  if (line.version) {
    std::cout << "picodex " << kVersion << "\n";
    return kExitOk;
  }

  Context context;
  context.language = host::LanguageFromEnvironment();
  // When listing, the argument is passed over, so the row marked as current is the environment's
  // language even after --lang DEU.
  if (!line.lang_arg.empty() && !line.list_languages) {
    const LANGID parsed = host::ParseLanguageArgument(line.lang_arg);
    if (parsed == 0) {
      return UsageError("unknown language '" + line.lang_arg + "' (picodex --lang list shows them)");
    }
    context.language = parsed;
  }
  if (line.list_languages) {
    PrintLanguages(std::cout, context.language);
    return kExitOk;
  }
  if (!line.command) return UsageError("no command given");
  context.quiet = line.quiet;
  context.allow_damaged = line.allow_damaged;
  // Quiet wins over verbose.
  context.verbose = line.verbose && !line.quiet;
  context.args = std::move(line.args);

  std::string error;
  auto plugin = host::PluginLibrary::Open(line.plugin_path, error);
  if (!plugin) return Error(error);
  // Borrowed: the local plugin owns the library, and being declared after context it is destroyed
  // first.
  context.plugin = plugin.get();
  context.manager = host::HostPluginManager::Create(context.language);
  const int rc = line.command->run(context);
  // Components let go of the host before the library goes away.
  for (int32_t k = 0; k < plugin->Enumerator()->GetCount(); ++k) {
    ComPtr<IComponent> c;
    if (plugin->Enumerator()->GetComponent(k, c.Put())) c->Terminate(0);
  }
  // context outlives plugin, so waiting for its destructor would drop the manager only after the
  // library had gone.
  context.manager.Reset();
  return rc;
}

}  // namespace picodex::cli

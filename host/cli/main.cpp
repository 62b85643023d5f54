// picodex: a command-line host for the picodex plug-in.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "host/cli/cli.h"
#include "host/language.h"
#include "picodex/guids.h"
#include "platform/win/unicode.h"

namespace picodex::cli {
namespace {

constexpr const char* kVersion = PICODEX_VERSION;

void PrintHelp(std::ostream& out) {
  out << "Usage: picodex [OPTIONS] COMMAND [ARGS...]\n"
         "Reads, writes, filters and describes pictures through the picodex plug-in.\n\n"
         "Commands:\n";
  for (const Command& c : Commands()) {
    std::string head = std::string(c.name) + " " + c.usage;
    if (head.size() < 34) head.resize(34, ' ');
    out << "  " << head << " " << c.summary << "\n";
  }
  out << "\nOptions:\n"
         "  --lang LANG        the host's language: a LANGID (0x0407), a code (DEU)\n"
         "                     or a locale (de_DE); default from LC_ALL/LC_MESSAGES/LANG\n"
         "  --plugin PATH      the plug-in library (default: $PICODEX_PLUGIN, or\n"
         "                     picodex.so beside this program)\n"
         "  --allow-damaged    use what can be read of a damaged picture (cut short,\n"
         "                     corrupt data) instead of refusing it; a file is never\n"
         "                     replaced by a damaged reading of itself\n"
         "  -h, --help         show this help\n"
         "  --version          show the version\n";
}

}  // namespace

void PrintLine(const std::string& line) {
  const std::string whole = line + "\n";
  std::cerr.flush();
  size_t done = 0;
  while (done < whole.size()) {
    const ssize_t n = ::write(STDERR_FILENO, whole.data() + done, whole.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int Error(const std::string& message) {
  PrintLine("picodex: " + message);
  return kExitFailure;
}

void Warn(const std::string& message) { PrintLine("picodex: warning: " + message); }

int UsageError(const std::string& message) {
  PrintLine("picodex: " + message + "\nTry 'picodex --help' for more information.");
  return kExitUsage;
}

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
static_assert(std::ranges::is_sorted(kStatusWords, {}, &StatusWords::code));

std::string DescribeStatus(IStatus* status) {
  if (!status) return "failed (no status)";
  const int32_t code = status->GetPluginError();
  const int32_t system_error = status->GetSystemError();
  std::string words = "failed";
  const char* detail = nullptr;
  const auto row = std::ranges::lower_bound(kStatusWords, code, {}, &StatusWords::code);
  if (row != std::end(kStatusWords) && row->code == code) {
    words = row->words;
    detail = row->detail;
  }
  // The platform's error number is the cause a user can act on.
  if (system_error != 0) {
    words = system_error == ENOMEM ? "out of memory" : std::strerror(system_error);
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

}  // namespace picodex::cli

int main(int argc, char** argv) {
  using namespace picodex;
  using namespace picodex::cli;
  std::string plugin_path = host::DefaultPluginPath();
  std::string lang_arg;
  bool allow_damaged = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      PrintHelp(std::cout);
      return kExitOk;
    }
    if (a == "--version") {
      std::cout << "picodex " << kVersion << "\n";
      return kExitOk;
    }
    if (a == "--allow-damaged") {
      allow_damaged = true;
      continue;
    }
    if ((a == "--lang" || a == "--plugin") && i + 1 < argc) {
      (a == "--lang" ? lang_arg : plugin_path) = argv[++i];
      continue;
    }
    if (a.rfind("--lang=", 0) == 0) {
      lang_arg = a.substr(7);
      continue;
    }
    if (a.rfind("--plugin=", 0) == 0) {
      plugin_path = a.substr(9);
      continue;
    }
    if (!a.empty() && a[0] == '-') return UsageError("unknown option '" + a + "'");
    break;
  }
  if (i >= argc) return UsageError("no command given");
  const std::string name = argv[i++];
  const Command* command = nullptr;
  for (const Command& c : Commands()) {
    if (name == c.name) command = &c;
  }
  if (!command) return UsageError("unknown command '" + name + "'");

  Context context;
  context.language = host::LanguageFromEnvironment();
  if (!lang_arg.empty()) {
    const LANGID parsed = host::ParseLanguageArgument(lang_arg);
    if (parsed == 0) return UsageError("unknown language '" + lang_arg + "'");
    context.language = parsed;
  }
  context.args.assign(argv + i, argv + argc);
  // Allowed after the command too, where it is usually typed.
  const auto allow = std::ranges::remove(context.args, std::string("--allow-damaged"));
  allow_damaged = allow_damaged || allow.begin() != context.args.end();
  context.args.erase(allow.begin(), allow.end());
  context.allow_damaged = allow_damaged;
  for (const std::string& a : context.args) {
    if (a == "-h" || a == "--help") {
      std::cout << "Usage: picodex " << command->name << " " << command->usage << "\n"
                << command->summary << "\n";
      return kExitOk;
    }
  }
  std::string error;
  auto plugin = host::PluginLibrary::Open(plugin_path, error);
  if (!plugin) return Error(error);
  context.plugin = plugin.get();
  context.manager = host::HostPluginManager::Create(context.language);
  const int rc = command->run(context);
  // Components let go of the host before the library goes away.
  for (int32_t k = 0; k < plugin->Enumerator()->GetCount(); ++k) {
    ComPtr<IComponent> c;
    if (plugin->Enumerator()->GetComponent(k, c.Put())) c->Terminate(0);
  }
  context.manager.Reset();
  return rc;
}

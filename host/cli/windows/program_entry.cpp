// The entry point: Windows form. The arguments are taken as UTF-16 from the system
// and handed on as UTF-8, like every string of the program; standard input and
// output carry picture bytes, so they are binary; the console shows UTF-8 and
// understands the line-clearing sequences of the progress display.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/program.h"
#include "host/windows/win32_text.h"

#include <shellapi.h>

namespace {

void EnableEscapes(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) {
    std::fputs("picodex: cannot read the command line\n", stderr);
    return 2;
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(picodex::host::w32::Narrow(wide[i]));
  LocalFree(wide);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  SetConsoleOutputCP(CP_UTF8);
  EnableEscapes(STD_OUTPUT_HANDLE);
  EnableEscapes(STD_ERROR_HANDLE);
  return picodex::cli::RunProgram(count, argv.data());
}

// The entry point: POSIX form. Arguments arrive as the bytes the user typed.
#include "host/cli/program.h"

int main(int argc, char** argv) { return picodex::cli::RunProgram(argc, argv); }

/*
 * Holds the command table and the test that tells options from operands. Each row ties a command's
 * name and its help texts to the Run function that carries it out, so code holding a row can print
 * help or start the command without knowing which one it is. The help texts are plain strings,
 * separate from the parsers in the command files, so an option added to or removed from a parser
 * has to be changed here as well.
 */
#include "host/cli/cli.h"

namespace picodex::cli {

// A lone "-" has length 1 and so counts as an operand, while "--" passes as an option, so callers
// have to test for it themselves. The length test also keeps arg[0] from being read on an empty
// string.
bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// The table is built on the first call and lives until the program ends, so references and
// pointers into it stay valid. Each row follows the field order of Command: name, usage, summary,
// options, run.
const std::vector<Command>& Commands() {
  static const std::vector<Command> kCommands = {
      {"components", "[--json]", "list the plug-in's readers, writers and filters",
       "  --json             one JSON array of components\n",
       RunComponents},
      {"convert", "IN... OUT | IN... -o DIR [--to EXT] [-j N] [--set NAME=VALUE]...", "convert pictures",
       "  --to EXT           the writer for every output (bmp, gif, jp2, jpg, pcx, png, tga,\n"
       "                     tif), whatever the outputs are called\n"
       "  -o DIR             write every output into DIR, named after its input\n"
       "  -j N               convert with N worker processes\n"
       "  --set NAME=VALUE   a writer option for this run only (see 'picodex settings');\n"
       "                     the stored settings stay as they are\n"
       "  IN or OUT '-'      standard input or output (one picture; OUT '-' needs --to)\n",
       RunConvert},
      {"filter", "grayscale|emboss|edges IN OUT [--to EXT]", "run a filter on a picture",
       "  --to EXT           the writer for OUT, whatever OUT is called\n"
       "  IN or OUT '-'      standard input or output (OUT '-' needs --to)\n",
       RunFilter},
      {"info", "[--json | --json-lines] FILE...", "show a picture's format, size and metadata",
       "  --json             one JSON document: an array with a record per file\n"
       "  --json-lines       one JSON record per line, per file\n"
       "  FILE '-'           standard input\n",
       RunInfo},
      {"orient", "[--reencode] IN OUT [--to EXT]", "turn a picture upright by its Exif orientation",
       "  --reencode         decode and encode a JPEG even when it could be turned losslessly\n"
       "  --to EXT           the writer for OUT, whatever OUT is called\n"
       "  IN or OUT '-'      standard input or output (OUT '-' needs --to)\n",
       RunOrient},
      {"rotate", "[--reencode] 90|180|270 IN OUT [--to EXT]", "rotate a picture clockwise and keep its metadata true",
       "  --reencode         decode and encode a JPEG even when it could be turned losslessly\n"
       "  --to EXT           the writer for OUT, whatever OUT is called\n"
       "  IN or OUT '-'      standard input or output (OUT '-' needs --to)\n",
       RunRotate},
      {"configure", "jpeg|png|tiff|jp2 [--set NAME=VALUE]... [--screenshot FILE.png]",
       "open a writer's settings dialog, or set its options",
       "  --set NAME=VALUE   choose an option in the dialog and confirm it, without a\n"
       "                     display; the choice is stored for later runs\n"
       "  --screenshot FILE.png\n"
       "                     draw the dialog into a PNG file instead of showing it\n",
       RunConfigure},
      {"settings", "[--json]", "show the writers' stored options and where they live",
       "  --json             one JSON document\n",
       RunSettings},
  };
  return kCommands;
}

}  // namespace picodex::cli

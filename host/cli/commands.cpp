#include "host/cli/cli.h"

namespace picodex::cli {

const std::vector<Command>& Commands() {
  static const std::vector<Command> kCommands = {
      {"components", "[--json]", "list the plug-in's readers, writers and filters", RunComponents},
      {"convert", "IN... OUT | IN... -o DIR [--to EXT] [-j N]", "convert pictures", RunConvert},
      {"filter", "grayscale|emboss|edges IN OUT", "run a filter on a picture", RunFilter},
      {"info", "[--json] FILE...", "show a picture's size and metadata", RunInfo},
      {"orient", "[--reencode] IN OUT", "turn a picture upright by its Exif orientation", RunOrient},
      {"rotate", "[--reencode] 90|180|270 IN OUT", "rotate a picture and keep its metadata true", RunRotate},
      {"configure", "jpeg|png|tiff|jp2 [--set NAME=VALUE]... [--screenshot FILE.png]", "open a writer's settings",
       RunConfigure},
      {"settings", "[--json]", "show the writers' persisted options", RunSettings},
  };
  return kCommands;
}

}  // namespace picodex::cli

// `picodex settings`: the writers' persisted options and where they are stored.
#include <iostream>

#include "host/cli/cli.h"
#include "writers/settings/writer_settings.h"

namespace picodex::cli {

int RunSettings(Context& context) {
  bool json = false;
  for (const std::string& a : context.args) {
    if (a == "--json") {
      json = true;
    } else {
      return UsageError("settings: unexpected argument '" + a + "'");
    }
  }
  return writers::PrintWriterSettings(std::cout, json);
}

}  // namespace picodex::cli

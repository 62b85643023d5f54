// The plug-in's message boxes, as the command-line host shows them: where the
// plug-in's dialogs are on a display, the box is a window there too (the plug-in
// draws it, with its rich text and check box); headless, the text goes to stderr
// and the box is answered as if the user closed it (no one is there to press a
// button).
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/cli/cli.h"
#include "platform/win/unicode.h"
#include "platform/win/window.h"

PICODEX_HOST_EXPORT int32_t PicodexShowMessageBox(
    const char16_t* text, const char16_t* caption, uint32_t style, uint32_t) {
  using namespace picodex::win;
  if (picodex::cli::DialogsOnDisplay()) return kShowBoxOnDisplay;
  const std::string t = text ? Utf16ToUtf8(text) : std::string();
  const std::string c = caption ? Utf16ToUtf8(caption) : std::string();
  std::fprintf(stderr, "picodex: %s%s%s\n", c.c_str(), c.empty() ? "" : ": ", t.c_str());
  return UnattendedAnswer(style);
}

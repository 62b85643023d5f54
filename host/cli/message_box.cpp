// The plug-in's message boxes, as the command-line host shows them: on stderr, and
// answered as if the user closed the box (no one is there to press a button).
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/win/unicode.h"
#include "platform/win/window.h"

extern "C" __attribute__((visibility("default"))) int32_t PicodexShowMessageBox(
    const char16_t* text, const char16_t* caption, uint32_t style, uint32_t) {
  using namespace picodex::win;
  const std::string t = text ? Utf16ToUtf8(text) : std::string();
  const std::string c = caption ? Utf16ToUtf8(caption) : std::string();
  std::fprintf(stderr, "picodex: %s%s%s\n", c.c_str(), c.empty() ? "" : ": ", t.c_str());
  switch (style & 0xF) {
    case MB_OK: return IDOK;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO: return IDNO;
    default: return IDCANCEL;
  }
}

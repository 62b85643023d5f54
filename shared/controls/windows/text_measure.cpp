// Text sizes outside painting on Windows: the platform's own fonts and measuring on
// a memory device context, as the controls draw with them.
#include "shared/controls/text_measure.h"

#include "platform/win/windows/win32.h"

namespace picodex::controls {
namespace {

// One context for the thread: measuring happens on the user-interface thread,
// often, and nothing is drawn on it.
win::Canvas& ScratchCanvas() {
  thread_local HDC dc = ::CreateCompatibleDC(nullptr);
  thread_local win::Canvas canvas(static_cast<void*>(dc));
  return canvas;
}

}  // namespace

win::SIZE MeasureText(const win::LogFont& font, std::u16string_view text) {
  win::Canvas& canvas = ScratchCanvas();
  canvas.SelectFont(font);
  win::SIZE size = canvas.GetTextExtent(text);
  if (size.cy == 0) size.cy = canvas.GetTextMetrics().height;
  return size;
}

win::SIZE MeasureWrappedText(const win::LogFont& font, std::u16string_view text, int max_width) {
  win::Canvas& canvas = ScratchCanvas();
  canvas.SelectFont(font);
  win::RECT rect{0, 0, max_width, 0};
  canvas.DrawText(text, &rect, DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
  return {rect.Width(), rect.Height()};
}

}  // namespace picodex::controls

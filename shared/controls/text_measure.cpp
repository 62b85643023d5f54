/*
 * Measures text with a cairo-backed canvas that each thread creates on first use and then keeps.
 * Both functions select their font before measuring, because the shared canvas carries over
 * whatever the previous call selected.
 */
#include "shared/controls/text_measure.h"

#include <cairo.h>

#include <memory>

namespace picodex::controls {
namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// One scratch canvas for the thread: measuring happens on the user-interface
// thread, often, and the surface is never drawn on.
win::Canvas& ScratchCanvas() {
  // One pixel is enough, as only the context is needed. The declaration order matters: thread
  // locals are destroyed in reverse, so the canvas goes before its context and the context before
  // its surface.
  thread_local std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  thread_local std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
  thread_local win::Canvas canvas(context.get());
  return canvas;
}

}  // namespace

win::SIZE MeasureText(const win::LogFont& font, std::u16string_view text) {
  win::Canvas& canvas = ScratchCanvas();
  canvas.SelectFont(font);
  win::SIZE size = canvas.GetTextExtent(text);
  // Text without height, such as an empty string, still gets one line's height from the font.
  if (size.cy == 0) size.cy = canvas.GetTextMetrics().height;
  return size;
}

win::SIZE MeasureWrappedText(const win::LogFont& font, std::u16string_view text, int max_width) {
  win::Canvas& canvas = ScratchCanvas();
  canvas.SelectFont(font);
  win::RECT rect{0, 0, max_width, 0};
  canvas.DrawText(text, &rect, win::DT_WORDBREAK | win::DT_NOPREFIX | win::DT_CALCRECT);
  return {rect.Width(), rect.Height()};
}

}  // namespace picodex::controls

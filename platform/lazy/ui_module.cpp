// The dialog module's entry: drawing, fonts and text, headless rendering and the
// X11 display, built from the window layer's own files.
#include "platform/lazy/module_core_calls.h"
#include "platform/win/ui/ui.h"
#include "shared/controls/text_measure.h"

using namespace picodex;
using win::Canvas;

PICODEX_MODULE_ENTRY(const lazy::CoreCalls* core) {
  // Comes first because window queries made by code in this module go through the accepted table;
  // after a refusal no table of drawing calls is built.
  if (!lazy::AcceptCoreCalls(core)) return nullptr;
  // A function-local static is filled once, even when threads race to the first accepted call.
  // Later calls return the same address, which stays valid after the entry returns.
  static const lazy::UiCalls calls = [] {
    lazy::UiCalls c;
    // The lambda turns a member call into a plain function that takes the canvas first. Here
    // BeginWindow must be the module's own drawing code: linked to the forwarder of the same name,
    // it would call back through this table without end.
    c.canvas_begin_window = [](Canvas* canvas, win::HWND hwnd, int x, int y, const win::RECT& clip) {
      canvas->BeginWindow(hwnd, x, y, clip);
    };
    c.canvas_end_window = [](Canvas* canvas) { canvas->EndWindow(); };
    // The colour parameter `c` hides the table `c` here, which is harmless because the lambda
    // captures nothing.
    c.canvas_fill_rect = [](Canvas* canvas, const win::RECT& r, win::COLORREF c) { canvas->FillRect(r, c); };
    c.canvas_frame_rect = [](Canvas* canvas, const win::RECT& r, win::COLORREF c) { canvas->FrameRect(r, c); };
    c.canvas_line = [](Canvas* canvas, int x0, int y0, int x1, int y1, win::COLORREF c) {
      canvas->Line(x0, y0, x1, y1, c);
    };
    c.canvas_focus_rect = [](Canvas* canvas, const win::RECT& r) { canvas->FocusRect(r); };
    c.canvas_fill_ellipse = [](Canvas* canvas, const win::RECT& r, win::COLORREF c) { canvas->FillEllipse(r, c); };
    c.canvas_frame_ellipse = [](Canvas* canvas, const win::RECT& r, win::COLORREF c) { canvas->FrameEllipse(r, c); };
    c.canvas_fill_polygon = [](Canvas* canvas, const std::vector<win::POINT>& points, win::COLORREF c) {
      canvas->FillPolygon(points, c);
    };
    c.canvas_select_font = [](Canvas* canvas, const win::LogFont& font) { canvas->SelectFont(font); };
    c.canvas_get_text_metrics = [](Canvas* canvas) { return canvas->GetTextMetrics(); };
    c.canvas_get_text_extent = [](Canvas* canvas, std::u16string_view text) { return canvas->GetTextExtent(text); };
    c.canvas_text_out = [](Canvas* canvas, int x, int y, std::u16string_view text) { canvas->TextOut(x, y, text); };
    // The rectangle travels as a pointer, so a change DrawText makes to it reaches the caller.
    c.canvas_draw_text = [](Canvas* canvas, std::u16string_view text, win::RECT* rect, win::UINT flags) {
      return canvas->DrawText(text, rect, flags);
    };
    c.canvas_text_bounds = [](Canvas* canvas, std::u16string_view label, const win::RECT& rect, win::UINT flags) {
      return canvas->TextBounds(label, rect, flags);
    };
    c.strip_mnemonic = &win::StripMnemonic;
    c.shape = &win::fonts::Shape;
    c.latin_metrics = &win::fonts::LatinMetrics;
    c.measure_text = &controls::MeasureText;
    c.measure_wrapped_text = &controls::MeasureWrappedText;
    c.render_window = &win::RenderWindow;
    c.render_window_to_png = &win::RenderWindowToPng;
    c.paint_window_tree = &win::PaintWindowTree;
    c.run_on_x11 = &win::RunOnX11;
    c.message_beep = &win::MessageBeep;
    c.message_beep_count = &win::MessageBeepCount;
    return c;
  }();
  // The forwarders cast what they receive back to UiCalls, so the header has to stay at the start
  // of that struct.
  return &calls.header;
}

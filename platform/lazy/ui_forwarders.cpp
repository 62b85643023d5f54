// The window layer's drawing, as the plug-in and the program see it: each call
// goes to the dialog module, loaded on the first one. Without the module (its
// loader has said why on standard error) nothing is drawn and text measures
// nothing, so a dialog can still be driven and cancelled, and a screenshot or a
// display fails as it would for want of a display.
#include "platform/lazy/lazy_module.h"
#include "shared/controls/text_measure.h"

namespace picodex::win {
namespace {

const lazy::UiCalls* Ui() {
  static lazy::LazyModule module("picodex-ui.so", "dialog");
  return reinterpret_cast<const lazy::UiCalls*>(module.Table(sizeof(lazy::UiCalls)));
}

}  // namespace

// Canvases are made only by the module, so these find it loaded.
void Canvas::BeginWindow(HWND hwnd, int origin_x, int origin_y, const RECT& clip_in_client) {
  if (auto* ui = Ui()) ui->canvas_begin_window(this, hwnd, origin_x, origin_y, clip_in_client);
}
void Canvas::EndWindow() {
  if (auto* ui = Ui()) ui->canvas_end_window(this);
}
void Canvas::FillRect(const RECT& rect, COLORREF colour) {
  if (auto* ui = Ui()) ui->canvas_fill_rect(this, rect, colour);
}
void Canvas::FrameRect(const RECT& rect, COLORREF colour) {
  if (auto* ui = Ui()) ui->canvas_frame_rect(this, rect, colour);
}
void Canvas::Line(int x0, int y0, int x1, int y1, COLORREF colour) {
  if (auto* ui = Ui()) ui->canvas_line(this, x0, y0, x1, y1, colour);
}
void Canvas::FocusRect(const RECT& rect) {
  if (auto* ui = Ui()) ui->canvas_focus_rect(this, rect);
}
void Canvas::FillEllipse(const RECT& rect, COLORREF colour) {
  if (auto* ui = Ui()) ui->canvas_fill_ellipse(this, rect, colour);
}
void Canvas::FrameEllipse(const RECT& rect, COLORREF colour) {
  if (auto* ui = Ui()) ui->canvas_frame_ellipse(this, rect, colour);
}
void Canvas::FillPolygon(const std::vector<POINT>& points, COLORREF colour) {
  if (auto* ui = Ui()) ui->canvas_fill_polygon(this, points, colour);
}
void Canvas::SelectFont(const LogFont& font) {
  if (auto* ui = Ui()) ui->canvas_select_font(this, font);
}
TextMetrics Canvas::GetTextMetrics() {
  auto* ui = Ui();
  return ui ? ui->canvas_get_text_metrics(this) : TextMetrics{};
}
SIZE Canvas::GetTextExtent(std::u16string_view text) {
  auto* ui = Ui();
  return ui ? ui->canvas_get_text_extent(this, text) : SIZE{};
}
void Canvas::TextOut(int x, int y, std::u16string_view text) {
  if (auto* ui = Ui()) ui->canvas_text_out(this, x, y, text);
}
int Canvas::DrawText(std::u16string_view text, RECT* rect, UINT flags) {
  auto* ui = Ui();
  return ui ? ui->canvas_draw_text(this, text, rect, flags) : 0;
}
RECT Canvas::TextBounds(std::u16string_view label, const RECT& rect, UINT flags) {
  auto* ui = Ui();
  return ui ? ui->canvas_text_bounds(this, label, rect, flags) : rect;
}

MnemonicText StripMnemonic(std::u16string_view label) {
  auto* ui = Ui();
  return ui ? ui->strip_mnemonic(label) : MnemonicText{std::u16string(label), -1};
}

fonts::ShapedText fonts::Shape(const LogFont& font, std::u16string_view text) {
  auto* ui = Ui();
  return ui ? ui->shape(font, text) : ShapedText{};
}
fonts::Metrics fonts::LatinMetrics(const LogFont& font) {
  auto* ui = Ui();
  return ui ? ui->latin_metrics(font) : Metrics{};
}

RenderedWindow RenderWindow(HWND top) {
  auto* ui = Ui();
  return ui ? ui->render_window(top) : RenderedWindow{};
}
bool RenderWindowToPng(HWND top, const std::string& path, std::vector<RenderProblem>* problems) {
  auto* ui = Ui();
  return ui && ui->render_window_to_png(top, path, problems);
}
void PaintWindowTree(HWND top, Canvas& canvas) {
  if (auto* ui = Ui()) ui->paint_window_tree(top, canvas);
}
bool RunOnX11(HWND dialog, const std::string& display_name) {
  auto* ui = Ui();
  return ui && ui->run_on_x11(dialog, display_name);
}
void MessageBeep(UINT type) {
  if (auto* ui = Ui()) ui->message_beep(type);
}
uint32_t MessageBeepCount() {
  auto* ui = Ui();
  return ui ? ui->message_beep_count() : 0;
}

}  // namespace picodex::win

namespace picodex::controls {

win::SIZE MeasureText(const win::LogFont& font, std::u16string_view text) {
  auto* ui = win::Ui();
  return ui ? ui->measure_text(font, text) : win::SIZE{};
}
win::SIZE MeasureWrappedText(const win::LogFont& font, std::u16string_view text, int max_width) {
  auto* ui = win::Ui();
  return ui ? ui->measure_wrapped_text(font, text, max_width) : win::SIZE{};
}

}  // namespace picodex::controls

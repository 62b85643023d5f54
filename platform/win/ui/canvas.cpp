#include "platform/win/ui/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/win/ui/fonts.h"

namespace picodex::win {
namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000; }
// Scripts written without spaces may break between any two characters.
bool BreaksAnywhere(char16_t c) { return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xFF00 && c <= 0xFFEF); }

}  // namespace

MnemonicText StripMnemonic(std::u16string_view label) {
  MnemonicText out;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == u'&' && i + 1 < label.size()) {
      ++i;
      if (label[i] != u'&' && out.underline < 0) out.underline = static_cast<int>(out.text.size());
    }
    out.text.push_back(label[i]);
  }
  return out;
}

Canvas::Canvas(cairo_t* cr) : cr_(cr) {}

void Canvas::BeginWindow(HWND hwnd, int origin_x, int origin_y, const RECT& clip_in_client) {
  window_ = hwnd;
  clip_ = clip_in_client;
  cairo_save(cr_);
  cairo_translate(cr_, origin_x, origin_y);
  cairo_rectangle(cr_, clip_.left, clip_.top, clip_.Width(), clip_.Height());
  cairo_clip(cr_);
}

void Canvas::EndWindow() {
  cairo_restore(cr_);
  window_ = nullptr;
}

void Canvas::SetColour(COLORREF colour) {
  cairo_set_source_rgb(cr_, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0);
}

void Canvas::FillRect(const RECT& r, COLORREF colour) {
  SetColour(colour);
  cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
  cairo_fill(cr_);
}

void Canvas::FrameRect(const RECT& r, COLORREF colour) {
  SetColour(colour);
  cairo_set_line_width(cr_, 1);
  cairo_rectangle(cr_, r.left + 0.5, r.top + 0.5, r.Width() - 1, r.Height() - 1);
  cairo_stroke(cr_);
}

void Canvas::Line(int x0, int y0, int x1, int y1, COLORREF colour) {
  SetColour(colour);
  cairo_set_line_width(cr_, 1);
  // Pixel centres, so one-pixel lines stay crisp.
  cairo_move_to(cr_, x0 + 0.5, y0 + 0.5);
  cairo_line_to(cr_, x1 + 0.5, y1 + 0.5);
  cairo_stroke(cr_);
}

void Canvas::FocusRect(const RECT& r) {
  const double dash[] = {1.0};
  cairo_save(cr_);
  cairo_set_dash(cr_, dash, 1, 0);
  FrameRect(r, Rgb(0, 0, 0));
  cairo_restore(cr_);
}

void Canvas::FillEllipse(const RECT& r, COLORREF colour) {
  SetColour(colour);
  cairo_save(cr_);
  cairo_translate(cr_, r.left + r.Width() / 2.0, r.top + r.Height() / 2.0);
  cairo_scale(cr_, r.Width() / 2.0, r.Height() / 2.0);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr_);
  cairo_fill(cr_);
}

void Canvas::FrameEllipse(const RECT& r, COLORREF colour) {
  SetColour(colour);
  cairo_save(cr_);
  cairo_translate(cr_, r.left + r.Width() / 2.0, r.top + r.Height() / 2.0);
  cairo_scale(cr_, (r.Width() - 1) / 2.0, (r.Height() - 1) / 2.0);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr_);
  cairo_set_line_width(cr_, 1);
  cairo_stroke(cr_);
}

void Canvas::FillPolygon(const std::vector<POINT>& points, COLORREF colour) {
  if (points.empty()) return;
  SetColour(colour);
  cairo_move_to(cr_, points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].x, points[i].y);
  cairo_close_path(cr_);
  cairo_fill(cr_);
}

void Canvas::SelectFont(const LogFont& font) { font_ = font; }

TextMetrics Canvas::GetTextMetrics() {
  const fonts::Metrics m = fonts::LatinMetrics(font_);
  TextMetrics tm;
  tm.ascent = static_cast<int>(std::lround(m.ascent));
  tm.descent = static_cast<int>(std::lround(m.descent));
  tm.height = tm.ascent + tm.descent;
  tm.average_char_width = static_cast<int>(std::lround(fonts::Shape(font_, u"x").width));
  return tm;
}

SIZE Canvas::GetTextExtent(std::u16string_view text) {
  const fonts::ShapedText shaped = fonts::Shape(font_, text);
  return {static_cast<int>(std::ceil(shaped.width - 0.01)), GetTextMetrics().height};
}

void Canvas::Report(std::string_view what, std::u16string_view text) {
  for (const Problem& p : problems_) {
    if (p.window == window_ && p.what == what && p.text == text) return;
  }
  problems_.push_back({window_, std::string(what), std::u16string(text)});
}

void Canvas::TextOut(int x, int y, std::u16string_view text) {
  if (text.empty()) return;
  fonts::ShapedText shaped = fonts::Shape(font_, text);
  if (!shaped.font) return;
  if (shaped.missing_glyph) Report("missing glyph", text);
  const TextMetrics tm = GetTextMetrics();
  const double baseline = y + tm.ascent;
  for (cairo_glyph_t& g : shaped.glyphs) {
    g.x += x;
    g.y += baseline;
  }
  SetColour(text_colour_);
  cairo_set_scaled_font(cr_, shaped.font);
  cairo_show_glyphs(cr_, shaped.glyphs.data(), static_cast<int>(shaped.glyphs.size()));
  const int width = static_cast<int>(std::ceil(shaped.width));
  if (font_.underline) Line(x, static_cast<int>(baseline) + 1, x + width - 1, static_cast<int>(baseline) + 1, text_colour_);
  if (font_.strike_out) {
    const int mid = static_cast<int>(baseline - tm.ascent * 0.3);
    Line(x, mid, x + width - 1, mid, text_colour_);
  }
}

std::vector<std::pair<size_t, size_t>> Canvas::BreakLines(std::u16string_view text, int width, bool word_break) {
  std::vector<std::pair<size_t, size_t>> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    size_t para_end = end;
    if (para_end > start && text[para_end - 1] == u'\r') --para_end;
    size_t line_start = start;
    while (word_break && width > 0 && GetTextExtent(text.substr(line_start, para_end - line_start)).cx > width) {
      // The last break that still fits: after a space, or between ideographs.
      size_t fit = line_start;
      for (size_t i = line_start + 1; i < para_end; ++i) {
        const bool can_break = IsSpace(text[i - 1]) || BreaksAnywhere(text[i]) || BreaksAnywhere(text[i - 1]);
        if (!can_break) continue;
        size_t visible_end = i;
        while (visible_end > line_start && IsSpace(text[visible_end - 1])) --visible_end;
        if (GetTextExtent(text.substr(line_start, visible_end - line_start)).cx > width) break;
        fit = i;
      }
      if (fit == line_start) break;  // one word wider than the line: it stays whole
      size_t visible_end = fit;
      while (visible_end > line_start && IsSpace(text[visible_end - 1])) --visible_end;
      lines.emplace_back(line_start, visible_end);
      line_start = fit;
    }
    lines.emplace_back(line_start, para_end);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

int Canvas::DrawText(std::u16string_view label, RECT* rect, UINT flags) {
  if (!rect) return 0;
  MnemonicText mt = (flags & DT_NOPREFIX) ? MnemonicText{std::u16string(label), -1} : StripMnemonic(label);
  const TextMetrics tm = GetTextMetrics();
  const bool single = (flags & DT_SINGLELINE) != 0;
  if (single) std::ranges::replace(mt.text, u'\n', u' ');
  const auto lines = BreakLines(mt.text, rect->Width(), (flags & DT_WORDBREAK) && !single);
  const int total_height = static_cast<int>(lines.size()) * tm.height;
  int widest = 0;
  for (auto [b, e] : lines) widest = std::max(widest, GetTextExtent(std::u16string_view(mt.text).substr(b, e - b)).cx);
  if (flags & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total_height;
    return total_height;
  }
  if (widest > rect->Width() + 1 || (!single && total_height > rect->Height() + 2)) Report("clipped", label);
  int y = rect->top;
  if (single && (flags & DT_VCENTER)) y = rect->top + (rect->Height() - tm.height) / 2;
  if (single && (flags & DT_BOTTOM)) y = rect->bottom - tm.height;
  for (auto [b, e] : lines) {
    const std::u16string_view line = std::u16string_view(mt.text).substr(b, e - b);
    const int w = GetTextExtent(line).cx;
    int x = rect->left;
    if (flags & DT_CENTER) x = rect->left + (rect->Width() - w) / 2;
    if (flags & DT_RIGHT) x = rect->right - w;
    TextOut(x, y, line);
    if (mt.underline >= static_cast<int>(b) && mt.underline < static_cast<int>(e)) {
      const size_t u = static_cast<size_t>(mt.underline);
      const int ux = x + GetTextExtent(line.substr(0, u - b)).cx;
      const int uw = GetTextExtent(line.substr(u - b, 1)).cx;
      Line(ux, y + tm.ascent + 1, ux + std::max(uw, 1) - 1, y + tm.ascent + 1, text_colour_);
    }
    y += tm.height;
  }
  return total_height;
}

}  // namespace picodex::win

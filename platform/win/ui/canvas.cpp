/*
 * Draws shapes and text through a cairo context, in the client coordinates of one window at a
 * time. BeginWindow sets the origin and clip for the drawing that follows, and EndWindow undoes
 * both, so the two calls must be paired. Text goes through shared steps: the mnemonic mark is
 * stripped, BreakLines cuts the text into index ranges, PlaceLines gives each range a position,
 * and TextOut shapes and shows it in the selected font. TextBounds follows the same layout without
 * drawing. Text that lacks a glyph or overflows its rectangle is recorded as a problem of the
 * current window.
 */
#include "platform/win/ui/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/win/ui/fonts.h"
#include "platform/win/ui/line_break.h"

namespace picodex::win {
namespace {

// 0x3000 is the ideographic space, which CJK text uses between words.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000; }

}  // namespace

// "Save && E&xit" becomes "Save & Exit" with underline 8, the index of the x in the stripped text.
// Only the first marked character sets the underline, though later single marks are removed too. A
// lone & at the very end has nothing to mark and is kept as text.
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
  // The translation comes before the clip rectangle because that rectangle is given in client
  // coordinates.
  cairo_translate(cr_, origin_x, origin_y);
  cairo_rectangle(cr_, clip_.left, clip_.top, clip_.Width(), clip_.Height());
  cairo_clip(cr_);
}

void Canvas::EndWindow() {
  cairo_restore(cr_);
  // Problems are keyed by this window, so one reported after this point is not charged to the
  // window just finished.
  window_ = nullptr;
}

void Canvas::SetColour(COLORREF colour) {
  // Red sits in the lowest byte: 0x0000FF gives (1, 0, 0), pure red.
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
  // Cairo centres a stroke on its path, so the path runs half a pixel inside the edges. With left
  // 10 and width 5 it goes from 10.5 to 14.5 and covers pixels 10 to 14, leaving the right edge
  // exclusive as in FillRect.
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
  // The dash pattern is part of the saved state; without the restore, later strokes would be
  // dotted as well.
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
  // The restore drops the scaling but keeps the path, which cairo does not save with the state.
  // The colour is set before the save so that it survives too.
  cairo_restore(cr_);
  cairo_fill(cr_);
}

void Canvas::FrameEllipse(const RECT& r, COLORREF colour) {
  SetColour(colour);
  cairo_save(cr_);
  cairo_translate(cr_, r.left + r.Width() / 2.0, r.top + r.Height() / 2.0);
  // The radii are half a pixel short so that the outline stays inside the rectangle: width 11
  // gives radius 5, and the pen reaches 5.5.
  cairo_scale(cr_, (r.Width() - 1) / 2.0, (r.Height() - 1) / 2.0);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
  // Stroking under the scale would stretch the pen along with the circle, so the scale is undone
  // first.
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
  // The height is summed from the rounded parts so that the three values agree: 10.4 and 2.4 give
  // 10 + 2 = 12, where rounding their sum would give 13.
  tm.height = tm.ascent + tm.descent;
  tm.average_char_width = static_cast<int>(std::lround(fonts::Shape(font_, u"x").width));
  return tm;
}

SIZE Canvas::GetTextExtent(std::u16string_view text) {
  const fonts::ShapedText shaped = fonts::Shape(font_, text);
  // The 0.01 absorbs rounding noise: 40.005 measures 40, while 40.3 still rounds up to 41. The
  // height is that of one line, whatever the text holds.
  return {static_cast<int>(std::ceil(shaped.width - 0.01)), GetTextMetrics().height};
}

// A window repaints often, so the same problem with the same text is kept once per window.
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
  // The caller passes the top of the line, while glyphs are placed from the baseline.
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

// Returns half-open index ranges into text, without the line ends. Empty text still yields one
// empty line, and "a\n" yields (0,1) and (2,2).
std::vector<std::pair<size_t, size_t>> Canvas::BreakLines(std::u16string_view text, int width, bool word_break) {
  std::vector<std::pair<size_t, size_t>> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    size_t para_end = end;
    if (para_end > start && text[para_end - 1] == u'\r') --para_end;
    size_t line_start = start;
    const bool too_wide = word_break && width > 0 && GetTextExtent(text.substr(start, para_end - start)).cx > width;
    const std::vector<bool> breaks = too_wide ? LineBreakOpportunities(text.substr(start, para_end - start))
                                              : std::vector<bool>();
    // For "aa bb cc" in a width of five equal characters, with breaks at 3 and 6, both "aa" and
    // "aa bb" fit. The line (0,5) is emitted, and the next starts at 6, so the space between them
    // belongs to neither.
    while (too_wide && GetTextExtent(text.substr(line_start, para_end - line_start)).cx > width) {
      // The last break opportunity that still fits.
      size_t fit = line_start;
      for (size_t i = line_start + 1; i < para_end; ++i) {
        // The opportunities are indexed from the start of the paragraph, not of the text or the
        // current line.
        if (!breaks[i - start]) continue;
        size_t visible_end = i;
        while (visible_end > line_start && IsSpace(text[visible_end - 1])) --visible_end;
        // Measured without trailing spaces, so a space that would hang over the edge does not push
        // its word to the next line.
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

// The ranges returned index the text passed in, so callers must cut their lines from that same
// string. Vertical alignment applies to single-line text only; DT_BOTTOM overrides DT_VCENTER, and
// DT_RIGHT overrides DT_CENTER.
std::vector<Canvas::PlacedLine> Canvas::PlaceLines(const std::u16string& text, const RECT& rect, UINT flags,
                                                   int* widest, int* total_height) {
  const TextMetrics tm = GetTextMetrics();
  const bool single = (flags & DT_SINGLELINE) != 0;
  const auto lines = BreakLines(text, rect.Width(), (flags & DT_WORDBREAK) && !single);
  std::vector<PlacedLine> placed;
  *widest = 0;
  *total_height = static_cast<int>(lines.size()) * tm.height;
  int y = rect.top;
  if (single && (flags & DT_VCENTER)) y = rect.top + (rect.Height() - tm.height) / 2;
  if (single && (flags & DT_BOTTOM)) y = rect.bottom - tm.height;
  for (auto [b, e] : lines) {
    const int w = GetTextExtent(std::u16string_view(text).substr(b, e - b)).cx;
    *widest = std::max(*widest, w);
    int x = rect.left;
    if (flags & DT_CENTER) x = rect.left + (rect.Width() - w) / 2;
    if (flags & DT_RIGHT) x = rect.right - w;
    placed.push_back({x, y, b, e});
    y += tm.height;
  }
  return placed;
}

int Canvas::DrawText(std::u16string_view label, RECT* rect, UINT flags) {
  if (!rect) return 0;
  MnemonicText mt = (flags & DT_NOPREFIX) ? MnemonicText{std::u16string(label), -1} : StripMnemonic(label);
  const TextMetrics tm = GetTextMetrics();
  const bool single = (flags & DT_SINGLELINE) != 0;
  // BreakLines splits at every newline even without word breaking, so newlines must go first.
  // Replacing one for one keeps the underline index valid.
  if (single) std::ranges::replace(mt.text, u'\n', u' ');
  int widest = 0, total_height = 0;
  const auto lines = PlaceLines(mt.text, *rect, flags, &widest, &total_height);
  // Measuring only: the incoming width still governs wrapping, and nothing is drawn or reported.
  if (flags & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total_height;
    return total_height;
  }
  // Small overruns are tolerated: in a width of 100, text of 101 passes and 102 is reported.
  if (widest > rect->Width() + 1 || (!single && total_height > rect->Height() + 2)) Report("clipped", label);
  for (const PlacedLine& placed : lines) {
    const auto [x, y, b, e] = placed;
    const std::u16string_view line = std::u16string_view(mt.text).substr(b, e - b);
    TextOut(x, y, line);
    // The underline index counts from the start of the whole text, so it is made relative to the
    // line: index 8 in a line starting at 6 has two characters before it to measure.
    if (mt.underline >= static_cast<int>(b) && mt.underline < static_cast<int>(e)) {
      const size_t u = static_cast<size_t>(mt.underline);
      const int ux = x + GetTextExtent(line.substr(0, u - b)).cx;
      const int uw = GetTextExtent(line.substr(u - b, 1)).cx;
      Line(ux, y + tm.ascent + 1, ux + std::max(uw, 1) - 1, y + tm.ascent + 1, text_colour_);
    }
  }
  return total_height;
}

RECT Canvas::TextBounds(std::u16string_view label, const RECT& rect, UINT flags) {
  MnemonicText mt = (flags & DT_NOPREFIX) ? MnemonicText{std::u16string(label), -1} : StripMnemonic(label);
  if (flags & DT_SINGLELINE) std::ranges::replace(mt.text, u'\n', u' ');
  const TextMetrics tm = GetTextMetrics();
  int widest = 0, total_height = 0;
  // Starts inside out so that the first box replaces it: for a rectangle from 10 to 110, left
  // starts at 110 and right at 10, and a line from 10 to 60 yields exactly 10 to 60.
  RECT bounds = {rect.right, rect.bottom, rect.left, rect.top};
  auto add = [&](const RECT& r) {
    bounds = {std::min(bounds.left, r.left), std::min(bounds.top, r.top), std::max(bounds.right, r.right),
              std::max(bounds.bottom, r.bottom)};
  };
  for (const PlacedLine& placed : PlaceLines(mt.text, rect, flags, &widest, &total_height)) {
    const std::u16string_view line = std::u16string_view(mt.text).substr(placed.begin, placed.end - placed.begin);
    add({placed.x, placed.y, placed.x + GetTextExtent(line).cx, placed.y + tm.height});
    // Ink can reach beyond the advance width, as slanted letters do, so it is added to the line
    // box.
    const fonts::ShapedText shaped = fonts::Shape(font_, line);
    if (!shaped.font || shaped.glyphs.empty()) continue;
    cairo_text_extents_t ink;
    cairo_scaled_font_glyph_extents(shaped.font, shaped.glyphs.data(), static_cast<int>(shaped.glyphs.size()), &ink);
    if (ink.width <= 0 || ink.height <= 0) continue;
    const double baseline = placed.y + tm.ascent;
    // Ink offsets are relative to the baseline, negative above it, and are rounded outwards:
    // baseline 20 with bearing -9.3 gives a top of 10.
    add({placed.x + static_cast<int>(std::floor(ink.x_bearing)), static_cast<int>(std::floor(baseline + ink.y_bearing)),
         placed.x + static_cast<int>(std::ceil(ink.x_bearing + ink.width)),
         static_cast<int>(std::ceil(baseline + ink.y_bearing + ink.height))});
  }
  if (bounds.left > bounds.right) return {rect.left, rect.top, rect.left, rect.top};
  return bounds;
}

}  // namespace picodex::win

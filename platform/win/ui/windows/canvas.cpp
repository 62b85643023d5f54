// Drawing for windows on Windows: the platform's GDI on a device context, with
// its own fonts (the dialog face "MS Shell Dlg" maps to the system's dialog font)
// and its own text layout, mnemonics and word breaks (DrawTextW).
//
// A canvas notes text cut off by the rectangle it was given; characters without a
// glyph are left to the platform's font linking, which draws them from another
// font, so they are not reported here.
#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "platform/win/ui/canvas.h"
#include "platform/win/windows/win32.h"

namespace picodex::win {
namespace {

HDC Dc(void* dc) { return static_cast<HDC>(dc); }

::COLORREF Ref(COLORREF colour) { return static_cast<::COLORREF>(colour & 0x00FFFFFF); }

// Fonts are made once per description and kept for the process: a dialog uses a
// handful, and a canvas may select one many times while it paints.
HFONT FontFor(const LogFont& font) {
  // The comparison must name each field that FontFor passes to GDI; two descriptions that differ
  // only in an omitted field would share one font.
  struct Key {
    LogFont font;
    bool operator<(const Key& o) const {
      return std::tie(font.face, font.height, font.weight, font.italic, font.underline, font.strike_out) <
             std::tie(o.font.face, o.font.height, o.font.weight, o.font.italic, o.font.underline, o.font.strike_out);
    }
  };
  // The map is never destroyed, so its fonts stay valid for a canvas still in use while the
  // process exits.
  static auto* cache = new std::map<Key, HFONT>;
  auto it = cache->find(Key{font});
  if (it != cache->end()) return it->second;
  LOGFONTW lf{};
  lf.lfHeight = font.height;
  lf.lfWeight = font.weight;
  lf.lfItalic = font.italic;
  lf.lfUnderline = font.underline;
  lf.lfStrikeOut = font.strike_out;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = DEFAULT_QUALITY;
  // One place is kept for the terminator, which the zeroed structure supplies; a longer face name
  // is cut to LF_FACESIZE - 1 characters.
  const size_t n = std::min<size_t>(font.face.size(), LF_FACESIZE - 1);
  std::copy_n(reinterpret_cast<const wchar_t*>(font.face.data()), n, lf.lfFaceName);
  HFONT made = ::CreateFontIndirectW(&lf);
  // A failure is not cached, so the next request for the same description tries again; meanwhile
  // the stock font stands in.
  if (made) cache->emplace(Key{font}, made);
  return made ? made : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

// A GDI object made for one drawing call and deleted after it.
class TempObject {
 public:
  TempObject(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), previous_(::SelectObject(dc, object)) {}
  // The previous object goes back first, because GDI does not properly delete a pen or brush that
  // is still selected.
  ~TempObject() {
    ::SelectObject(dc_, previous_);
    ::DeleteObject(object_);
  }
  // A copy would restore and delete the same object a second time.
  TempObject(const TempObject&) = delete;
  TempObject& operator=(const TempObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ object_;
  HGDIOBJ previous_;
};

::RECT Real(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

// Removes the markers and notes where the first mnemonic falls in the resulting text. "Save &&
// &Quit" becomes "Save & Quit" with underline 7, the index of the Q.
MnemonicText StripMnemonic(std::u16string_view label) {
  MnemonicText out;
  for (size_t i = 0; i < label.size(); ++i) {
    // A lone ampersand at the very end has nothing to mark and stays in the text.
    if (label[i] == u'&' && i + 1 < label.size()) {
      ++i;
      if (label[i] != u'&' && out.underline < 0) out.underline = static_cast<int>(out.text.size());
    }
    out.text.push_back(label[i]);
  }
  return out;
}

Canvas::Canvas(void* device_context) : dc_(device_context), cr_(nullptr) {
  ::SetBkMode(Dc(dc_), TRANSPARENT);
  ::SelectObject(Dc(dc_), FontFor(font_));
}

void Canvas::BeginWindow(HWND hwnd, int origin_x, int origin_y, const RECT& clip_in_client) {
  window_ = hwnd;
  clip_ = clip_in_client;
  // The state is saved before the origin and clip change, so EndWindow can undo both. The origin
  // moves before clipping because the clip rectangle is in client coordinates. There is one saved
  // state, so pairs must not nest.
  saved_dc_ = ::SaveDC(Dc(dc_));
  ::POINT previous;
  ::OffsetViewportOrgEx(Dc(dc_), origin_x, origin_y, &previous);
  ::IntersectClipRect(Dc(dc_), clip_.left, clip_.top, clip_.right, clip_.bottom);
}

void Canvas::EndWindow() {
  // SaveDC gives 0 on failure, when there is nothing to restore; clearing the value also makes a
  // repeated EndWindow harmless to the context's saved states.
  if (saved_dc_) ::RestoreDC(Dc(dc_), saved_dc_);
  saved_dc_ = 0;
  window_ = nullptr;
}

// Changes only the context's colour, not text_colour_, which TextOut and DrawText apply again
// before they draw.
void Canvas::SetColour(COLORREF colour) { ::SetTextColor(Dc(dc_), Ref(colour)); }

void Canvas::FillRect(const RECT& rect, COLORREF colour) {
  HBRUSH brush = ::CreateSolidBrush(Ref(colour));
  const ::RECT r = Real(rect);
  ::FillRect(Dc(dc_), &r, brush);
  ::DeleteObject(brush);
}

void Canvas::FrameRect(const RECT& rect, COLORREF colour) {
  HBRUSH brush = ::CreateSolidBrush(Ref(colour));
  const ::RECT r = Real(rect);
  ::FrameRect(Dc(dc_), &r, brush);
  ::DeleteObject(brush);
}

void Canvas::Line(int x0, int y0, int x1, int y1, COLORREF colour) {
  TempObject pen(Dc(dc_), ::CreatePen(PS_SOLID, 1, Ref(colour)));
  ::MoveToEx(Dc(dc_), x0, y0, nullptr);
  ::LineTo(Dc(dc_), x1, y1);
  ::SetPixel(Dc(dc_), x1, y1, Ref(colour));  // the platform leaves out the last pixel
}

// The platform draws this by XOR, so a second call with the same rectangle removes it.
void Canvas::FocusRect(const RECT& rect) {
  const ::RECT r = Real(rect);
  ::DrawFocusRect(Dc(dc_), &r);
}

void Canvas::FillEllipse(const RECT& rect, COLORREF colour) {
  TempObject brush(Dc(dc_), ::CreateSolidBrush(Ref(colour)));
  // Without a pen the platform's ellipse comes out one pixel smaller at the right and bottom,
  // which the added 1 on each side makes up.
  HGDIOBJ previous_pen = ::SelectObject(Dc(dc_), ::GetStockObject(NULL_PEN));
  ::Ellipse(Dc(dc_), rect.left, rect.top, rect.right + 1, rect.bottom + 1);
  ::SelectObject(Dc(dc_), previous_pen);
}

void Canvas::FrameEllipse(const RECT& rect, COLORREF colour) {
  TempObject pen(Dc(dc_), ::CreatePen(PS_SOLID, 1, Ref(colour)));
  // The null brush leaves the inside untouched; otherwise the brush selected at the time would
  // fill it.
  HGDIOBJ previous_brush = ::SelectObject(Dc(dc_), ::GetStockObject(NULL_BRUSH));
  ::Ellipse(Dc(dc_), rect.left, rect.top, rect.right, rect.bottom);
  ::SelectObject(Dc(dc_), previous_brush);
}

void Canvas::FillPolygon(const std::vector<POINT>& points, COLORREF colour) {
  if (points.size() < 3) return;
  std::vector<::POINT> real;
  real.reserve(points.size());
  for (const POINT& p : points) real.push_back({p.x, p.y});
  TempObject brush(Dc(dc_), ::CreateSolidBrush(Ref(colour)));
  // The outline takes the fill's colour, so the polygon's edge does not show whichever pen was
  // selected before.
  TempObject pen(Dc(dc_), ::CreatePen(PS_SOLID, 1, Ref(colour)));
  ::Polygon(Dc(dc_), real.data(), static_cast<int>(real.size()));
}

void Canvas::SelectFont(const LogFont& font) {
  // The font selected until now is not deleted, because FontFor's cache still holds it.
  font_ = font;
  ::SelectObject(Dc(dc_), FontFor(font_));
}

TextMetrics Canvas::GetTextMetrics() {
  TEXTMETRICW real{};
  ::GetTextMetricsW(Dc(dc_), &real);
  TextMetrics tm;
  tm.height = real.tmHeight;
  tm.ascent = real.tmAscent;
  tm.descent = real.tmDescent;
  tm.average_char_width = real.tmAveCharWidth;
  return tm;
}

SIZE Canvas::GetTextExtent(std::u16string_view text) {
  ::SIZE size{};
  const std::u16string copy(text);
  ::GetTextExtentPoint32W(Dc(dc_), w32::W(copy), static_cast<int>(copy.size()), &size);
  // The height is the font's, not the measured text's, so an empty string still has the height of
  // a line.
  return {size.cx, GetTextMetrics().height};
}

// The same text in the same window is noted once per kind of problem, so repainting does not
// lengthen the list.
void Canvas::Report(std::string_view what, std::u16string_view text) {
  for (const Problem& p : problems_) {
    if (p.window == window_ && p.what == what && p.text == text) return;
  }
  problems_.push_back({window_, std::string(what), std::u16string(text)});
}

// Ampersands are drawn as they stand, and with no rectangle to fit, nothing is reported as
// clipped.
void Canvas::TextOut(int x, int y, std::u16string_view text) {
  if (text.empty()) return;
  const std::u16string copy(text);
  SetColour(text_colour_);
  ::SetBkMode(Dc(dc_), TRANSPARENT);
  ::ExtTextOutW(Dc(dc_), x, y, 0, nullptr, w32::W(copy), static_cast<UINT>(copy.size()), nullptr);
}

int Canvas::DrawText(std::u16string_view label, RECT* rect, UINT flags) {
  if (!rect) return 0;
  const std::u16string copy(label);
  ::RECT r = Real(*rect);
  SetColour(text_colour_);
  ::SetBkMode(Dc(dc_), TRANSPARENT);
  // Measuring draws and reports nothing, and moves only the right and bottom edges of the caller's
  // rectangle.
  if (flags & DT_CALCRECT) {
    const int height = ::DrawTextW(Dc(dc_), w32::W(copy), static_cast<int>(copy.size()), &r, flags);
    rect->right = r.right;
    rect->bottom = r.bottom;
    return height;
  }
  ::RECT needed = r;
  ::DrawTextW(Dc(dc_), w32::W(copy), static_cast<int>(copy.size()), &needed, flags | DT_CALCRECT);
  const bool single = (flags & DT_SINGLELINE) != 0;
  // Small overruns are tolerated: in a rectangle 100 wide, text of 101 passes and 102 is reported.
  // Height, with a tolerance of 2, counts only for text that may take several lines. The text is
  // drawn either way.
  if ((needed.right - needed.left) > rect->Width() + 1 ||
      (!single && (needed.bottom - needed.top) > rect->Height() + 2)) {
    Report("clipped", label);
  }
  return ::DrawTextW(Dc(dc_), w32::W(copy), static_cast<int>(copy.size()), &r, flags);
}

RECT Canvas::TextBounds(std::u16string_view label, const RECT& rect, UINT flags) {
  const std::u16string copy(label);
  ::RECT r = Real(rect);
  ::DrawTextW(Dc(dc_), w32::W(copy), static_cast<int>(copy.size()), &r, flags | DT_CALCRECT);
  // DrawTextW places the measured block where it would draw it.
  int left = r.left, right = r.right;
  const int width = r.right - r.left;
  // Alignment is worked out from the caller's rectangle: a width of 40 centred in 0 to 100 gives
  // 30 to 70. Text wider than the rectangle extends past both sides, so a width of 120 starts at
  // -10.
  if (flags & DT_CENTER) left = rect.left + (rect.Width() - width) / 2, right = left + width;
  else if (flags & DT_RIGHT) right = rect.right, left = right - width;
  int top = r.top, bottom = r.bottom;
  const int height = r.bottom - r.top;
  // DrawTextW honours vertical centring and bottom alignment only for a single line, so other text
  // keeps its measured top.
  if ((flags & DT_SINGLELINE) && (flags & DT_VCENTER)) top = rect.top + (rect.Height() - height) / 2, bottom = top + height;
  else if ((flags & DT_SINGLELINE) && (flags & DT_BOTTOM)) bottom = rect.bottom, top = bottom - height;
  return {left, top, right, bottom};
}

}  // namespace picodex::win

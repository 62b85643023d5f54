// Drawing for windows: fills, lines, frames and text through cairo, with fonts
// found by fontconfig, shaped by HarfBuzz and rasterised by FreeType. The dialog
// font "MS Shell Dlg" (and any face that is not installed) maps to a real font by
// the script of the text: DejaVu Sans for Latin, Greek and Cyrillic, Garuda for
// Thai, WenQuanYi Micro Hei for Japanese, Chinese and Korean.
//
// A canvas also notes what a person would see as a fault: text cut off by the
// rectangle it was given, and characters drawn without a glyph.
#ifndef PICODEX_PLATFORM_WIN_UI_CANVAS_H_
#define PICODEX_PLATFORM_WIN_UI_CANVAS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/ui/ui.h"

typedef struct _cairo cairo_t;

namespace picodex::win {

// DrawText flags.
inline constexpr UINT DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4;
inline constexpr UINT DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20;
inline constexpr UINT DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_NOCLIP = 0x100;

struct SIZE {
  int cx = 0, cy = 0;
};

struct TextMetrics {
  int height = 0;  // ascent + descent
  int ascent = 0;
  int descent = 0;
  int average_char_width = 0;
};

// The text a label shows for "&File": the characters without the single "&"
// markers ("&&" shows one "&"), and the index of the underlined character.
struct MnemonicText {
  std::u16string text;
  int underline = -1;
};
MnemonicText StripMnemonic(std::u16string_view label);

class Canvas {
 public:
  explicit Canvas(cairo_t* cr);  // draws on `cr`, which the caller owns
#if defined(_WIN32)
  // On Windows a canvas draws with the platform's own drawing functions on a
  // device context (an HDC) that the caller owns.
  explicit Canvas(void* device_context);
  void* device_context() const { return dc_; }

 private:
  void* dc_ = nullptr;
  int saved_dc_ = 0;

 public:
#endif
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // The window being drawn: coordinates are its client coordinates, and drawing
  // is clipped to its client rectangle. Used by the window painter.
  void BeginWindow(HWND hwnd, int origin_x, int origin_y, const RECT& clip_in_client);
  void EndWindow();
  HWND window() const { return window_; }

  void FillRect(const RECT& rect, COLORREF colour);
  void FrameRect(const RECT& rect, COLORREF colour);
  void Line(int x0, int y0, int x1, int y1, COLORREF colour);
  void FocusRect(const RECT& rect);  // dotted, as keyboard focus is shown
  void FillEllipse(const RECT& rect, COLORREF colour);
  void FrameEllipse(const RECT& rect, COLORREF colour);
  void FillPolygon(const std::vector<POINT>& points, COLORREF colour);

  void SelectFont(const LogFont& font);
  const LogFont& font() const { return font_; }
  void SetTextColor(COLORREF colour) { text_colour_ = colour; }
  COLORREF text_colour() const { return text_colour_; }

  // Metrics of the selected font for Latin text (the dialog's cell size).
  TextMetrics GetTextMetrics();
  SIZE GetTextExtent(std::u16string_view text);
  // Draws one line with its cell's top-left at (x, y) in the selected font and
  // colour, with the font's underline and strike-out.
  void TextOut(int x, int y, std::u16string_view text);
  // Lays out and draws `text` in `rect` (DT_ flags; "&" marks a mnemonic unless
  // DT_NOPREFIX). Returns the height of the text; with DT_CALCRECT draws nothing
  // and sets rect's right and bottom to what the text needs.
  int DrawText(std::u16string_view text, RECT* rect, UINT flags);

  // The rectangle DrawText(label, rect, flags) covers: the cells of its lines and
  // every pixel of its ink, which may reach past the cell (Thai marks stacked
  // above a consonant, descenders of a large face).
  RECT TextBounds(std::u16string_view label, const RECT& rect, UINT flags);

  struct Problem {
    HWND window;
    std::string what;
    std::u16string text;
  };
  const std::vector<Problem>& problems() const { return problems_; }

 private:
  void SetColour(COLORREF colour);
  void Report(std::string_view what, std::u16string_view text);
  struct PlacedLine {
    int x, y;           // the line cell's top-left
    size_t begin, end;  // the characters it shows
  };
  std::vector<PlacedLine> PlaceLines(const std::u16string& text, const RECT& rect, UINT flags, int* widest,
                                     int* total_height);
  // Breaks a paragraph into lines no wider than `width` (all of it when <= 0).
  std::vector<std::pair<size_t, size_t>> BreakLines(std::u16string_view text, int width, bool word_break);

  cairo_t* cr_;
  HWND window_ = nullptr;
  RECT clip_;
  LogFont font_;
  COLORREF text_colour_ = 0;
  std::vector<Problem> problems_;
};

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_UI_CANVAS_H_

// Fonts for the window layer: a logical font and a text become a real font chosen
// by the text's script, and the text shaped into positioned glyphs.
#ifndef PICODEX_PLATFORM_WIN_UI_FONTS_H_
#define PICODEX_PLATFORM_WIN_UI_FONTS_H_

#include <cairo.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/ui/ui.h"

namespace picodex::win::fonts {

struct ShapedText {
  cairo_scaled_font_t* font = nullptr;  // owned by the font cache
  std::vector<cairo_glyph_t> glyphs;    // x from 0, y 0 on the baseline
  double width = 0;
  bool missing_glyph = false;  // a visible character had no glyph in the font
};

// Shapes `text` (one line) with the font that covers its script.
ShapedText Shape(const LogFont& font, std::u16string_view text);

struct Metrics {
  double ascent = 0, descent = 0;
};
// Metrics of the Latin face of `font` (the dialog cell).
Metrics LatinMetrics(const LogFont& font);

// The family chosen for a text: "DejaVu Sans", "Garuda" or "WenQuanYi Micro Hei",
// or an installed family named by the font.
std::string FamilyFor(const LogFont& font, std::u16string_view text);

}  // namespace picodex::win::fonts

#endif  // PICODEX_PLATFORM_WIN_UI_FONTS_H_

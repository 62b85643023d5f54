// Text output of the metafile device context: the font of the record through
// cairo's font selection (fontconfig behind it), alignment, background and the
// per-character advances of ExtTextOut.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/kit/metafile/metafile_player.h"

namespace picodex::kit::metafile {
namespace {

// Draws one run of text on the cairo context: picks a face and pixel size, measures the run,
// aligns it about an anchor, then paints the background, the glyphs and the decoration lines.
// Sizes and advances are scaled by the lengths of the mapped unit axes, while the mapping's
// direction enters as a rotation, so after the rotate positions are plain offsets from the anchor.
// The size must be settled before the final font extents are read, because alignment, the area
// charge and the lines all use them.
constexpr double kDefaultFontPixels = 16;  // the system font of a 96 dpi screen
constexpr double kMaxFontPixels = 8192;
constexpr double kMinFontPixels = 0.5;     // anything smaller draws nothing visible

// The generic family a font asks for when it names no face: LOGFONT's
// lfPitchAndFamily high nibble.
constexpr const char* kGenericFamilies[] = {
    "sans-serif",  // FF_DONTCARE
    "serif",       // FF_ROMAN
    "sans-serif",  // FF_SWISS
    "monospace",   // FF_MODERN
    "cursive",     // FF_SCRIPT
    "fantasy",     // FF_DECORATIVE
};

// A named face wins. Otherwise the high nibble indexes the table, so 0x31 gives entry 3,
// monospace; nibbles past the table fall back to sans-serif.
std::string FamilyOf(const Font& font) {
  if (!font.face.empty()) return font.face;
  const size_t family = font.pitch_and_family >> 4;
  return family < std::size(kGenericFamilies) ? kGenericFamilies[family] : "sans-serif";
}

// Splits UTF-8 into its characters (the string is valid: our converters make it).
std::vector<std::string> Characters(const std::string& utf8) {
  std::vector<std::string> out;
  for (size_t i = 0; i < utf8.size();) {
    size_t n = 1;
    const auto lead = static_cast<uint8_t>(utf8[i]);
    if (lead >= 0xF0) n = 4;
    else if (lead >= 0xE0) n = 3;
    else if (lead >= 0xC0) n = 2;
    // A sequence cut off by the end of the string takes only the bytes that are left. As n stays
    // at least 1, the loop always advances.
    n = std::min(n, utf8.size() - i);
    out.push_back(utf8.substr(i, n));
    i += n;
  }
  return out;
}

void SetColor(cairo_t* cr, Color c) {
  cairo_set_source_rgb(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0);
}

}  // namespace

void Canvas::Text(const TextRun& run) {
  const Affine to_output = LogicalToOutput();
  const double x_scale = std::hypot(to_output.xx, to_output.yx);
  const double y_scale = std::hypot(to_output.xy, to_output.yy);
  const Font& font = state_.font;
  const bool update_cp = (state_.text_align & kTextAlignUpdateCp) != 0;
  const Point origin = update_cp ? state_.current : run.origin;
  const Point anchor = ToDevice(origin);

  // The rectangle is filled even when the string is empty, so this comes before the early return.
  // PatBlt paints with the current brush, which is why the brush is swapped for the background
  // colour and then put back.
  if ((run.options & kTextOptionOpaque) != 0 && run.rect) {
    const Color saved = state_.brush.color;
    const uint32_t saved_style = state_.brush.style;
    state_.brush.color = state_.bk_color, state_.brush.style = kBrushSolid;
    PatBlt(*run.rect, RasterOp::kPatCopy);
    state_.brush.color = saved, state_.brush.style = saved_style;
  }
  if (run.utf8.empty()) return;

  cairo_save(cr_);
  if ((run.options & kTextOptionClipped) != 0 && run.rect) IntersectClipRect(*run.rect);
  const std::string family = FamilyOf(font);
  cairo_select_font_face(cr_, family.c_str(),
                         font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  // Zero height means the default size, unscaled; a negative height is the em size itself and
  // needs no correction below.
  double size = font.height == 0 ? kDefaultFontPixels : std::fabs(double(font.height)) * y_scale;
  if (!std::isfinite(size)) size = kDefaultFontPixels;
  size = std::min(size, kMaxFontPixels);
  cairo_font_extents_t fe;
  if (font.height > 0 && size >= kMinFontPixels) {
    // A positive height is the cell (ascent plus descent), not the em.
    cairo_set_font_size(cr_, size);
    cairo_font_extents(cr_, &fe);
    // With a requested cell of 20 whose ascent and descent measure 24, the em becomes 20 * 20 /
    // 24, about 16.7, and the cell then comes out at 20.
    if (fe.ascent + fe.descent > 0) size = size * size / (fe.ascent + fe.descent);
  }
  // The negated test also catches NaN. Every exit after cairo_save has to restore.
  if (!(size >= kMinFontPixels)) return cairo_restore(cr_);
  cairo_set_font_size(cr_, size);
  cairo_font_extents(cr_, &fe);

  const std::vector<std::string> chars = Characters(run.utf8);
  // Advances are used only when there is exactly one per character, since the drawing loop indexes
  // both lists together. Otherwise cairo's own advances apply.
  const bool use_dx = !run.dx.empty() && run.dx.size() == chars.size();
  double width = 0;
  if (use_dx) {
    for (const double d : run.dx) width += d * x_scale;
    if (!std::isfinite(width)) width = 0;
  } else {
    cairo_text_extents_t te;
    cairo_text_extents(cr_, run.utf8.c_str(), &te);
    width = te.x_advance;
  }
  width = std::clamp(width, -kMaxFontPixels * 1024, kMaxFontPixels * 1024);
  if (!ChargeArea(std::fabs(width) * (fe.ascent + fe.descent))) return cairo_restore(cr_);

  const uint32_t horizontal = state_.text_align & kTextAlignHorizontalMask;
  const uint32_t vertical = state_.text_align & kTextAlignVerticalMask;
  // x is the run's left end and y its baseline, relative to the anchor. With y growing downwards,
  // top alignment moves the baseline down by the ascent.
  const double x = horizontal == kTextAlignRight    ? -width
                   : horizontal == kTextAlignCenter ? -width / 2
                                                    : 0;
  const double y = vertical == kTextAlignBaseline ? 0
                   : vertical == kTextAlignBottom ? -fe.descent
                                                  : fe.ascent;
  // The baseline follows the mapped x axis, turned by the font's escapement.
  double angle = std::atan2(to_output.yx, to_output.xx) -
                 font.escapement / 10.0 * std::numbers::pi / 180;
  // Escapement counts tenths of a degree anticlockwise while cairo's angles grow clockwise on
  // screen, hence the subtraction: 900 turns the text by -90 degrees.
  if (!std::isfinite(angle)) angle = 0;
  cairo_translate(cr_, anchor.x, anchor.y);
  cairo_rotate(cr_, angle);

  if (state_.bk_mode == kBkOpaque) {
    SetColor(cr_, state_.bk_color);
    cairo_rectangle(cr_, std::min(x, x + width), y - fe.ascent, std::fabs(width),
                    fe.ascent + fe.descent);
    cairo_fill(cr_);
  }
  SetColor(cr_, state_.text_color);
  if (use_dx) {
    double pen_x = x;
    for (size_t i = 0; i < chars.size(); ++i) {
      cairo_move_to(cr_, pen_x, y);
      cairo_show_text(cr_, chars[i].c_str());
      pen_x += run.dx[i] * x_scale;
    }
  } else {
    cairo_move_to(cr_, x, y);
    cairo_show_text(cr_, run.utf8.c_str());
  }
  const double thickness = std::max(1.0, size / 14);
  if (font.underline) cairo_rectangle(cr_, x, y + fe.descent / 2, width, thickness);
  if (font.strikeout) cairo_rectangle(cr_, x, y - fe.ascent / 3, width, thickness);
  if (font.underline || font.strikeout) cairo_fill(cr_);
  cairo_restore(cr_);

  // The pen moves in logical units, so 100 output pixels at a scale of 2 advance it by 50. Only x
  // changes.
  if (update_cp && x_scale > 0) state_.current.x = origin.x + width / x_scale;
}

}  // namespace picodex::kit::metafile

/*
 * Turns a logical font and a line of text into positioned glyphs. Shape picks one family for the
 * whole text, works out the em size, takes a cairo font from a cache keyed by family, size and
 * style, and has HarfBuzz lay the text out on the FreeType face beneath it. LatinMetrics uses the
 * same cache but always the Latin family, so a line's height does not depend on its text. The
 * cache owns the fonts and drops none while the program runs, so the pointers handed out stay
 * valid. The caches have no lock, so calls must not overlap between threads.
 */
#include "platform/win/ui/fonts.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "platform/win/unicode.h"

namespace picodex::win::fonts {
namespace {

constexpr const char* kLatinFamily = "DejaVu Sans";
constexpr const char* kThaiFamily = "Garuda";
constexpr const char* kCjkFamily = "WenQuanYi Micro Hei";

// Names that programs use for "the system's dialog font"; they never name an
// installed font here, so they map by script.
constexpr std::u16string_view kDialogAliases[] = {
    u"", u"MS Shell Dlg", u"MS Shell Dlg 2", u"MS Sans Serif", u"Tahoma", u"Segoe UI", u"System",
};

bool IsThai(char32_t c) { return c >= 0x0E00 && c <= 0x0E7F; }
bool IsCjk(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xA960 && c <= 0xA97F) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

struct FontKey {
  std::string family;
  double em;
  bool bold;
  bool italic;
  // Supplies the ordering std::map needs. The em size is compared exactly, so each fractional size
  // gets an entry of its own.
  auto operator<=>(const FontKey&) const = default;
};

struct ScaledFontDeleter {
  void operator()(cairo_scaled_font_t* f) const { cairo_scaled_font_destroy(f); }
};

// A null font is cached as well, so a font that failed to load is not tried again on each call.
struct CachedFont {
  std::unique_ptr<cairo_scaled_font_t, ScaledFontDeleter> font;
  bool synthetic_bold = false;
};

std::map<FontKey, CachedFont>& Cache() {
  static std::map<FontKey, CachedFont> cache;
  return cache;
}

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using UniquePattern = std::unique_ptr<FcPattern, PatternDeleter>;

UniquePattern MatchPattern(const FontKey& key) {
  UniquePattern pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(key.family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, key.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, key.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, key.em);
  // fontconfig requires both substitutions before FcFontMatch. The match is the nearest font it
  // knows, which may belong to another family than the one asked for.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  return UniquePattern(FcFontMatch(nullptr, pattern.get(), &result));
}

CachedFont MakeFont(const FontKey& key) {
  CachedFont cached;
  UniquePattern match = MatchPattern(key);
  if (!match) return cached;
  // These defaults stand when the matched pattern lacks a property.
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  FcBool embolden = FcFalse;
  FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant);
  FcPatternGetBool(match.get(), FC_EMBOLDEN, 0, &embolden);
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match.get());
  // Faces without a bold or italic style (WenQuanYi) are emboldened and slanted
  // by the rasteriser; HarfBuzz does not know, so the advances are widened below.
  unsigned synth = 0;
  // Bold is synthesised when the configuration asks for it or the matched face is lighter than
  // demibold; a real bold face is left alone.
  if (key.bold && (embolden || weight < FC_WEIGHT_DEMIBOLD)) synth |= CAIRO_FT_SYNTHESIZE_BOLD;
  if (key.italic && slant == FC_SLANT_ROMAN) synth |= CAIRO_FT_SYNTHESIZE_OBLIQUE;
  cairo_ft_font_face_set_synthesize(face, synth);
  cached.synthetic_bold = (synth & CAIRO_FT_SYNTHESIZE_BOLD) != 0;
  cairo_matrix_t size, identity;
  // The scale carries the em size and the other matrix is the identity, so cairo's measurements
  // come out in pixels.
  cairo_matrix_init_scale(&size, key.em, key.em);
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  // Unhinted metrics stay fractional instead of being rounded to whole pixels.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cached.font.reset(cairo_scaled_font_create(face, &size, &identity, options));
  // The scaled font holds what it needs, so the options and the face can be released here.
  cairo_font_options_destroy(options);
  cairo_font_face_destroy(face);
  // cairo reports failure through an error object, not a null pointer. Resetting it lets callers
  // test for null alone.
  if (cairo_scaled_font_status(cached.font.get()) != CAIRO_STATUS_SUCCESS) cached.font.reset();
  return cached;
}

const CachedFont& GetFont(const FontKey& key) {
  auto& cache = Cache();
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, MakeFont(key)).first;
  // Map nodes do not move when others are inserted, so the reference stays valid as the cache
  // grows.
  return it->second;
}

bool FamilyInstalled(const std::string& family) {
  static std::map<std::string, bool> known;
  auto it = known.find(family);
  if (it != known.end()) return it->second;
  // The size is arbitrary, as only the family matters. Because a match may be a substitute, its
  // name is compared with the one requested. The answer is remembered, so a font installed later
  // goes unnoticed.
  UniquePattern match = MatchPattern({family, 11, false, false});
  FcChar8* found = nullptr;
  bool same = match && FcPatternGetString(match.get(), FC_FAMILY, 0, &found) == FcResultMatch &&
              FcStrCmpIgnoreCase(found, reinterpret_cast<const FcChar8*>(family.c_str())) == 0;
  known.emplace(family, same);
  return same;
}

// A height of -12 gives 12 pixels, 16 gives about 13.8 and 0 falls back to 11. The extra pixel for
// the CJK family comes after the clamp, so -12 becomes 13 there.
double EmPixels(const LogFont& font, const std::string& family) {
  // A negative height is the character (em) height; a positive one the cell,
  // which for these faces is about 1.16 em.
  double em = font.height < 0 ? -font.height : font.height > 0 ? font.height / 1.16 : 11.0;
  em = std::clamp(em, 1.0, 400.0);
  // Ideographs at the Latin em size read a size smaller than their Latin text.
  if (family == kCjkFamily) em += 1;
  return em;
}

// Controls, spaces, the zero-width space and the byte order mark draw nothing, so a missing glyph
// for them is not reported.
bool IsInvisible(char32_t c) { return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x200B || c == 0xFEFF; }

}  // namespace

std::string FamilyFor(const LogFont& font, std::u16string_view text) {
  bool thai = false, cjk = false;
  for (char16_t c : text) {
    thai = thai || IsThai(c);
    cjk = cjk || IsCjk(c);
  }
  // Script comes before the named face: one CJK character sends the whole text to the CJK family,
  // even beside Thai or with an installed face named.
  if (cjk) return kCjkFamily;
  if (thai) return kThaiFamily;
  const bool alias = std::ranges::find(kDialogAliases, std::u16string_view(font.face)) != std::end(kDialogAliases);
  if (!alias) {
    const std::string named = Utf16ToUtf8(font.face);
    if (FamilyInstalled(named)) return named;
  }
  return kLatinFamily;
}

ShapedText Shape(const LogFont& font, std::u16string_view text) {
  ShapedText shaped;
  const std::string family = FamilyFor(font, text);
  const CachedFont& cached = GetFont({family, EmPixels(font, family), font.weight >= 600, font.italic});
  shaped.font = cached.font.get();
  // An empty text still returns its font, with no glyphs and a width of 0.
  if (!shaped.font || text.empty()) return shaped;
  // The FreeType face may be used only until the unlock below, so the HarfBuzz objects built on it
  // are destroyed first.
  FT_Face face = cairo_ft_scaled_font_lock_face(shaped.font);
  if (!face) return shaped;
  hb_font_t* hb_font = hb_ft_font_create_referenced(face);
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                      static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(hb_font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  // The widening for synthetic bold is 1/24 of the em, half a pixel at 12 pixels.
  const double bold_extra = cached.synthetic_bold ? EmPixels(font, family) / 24.0 : 0.0;
  double x = 0;
  for (unsigned i = 0; i < count; ++i) {
    // A cluster is an index into the UTF-16 text and leads from a glyph back to its source
    // character.
    const char16_t source = info[i].cluster < text.size() ? text[info[i].cluster] : u' ';
    if (info[i].codepoint == 0 && !IsInvisible(source)) shaped.missing_glyph = true;
    // HarfBuzz positions are in 1/64 pixel, so an advance of 448 is 7 pixels. Its y axis points up
    // and cairo's down, hence the minus sign.
    shaped.glyphs.push_back({info[i].codepoint, x + pos[i].x_offset / 64.0, -pos[i].y_offset / 64.0});
    x += pos[i].x_advance / 64.0;
    // Marks with no advance, such as Thai vowel signs above a consonant, get no extra width and
    // stay over their base.
    if (pos[i].x_advance > 0) x += bold_extra;
  }
  shaped.width = x;
  hb_buffer_destroy(buffer);
  hb_font_destroy(hb_font);
  cairo_ft_scaled_font_unlock_face(shaped.font);
  return shaped;
}

Metrics LatinMetrics(const LogFont& font) {
  const CachedFont& cached = GetFont({kLatinFamily, EmPixels(font, kLatinFamily), font.weight >= 600, font.italic});
  Metrics metrics;
  // Without a font the metrics stay 0, and GetDialogBaseUnits then uses its own fallback height.
  if (!cached.font) return metrics;
  cairo_font_extents_t extents;
  cairo_scaled_font_extents(cached.font.get(), &extents);
  metrics.ascent = extents.ascent;
  metrics.descent = extents.descent;
  return metrics;
}

}  // namespace picodex::win::fonts

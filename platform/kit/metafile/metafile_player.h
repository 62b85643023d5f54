// Private to the kit's Windows metafile player (WMF and EMF).
//
// The two record parsers (wmf_player.cpp, emf_player.cpp) share one device context
// and its drawing (Canvas, canvas.cpp), a DIB decoder (dib.cpp) and the text
// conversions (text_encoding.cpp). All geometry is transformed by our own code
// (world, then window/viewport, then the device offset) and clamped before it
// reaches cairo, whose transform stays the identity; so no file value can hand
// cairo a NaN or a coordinate outside its fixed-point range.
#ifndef PICODEX_PLATFORM_KIT_METAFILE_METAFILE_PLAYER_H_
#define PICODEX_PLATFORM_KIT_METAFILE_METAFILE_PLAYER_H_

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/kit/byte_reader.h"
#include "platform/kit/image.h"

namespace picodex::kit::metafile {

using Bytes = std::span<const uint8_t>;

// ---------------------------------------------------------------------------------
// Geometry

struct Point {
  double x = 0, y = 0;
};

// x' = xx*x + xy*y + x0, y' = yx*x + yy*y + y0 (the layout of cairo_matrix_t).
struct Affine {
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;

  Point Apply(Point p) const { return {xx * p.x + xy * p.y + x0, yx * p.x + yy * p.y + y0}; }
  Point ApplyLinear(Point p) const { return {xx * p.x + xy * p.y, yx * p.x + yy * p.y}; }
  // The map that applies `this` first and `next` after it.
  Affine Then(const Affine& next) const;
  double Determinant() const { return xx * yy - xy * yx; }
  bool IsFinite() const;
};

// Inclusive-exclusive logical rectangle as the records give it (corners, any order).
struct Rect {
  Point a, b;
};

// ---------------------------------------------------------------------------------
// GDI objects and the device context

struct Color {
  uint8_t red = 0, green = 0, blue = 0;
};
// COLORREF: 0x00BBGGRR. Palette-relative forms (high byte 1 or 2) keep their RGB.
inline Color ColorFromRef(uint32_t ref) {
  return {uint8_t(ref & 0xFF), uint8_t((ref >> 8) & 0xFF), uint8_t((ref >> 16) & 0xFF)};
}

// Values fixed by the metafile formats.
inline constexpr uint32_t kPenStyleMask = 0x0F;
inline constexpr uint32_t kPenSolid = 0, kPenDash = 1, kPenDot = 2, kPenDashDot = 3,
                          kPenDashDotDot = 4, kPenNull = 5, kPenInsideFrame = 6;
inline constexpr uint32_t kPenEndCapMask = 0x0F00, kPenEndCapSquare = 0x0100,
                          kPenEndCapFlat = 0x0200;
inline constexpr uint32_t kPenJoinMask = 0xF000, kPenJoinBevel = 0x1000, kPenJoinMiter = 0x2000;
inline constexpr uint32_t kBrushSolid = 0, kBrushNull = 1, kBrushHatched = 2, kBrushPattern = 3,
                          kBrushDibPattern = 5, kBrushDibPatternPt = 6;
inline constexpr int32_t kBkTransparent = 1, kBkOpaque = 2;
inline constexpr int32_t kFillAlternate = 1, kFillWinding = 2;
inline constexpr uint32_t kTextAlignUpdateCp = 1, kTextAlignRight = 2, kTextAlignCenter = 6,
                          kTextAlignHorizontalMask = 6, kTextAlignBottom = 8,
                          kTextAlignBaseline = 24, kTextAlignVerticalMask = 24;
inline constexpr uint32_t kTextOptionOpaque = 2, kTextOptionClipped = 4;
inline constexpr int32_t kArcCounterClockwise = 1, kArcClockwise = 2;
inline constexpr int32_t kStretchHalftone = 4;

enum class MapMode : int32_t {
  kText = 1,
  kLoMetric = 2,
  kHiMetric = 3,
  kLoEnglish = 4,
  kHiEnglish = 5,
  kTwips = 6,
  kIsotropic = 7,
  kAnisotropic = 8,
};

struct SurfaceDestroyer {
  void operator()(cairo_surface_t* s) const {
    if (s != nullptr) cairo_surface_destroy(s);
  }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroyer>;
using SharedSurface = std::shared_ptr<cairo_surface_t>;

struct Pen {
  uint32_t style = kPenSolid;  // style, end cap and join bits
  double width = 0;            // logical units; 0 is one device pixel
  Color color;
};

struct Brush {
  uint32_t style = kBrushSolid;
  Color color{255, 255, 255};
  uint32_t hatch = 0;
  SharedSurface pattern;  // pattern brushes only
};

struct Font {
  int32_t height = 0;      // logical units; < 0 character height, > 0 cell height
  int32_t escapement = 0;  // tenths of a degree, counter-clockwise
  int32_t weight = 400;
  bool italic = false, underline = false, strikeout = false;
  uint8_t charset = 0;
  uint8_t pitch_and_family = 0;
  std::string face;  // UTF-8
};

struct DcState {
  Pen pen;
  Brush brush;
  Font font;
  Color text_color{0, 0, 0};
  Color bk_color{255, 255, 255};
  int32_t bk_mode = kBkOpaque;
  uint32_t text_align = 0;
  int32_t poly_fill_mode = kFillAlternate;
  int32_t arc_direction = kArcCounterClockwise;
  int32_t stretch_mode = 0;
  MapMode map_mode = MapMode::kText;
  Point window_org, window_ext{1, 1}, viewport_org, viewport_ext{1, 1};
  Affine world;
  Point current;  // current position, logical
};

// ---------------------------------------------------------------------------------
// Drawing

enum class ArcKind { kArc, kArcTo, kChord, kPie };

// Raster operations we draw; other codes fall back to a copy.
enum class RasterOp { kSrcCopy, kSrcAnd, kSrcPaint, kSrcInvert, kNotSrcCopy, kPatCopy,
                      kPatInvert, kDstInvert, kBlackness, kWhiteness, kNop };
RasterOp RasterOpFromCode(uint32_t rop);

struct TextRun {
  Point origin;             // logical; ignored with TA_UPDATECP
  std::string utf8;
  std::vector<double> dx;   // logical advances, one per character, or empty
  uint32_t options = 0;     // ETO_OPAQUE / ETO_CLIPPED
  std::optional<Rect> rect;
};

// A path in device space, kept so that a path recorded between BeginPath and
// EndPath survives the immediate drawing done meanwhile.
struct DevicePath {
  enum class Op : uint8_t { kMove, kLine, kCurve, kClose };
  std::vector<Op> ops;
  std::vector<Point> points;  // one per move/line, three per curve
};

// Where the device context's device lies in the output picture, and the device's
// size in pixels and millimetres: the metric mapping modes and the extents that
// SetMapMode installs are made from them.
struct DeviceSetup {
  uint32_t width = 0, height = 0;  // output pixels
  Affine device_to_output;
  Point device_pixels{960, 960}, device_mm{254, 254};  // 96 dpi unless the file says
};

// A device context drawing with cairo onto the output surface. Every drawing call
// takes logical coordinates. Drawing is charged against a budget of touched pixels;
// once it is spent, nothing more is drawn and Exhausted() says so.
class Canvas {
 public:
  Canvas(cairo_t* cr, const DeviceSetup& setup);
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  DcState& State() { return state_; }
  bool Exhausted() const { return budget_ <= 0; }

  // Device context stack. RestoreDc takes GDI's argument: < 0 relative, > 0 absolute.
  void SaveDc();
  void RestoreDc(int32_t which);

  // Mapping. SetMapMode installs the extents of the mode as GDI does (the metric
  // modes' and, for MM_ISOTROPIC, MM_LOMETRIC's); the extent setters change
  // nothing outside MM_ISOTROPIC and MM_ANISOTROPIC, and a zero extent is refused.
  Affine LogicalToOutput() const;
  void SetMapMode(MapMode mode);
  void SetWindowExt(Point ext);
  void SetViewportExt(Point ext);
  // Places the device in the picture so that the current viewport covers it
  // exactly, and with it the window mapped onto that viewport.
  void FitViewportToPicture();

  // Lines and shapes.
  void MoveTo(Point p);
  void LineTo(Point p);
  void Polyline(std::span<const Point> points);
  void PolylineTo(std::span<const Point> points);
  void Polygon(std::span<const Point> points);
  void PolyPolygon(std::span<const Point> points, std::span<const uint32_t> counts);
  void PolyPolyline(std::span<const Point> points, std::span<const uint32_t> counts);
  void PolyBezier(std::span<const Point> points);
  void PolyBezierTo(std::span<const Point> points);
  void Rectangle(const Rect& r);
  void RoundRect(const Rect& r, Point corner);
  void Ellipse(const Rect& r);
  void ArcShape(ArcKind kind, const Rect& box, Point start, Point end);

  // Paths.
  void BeginPath();
  void EndPath();
  void AbortPath();
  void CloseFigure();
  void DrawPath(bool fill, bool stroke);

  // Clipping, in logical coordinates.
  void IntersectClipRect(const Rect& r);
  void ExcludeClipRect(const Rect& r);
  void ResetClip();

  // Pixels and bitmaps. `src` is in bitmap pixels, top-left origin.
  void SetPixel(Point p, Color c);
  void PatBlt(const Rect& dest, RasterOp op);
  void DrawBitmap(const Rect& dest, const Rect& src, cairo_surface_t* bitmap, RasterOp op);

  void Text(const TextRun& run);

 private:
  struct Saved {
    DcState state;
  };
  Point ToDevice(Point logical) const;
  double DeviceScale() const;  // logical length to device length
  void StartFigure(Point logical);
  void AddLine(Point logical);
  void AddCurve(Point c1, Point c2, Point end);
  void AddClose();
  void AddEllipseArc(Point center, Point radii, double t0, double sweep, bool connect);
  void AddRectangle(const Rect& r);
  void Finish(bool fill, bool stroke);
  void EmitPath(const DevicePath& path, double offset) const;
  bool Charge(const DevicePath& path);
  bool ChargeArea(double area);
  void SetBrushSource();
  bool SetPenSource();

  cairo_t* cr_;
  DeviceSetup setup_;
  DcState state_;
  std::vector<Saved> stack_;
  DevicePath path_;            // the figure being built
  DevicePath recorded_path_;   // the path closed by EndPath
  bool recording_path_ = false;
  double budget_ = 0;
};

// ---------------------------------------------------------------------------------
// Bitmaps and text

// A device-independent bitmap: `info` starts with its header and colour table,
// `bits` holds the pixel rows. Colour usage 1 (palette indices) is refused. nullptr
// when the bitmap is malformed, compressed in a way we do not read, or over `limits`.
SurfacePtr DecodeDib(Bytes info, Bytes bits, uint32_t color_usage, const DecodeLimits& limits);
// The packed form: header, colour table and rows back to back.
SurfacePtr DecodePackedDib(Bytes packed, uint32_t color_usage, const DecodeLimits& limits);

// Text of a WMF record or EXTTEXTOUTA, in the code page of the font's character set.
std::string AnsiToUtf8(Bytes text, uint8_t charset);
std::string Utf16LeToUtf8(Bytes text);
// Number of characters (code points) in a UTF-8 string.
size_t CountCodePoints(const std::string& utf8);

// ---------------------------------------------------------------------------------
// The two formats

struct Picture {
  uint32_t width = 0, height = 0;
  double dpi_x = 96, dpi_y = 96;
};

// Caps shared by both players.
inline constexpr uint32_t kMaxRecords = 1'000'000;
inline constexpr size_t kMaxDcDepth = 1024;
inline constexpr uint64_t kMaxPatternPixelsTotal = 16ull << 20;

bool LooksLikeWmf(Bytes data);
bool ReadWmfPicture(Bytes data, Picture& picture, std::string& error);
bool PlayWmf(Bytes data, Canvas& canvas, const DecodeLimits& limits, std::string& error);

bool LooksLikeEmf(Bytes data);
bool ReadEmfPicture(Bytes data, Picture& picture, DeviceSetup& setup, std::string& error);
bool PlayEmf(Bytes data, Canvas& canvas, const DecodeLimits& limits, std::string& error);

}  // namespace picodex::kit::metafile

#endif  // PICODEX_PLATFORM_KIT_METAFILE_METAFILE_PLAYER_H_

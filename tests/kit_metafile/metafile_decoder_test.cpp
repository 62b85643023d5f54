// The kit's metafile player: picture size, filling, pen widths, mapping modes,
// text, bitmaps, and clean failure on malformed files. Fixtures are built by
// metafile_writer.h.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>
#include <string>
#include <vector>

#include "platform/kit/codecs.h"
#include "tests/kit_metafile/metafile_writer.h"

// fontconfig and cairo keep the font configuration and resolved faces in process-wide
// caches they free only at their own shutdown; LeakSanitizer would report them at exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libcairo.so\n";
}

namespace picodex::kit {
namespace {

using testing::EmfWriter;
using testing::Rgb;
using testing::WmfWriter;
namespace t = ::picodex::kit::testing;

constexpr uint32_t kRed = Rgb(255, 0, 0), kBlack = Rgb(0, 0, 0);
constexpr uint16_t kNullPenStyle = 5, kNullBrushStyle = 1;

struct Probe {
  int x, y;          // top-down picture coordinates
  uint32_t rgb;      // 0xRRGGBB
};

// The colour at (x, y) counted from the top, as 0xRRGGBB.
uint32_t ColorAt(const Image& image, int x, int y) {
  const RgbQuad q = image.GetPixelColor(uint32_t(x), image.Height() - 1 - uint32_t(y));
  return uint32_t(q.red) << 16 | uint32_t(q.green) << 8 | q.blue;
}

bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 40) return false;
  }
  return true;
}

std::string Hex(uint32_t v) {
  char buf[16];
  snprintf(buf, sizeof buf, "%06X", v);
  return buf;
}

Image Decode(const std::vector<uint8_t>& file, const DecodeLimits& limits = {}) {
  Image image;
  EXPECT_TRUE(DecodeMetafile(file, image, limits)) << image.LastError();
  return image;
}

void ExpectProbes(const Image& image, const std::vector<Probe>& probes) {
  ASSERT_TRUE(image.IsValid());
  for (const Probe& p : probes) {
    const uint32_t got = ColorAt(image, p.x, p.y);
    EXPECT_TRUE(Near(got, p.rgb)) << "at (" << p.x << ", " << p.y << "): got " << Hex(got)
                                  << ", expected " << Hex(p.rgb);
  }
}

bool IsDark(uint32_t rgb) { return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) < 3 * 128; }

// ---------------------------------------------------------------------------------
// Drawing cases: a file and what some of its pixels must be.

struct DrawCase {
  std::string name;
  std::vector<uint8_t> file;
  uint32_t width, height;
  std::vector<Probe> probes;
};

std::vector<DrawCase> DrawCases() {
  std::vector<DrawCase> cases;
  // A filled ellipse is filled, not just outlined: red at its centre.
  cases.push_back({"WmfFilledEllipse",
                   WmfWriter()
                       .Window(0, 0, 100, 100)
                       .Brush(0, kRed).Select(0)
                       .Pen(kNullPenStyle, 0, 0).Select(1)
                       .Shape(t::kWmfEllipse, 10, 10, 90, 90)
                       .Placeable(0, 0, 100, 100, 96),
                   100, 100,
                   {{50, 50, 0xFF0000}, {20, 50, 0xFF0000}, {2, 2, 0xFFFFFF}, {95, 95, 0xFFFFFF}}});
  cases.push_back({"EmfFilledEllipse",
                   EmfWriter()
                       .Brush(1, kRed).Select(1)
                       .Select(t::kStockNullPen)
                       .Shape(t::kEmrEllipse, 10, 10, 90, 90)
                       .Finish(0, 0, 99, 99),
                   100, 100,
                   {{50, 50, 0xFF0000}, {80, 50, 0xFF0000}, {2, 2, 0xFFFFFF}}});
  // The placeable frame is kept whole: its margin stays white, and its units per
  // inch set the scale (48 units per inch at 96 dpi: 2 pixels a unit).
  cases.push_back({"WmfPlaceableMargins",
                   WmfWriter()
                       .Window(-20, -10, 240, 120)
                       .Brush(0, kBlack).Select(0)
                       .Pen(kNullPenStyle, 0, 0).Select(1)
                       .Shape(t::kWmfRectangle, 0, 0, 200, 100)
                       .Placeable(-20, -10, 220, 110, 48),
                   480, 240,
                   {{38, 18, 0xFFFFFF}, {42, 22, 0x000000}, {400, 200, 0x000000},
                    {438, 218, 0x000000}, {442, 222, 0xFFFFFF}}});
  // A file without a placeable header takes its size from the window.
  cases.push_back({"WmfPlainWindowSize",
                   WmfWriter()
                       .Window(100, 50, 200, 80)
                       .Brush(0, kBlack).Select(0)
                       .Shape(t::kWmfRectangle, 100, 50, 150, 90)
                       .Plain(),
                   200, 80,
                   {{25, 20, 0x000000}, {75, 20, 0xFFFFFF}, {25, 60, 0xFFFFFF}}});
  // Anisotropic window 2000x1000 into a 200x100 frame: a tenth in each axis.
  cases.push_back({"WmfAnisotropicWindow",
                   WmfWriter()
                       .Record(t::kWmfSetMapMode, {8})
                       .Window(0, 0, 2000, 1000)
                       .Brush(0, kBlack).Select(0)
                       .Pen(kNullPenStyle, 0, 0).Select(1)
                       .Shape(t::kWmfRectangle, 1000, 500, 2000, 1000)
                       .Placeable(0, 0, 200, 100, 96),
                   200, 100,
                   {{150, 75, 0x000000}, {95, 75, 0xFFFFFF}, {150, 45, 0xFFFFFF}}});
  // EMF viewport 100x50 for a 1000x1000 window: x/10, y/20.
  cases.push_back({"EmfAnisotropicViewport",
                   EmfWriter()
                       .Record(t::kEmrSetMapMode, {8})
                       .Record(t::kEmrSetWindowExtEx, {1000, 1000})
                       .Record(t::kEmrSetViewportExtEx, {100, 50})
                       .Brush(1, kBlack).Select(1)
                       .Select(t::kStockNullPen)
                       .Shape(t::kEmrRectangle, 0, 0, 500, 1000)
                       .Finish(0, 0, 99, 49),
                   100, 50,
                   {{25, 25, 0x000000}, {75, 25, 0xFFFFFF}}});
  // Isotropic keeps units square: the smaller scale (1/20) in both axes.
  cases.push_back({"EmfIsotropicViewport",
                   EmfWriter()
                       .Record(t::kEmrSetMapMode, {7})
                       .Record(t::kEmrSetWindowExtEx, {1000, 1000})
                       .Record(t::kEmrSetViewportExtEx, {100, 50})
                       .Brush(1, kBlack).Select(1)
                       .Select(t::kStockNullPen)
                       .Shape(t::kEmrRectangle, 0, 0, 1000, 1000)
                       .Finish(0, 0, 99, 49),
                   100, 50,
                   {{25, 25, 0x000000}, {75, 25, 0xFFFFFF}}});
  // MM_LOMETRIC: 0.1 mm units, y upwards, on a 96 dpi device (100 units = 37.8 px).
  cases.push_back({"EmfLoMetric",
                   EmfWriter()
                       .Record(t::kEmrSetMapMode, {2})
                       .Brush(1, kBlack).Select(1)
                       .Select(t::kStockNullPen)
                       .Shape(t::kEmrRectangle, 0, 0, 100, -100)
                       .Finish(0, 0, 99, 99),
                   100, 100,
                   {{18, 18, 0x000000}, {45, 18, 0xFFFFFF}, {18, 45, 0xFFFFFF}}});
  // The header's bounds are the picture: device (10, 20) is its top-left pixel.
  cases.push_back({"EmfBoundsOffset",
                   EmfWriter()
                       .Brush(1, kBlack).Select(1)
                       .Select(t::kStockNullPen)
                       .Shape(t::kEmrRectangle, 10, 20, 20, 30)
                       .Finish(10, 20, 109, 69),
                   100, 50,
                   {{5, 5, 0x000000}, {15, 5, 0xFFFFFF}, {5, 15, 0xFFFFFF}}});
  // A path filled with the brush.
  cases.push_back({"EmfFilledPath",
                   EmfWriter()
                       .Brush(1, kRed).Select(1)
                       .Record(t::kEmrBeginPath, {})
                       .Raw(t::kEmrPolygon16, [] {
                         std::vector<uint8_t> p(16, 0);  // bounds
                         t::Put32(p, 3);
                         for (const int v : {10, 10, 90, 10, 10, 90}) t::Put16(p, uint32_t(v));
                         return p;
                       }())
                       .Record(t::kEmrEndPath, {})
                       .Record(t::kEmrFillPath, {0, 0, 0, 0})
                       .Finish(0, 0, 99, 99),
                   100, 100,
                   {{25, 25, 0xFF0000}, {75, 75, 0xFFFFFF}}});
  // A DIB lands where the record puts it, top row at the top, colours intact.
  const std::vector<uint8_t> dib = t::Dib24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00});
  const std::vector<Probe> dib_probes = {{30, 30, 0xFF0000}, {50, 30, 0x00FF00}, {30, 50, 0x0000FF},
                                         {50, 50, 0xFFFF00}, {15, 15, 0xFFFFFF}, {65, 65, 0xFFFFFF}};
  cases.push_back({"WmfStretchDib",
                   WmfWriter().Window(0, 0, 100, 100).StretchDib(20, 20, 40, 40, 2, 2, dib).Plain(),
                   100, 100, dib_probes});
  cases.push_back({"EmfStretchDibits",
                   EmfWriter().StretchDibits(20, 20, 40, 40, 2, 2, dib).Finish(0, 0, 99, 99),
                   100, 100, dib_probes});
  return cases;
}

class MetafileDrawing : public ::testing::TestWithParam<DrawCase> {};

TEST_P(MetafileDrawing, SizeAndPixels) {
  const DrawCase& c = GetParam();
  const Image image = Decode(c.file);
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(image.Width(), c.width);
  EXPECT_EQ(image.Height(), c.height);
  EXPECT_EQ(image.Bpp(), 24u);
  ExpectProbes(image, c.probes);
}

INSTANTIATE_TEST_SUITE_P(Cases, MetafileDrawing, ::testing::ValuesIn(DrawCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------
// Placement: every pixel of the picture against the shapes it should show. A
// pixel is checked when everything within a pixel of its centre (inside the
// picture) has the same expected colour, so anti-aliased edges are left out but
// the picture's own border rows and columns are not: a shape meant to reach the
// frame must reach it.

struct Region {
  enum Kind { kRect, kEllipse } kind;
  double left, top, right, bottom;  // picture pixels
  uint32_t rgb;
};

uint32_t ExpectedAt(const std::vector<Region>& regions, double x, double y) {
  uint32_t rgb = 0xFFFFFF;
  for (const Region& r : regions) {
    bool inside = x > r.left && x < r.right && y > r.top && y < r.bottom;
    if (r.kind == Region::kEllipse) {
      const double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
      const double dx = (x - cx) / ((r.right - r.left) / 2), dy = (y - cy) / ((r.bottom - r.top) / 2);
      inside = dx * dx + dy * dy < 1;
    }
    if (inside) rgb = r.rgb;
  }
  return rgb;
}

struct PlacementCase {
  std::string name;
  std::vector<uint8_t> file;
  uint32_t width, height;
  std::vector<Region> regions;
};

constexpr uint32_t kRedRgb = 0xFF0000, kBlackRgb = 0x000000;

// A red ellipse inscribed in the box and a black square a tenth of its size in
// each corner: the WMF records, in logical units, and the picture regions for a
// box that covers the whole 96x64 picture.
WmfWriter& WmfFrameShapes(WmfWriter& w, int left, int top, int right, int bottom) {
  const int dx = (right - left) / 10, dy = (bottom - top) / 10;
  w.Brush(0, kRed).Select(0).Pen(kNullPenStyle, 0, 0).Select(1).Brush(0, kBlack);
  w.Shape(t::kWmfEllipse, left, top, right, bottom).Select(2);
  w.Shape(t::kWmfRectangle, left, top, left + dx, top + dy);
  w.Shape(t::kWmfRectangle, right - dx, top, right, top + dy);
  w.Shape(t::kWmfRectangle, left, bottom - dy, left + dx, bottom);
  return w.Shape(t::kWmfRectangle, right - dx, bottom - dy, right, bottom);
}
EmfWriter& EmfFrameShapes(EmfWriter& w, int left, int top, int right, int bottom) {
  const int dx = (right - left) / 10, dy = (bottom - top) / 10;
  w.Brush(1, kRed).Select(1).Select(t::kStockNullPen).Brush(2, kBlack);
  w.Shape(t::kEmrEllipse, left, top, right, bottom).Select(2);
  w.Shape(t::kEmrRectangle, left, top, left + dx, top + dy);
  w.Shape(t::kEmrRectangle, right - dx, top, right, top + dy);
  w.Shape(t::kEmrRectangle, left, bottom - dy, left + dx, bottom);
  return w.Shape(t::kEmrRectangle, right - dx, bottom - dy, right, bottom);
}
const std::vector<Region> kFrameShapes = {
    {Region::kEllipse, 0, 0, 96, 64, kRedRgb},
    {Region::kRect, 0, 0, 9.6, 6.4, kBlackRgb},
    {Region::kRect, 86.4, 0, 96, 6.4, kBlackRgb},
    {Region::kRect, 0, 57.6, 9.6, 64, kBlackRgb},
    {Region::kRect, 86.4, 57.6, 96, 64, kBlackRgb},
};

Region Square(double left, double top, double right, double bottom, uint32_t rgb = kBlackRgb) {
  return {Region::kRect, left, top, right, bottom, rgb};
}

// EMF on the test writer's 96 dpi reference device: a frame of 96x64 pixels
// (25.4 x 16.93 mm) whose bounds say something else, so only the frame can place it.
std::vector<uint8_t> Emf96x64(const EmfWriter& w) {
  return w.FinishWith({5, 5, 20, 20}, {0, 0, 2540, 1693});
}

EmfWriter EmfBlack() {
  EmfWriter w;
  w.Brush(1, kBlack).Select(1).Select(t::kStockNullPen);
  return w;
}

std::vector<PlacementCase> PlacementCases() {
  std::vector<PlacementCase> cases;
  // Placeable: 1440 units per inch, a box of 1 x 2/3 inch around the origin.
  {
    WmfWriter w;
    w.Brush(0, kRed).Select(0).Pen(kNullPenStyle, 0, 0).Select(1);
    w.Shape(t::kWmfRectangle, -720, -480, 720, 480);
    cases.push_back({"WmfRectangleCoversPlaceableBox", w.Placeable(-720, -480, 720, 480, 1440), 96,
                     64, {Square(0, 0, 96, 64, kRedRgb)}});
  }
  {
    WmfWriter w;
    WmfFrameShapes(w, -720, -480, 720, 480);
    cases.push_back({"WmfShapesInPlaceableBox", w.Placeable(-720, -480, 720, 480, 1440), 96, 64,
                     kFrameShapes});
  }
  // The window the file sets covers the picture, whatever the box's units.
  {
    WmfWriter w;
    w.Window(100, 50, 300, 200);
    WmfFrameShapes(w, 100, 50, 400, 250);
    cases.push_back({"WmfOwnWindowCoversPicture", w.Placeable(0, 0, 1440, 960, 1440), 96, 64,
                     kFrameShapes});
  }
  // A viewport in pixels of the writer's device: scaled to the picture, not cut off.
  {
    WmfWriter w;
    w.Record(t::kWmfSetMapMode, {8}).Window(0, 0, 1440, 960);
    w.Record(t::kWmfSetViewportOrg, {0, 0}).Record(t::kWmfSetViewportExt, {640, 960});
    WmfFrameShapes(w, 0, 0, 1440, 960);
    cases.push_back({"WmfOwnViewportCoversPicture", w.Placeable(0, 0, 1440, 960, 1440), 96, 64,
                     kFrameShapes});
  }
  // MM_ISOTROPIC: a 100x100 window in a 96x64 picture keeps square units.
  {
    WmfWriter w;
    w.Record(t::kWmfSetMapMode, {7}).Window(0, 0, 100, 100).Brush(0, kBlack).Select(0);
    w.Pen(kNullPenStyle, 0, 0).Select(1).Shape(t::kWmfRectangle, 0, 0, 100, 100);
    cases.push_back({"WmfIsotropicWindow", w.Placeable(0, 0, 1440, 960, 1440), 96, 64,
                     {Square(0, 0, 64, 64)}});
  }
  // ScaleWindowExt (y denominator, y numerator, x denominator, x numerator) and
  // OffsetWindowOrg (y, x).
  {
    WmfWriter w;
    w.Window(0, 0, 960, 640).Record(t::kWmfScaleWindowExt, {10, 1, 10, 1});
    w.Record(t::kWmfOffsetWindowOrg, {-10, -10}).Brush(0, kBlack).Select(0);
    w.Pen(kNullPenStyle, 0, 0).Select(1).Shape(t::kWmfRectangle, 0, 0, 10, 10);
    cases.push_back({"WmfScaledAndOffsetWindow", w.Placeable(0, 0, 1440, 960, 1440), 96, 64,
                     {Square(10, 10, 20, 20)}});
  }
  // Nested SaveDC and RestoreDC bring back the window of their level.
  {
    WmfWriter w;
    w.Window(0, 0, 96, 64).Brush(0, kBlack).Select(0).Pen(kNullPenStyle, 0, 0).Select(1);
    w.Record(t::kWmfSaveDc, {}).Record(t::kWmfSetWindowOrg, {0, -50});
    w.Record(t::kWmfSaveDc, {}).Record(t::kWmfSetWindowOrg, {-30, 0});
    w.Record(t::kWmfRestoreDc, {-1}).Shape(t::kWmfRectangle, 0, 0, 10, 10);
    w.Record(t::kWmfRestoreDc, {-1}).Shape(t::kWmfRectangle, 0, 40, 10, 50);
    cases.push_back({"WmfNestedSaveRestore", w.Placeable(0, 0, 1440, 960, 1440), 96, 64,
                     {Square(50, 0, 60, 10), Square(0, 40, 10, 50)}});
  }

  // EMF: the frame is the picture, whatever the bounds say.
  {
    EmfWriter w;
    w.Brush(1, kRed).Select(1).Select(t::kStockNullPen).Shape(t::kEmrRectangle, 0, 0, 96, 64);
    cases.push_back({"EmfRectangleCoversFrame", Emf96x64(w), 96, 64, {Square(0, 0, 96, 64, kRedRgb)}});
  }
  // A frame away from the device origin: device (48, 24) is the picture's corner.
  {
    EmfWriter w;
    EmfFrameShapes(w, 48, 24, 144, 88);
    cases.push_back({"EmfShapesInOffsetFrame", w.FinishWith({0, 0, 10, 10}, {1270, 635, 3810, 2328}),
                     96, 64, kFrameShapes});
  }
  // MM_TEXT: the window origin moves the drawing, extents are ignored.
  {
    EmfWriter w = EmfBlack();
    w.Record(t::kEmrSetWindowExtEx, {1000, 1000}).Record(t::kEmrSetWindowOrgEx, {-10, -10});
    w.Shape(t::kEmrRectangle, 0, 0, 10, 10);
    cases.push_back({"EmfTextModeOrigin", Emf96x64(w), 96, 64, {Square(10, 10, 20, 20)}});
  }
  // MM_ANISOTROPIC with both origins, then both extents scaled: window 400x400
  // from (100, 100) onto a 48x32 viewport at (48, 32).
  {
    EmfWriter w = EmfBlack();
    w.Record(t::kEmrSetMapMode, {8}).Record(t::kEmrSetWindowOrgEx, {100, 100});
    w.Record(t::kEmrSetWindowExtEx, {200, 200}).Record(t::kEmrSetViewportOrgEx, {48, 32});
    w.Record(t::kEmrSetViewportExtEx, {96, 64});
    w.Record(t::kEmrScaleWindowExtEx, {2, 1, 2, 1}).Record(t::kEmrScaleViewportExtEx, {1, 2, 1, 2});
    w.Shape(t::kEmrRectangle, 100, 100, 500, 500);
    cases.push_back({"EmfAnisotropicOriginsAndScales", Emf96x64(w), 96, 64, {Square(48, 32, 96, 64)}});
  }
  // MM_ISOTROPIC starts from MM_LOMETRIC's extents (y upwards); setting only the
  // window gives 0.96 pixels a unit on this device.
  {
    EmfWriter w = EmfBlack();
    w.Record(t::kEmrSetMapMode, {7}).Record(t::kEmrSetWindowExtEx, {1000, 1000});
    w.Record(t::kEmrSetViewportOrgEx, {0, 64}).Shape(t::kEmrRectangle, 0, 0, 50, 50);
    cases.push_back({"EmfIsotropicDefaultViewport", Emf96x64(w), 96, 64, {Square(0, 16, 48, 64)}});
  }
  {
    EmfWriter w = EmfBlack();
    w.Record(t::kEmrSetMapMode, {7}).Record(t::kEmrSetWindowExtEx, {1000, 1000});
    w.Record(t::kEmrSetViewportExtEx, {96, 64}).Shape(t::kEmrRectangle, 0, 0, 1000, 1000);
    cases.push_back({"EmfIsotropicShrinksLongerAxis", Emf96x64(w), 96, 64, {Square(0, 0, 64, 64)}});
  }
  // Each metric mode: half an inch, y upwards from a viewport origin at the bottom.
  const std::pair<const char*, std::pair<int, int>> metric[] = {
      {"LoMetric", {2, 127}}, {"HiMetric", {3, 1270}}, {"LoEnglish", {4, 50}},
      {"HiEnglish", {5, 500}}, {"Twips", {6, 720}}};
  for (const auto& [name, mode_units] : metric) {
    const auto [mode, units] = mode_units;
    EmfWriter w = EmfBlack();
    w.Record(t::kEmrSetMapMode, {mode}).Record(t::kEmrSetViewportOrgEx, {0, 64});
    w.Shape(t::kEmrRectangle, 0, 0, units, units);
    cases.push_back({std::string("Emf") + name, Emf96x64(w), 96, 64, {Square(0, 16, 48, 64)}});
  }
  // MM_ANISOTROPIC keeps the extents of the metric mode before it: only the x of
  // the window changes, to twice as many pixels a unit.
  {
    EmfWriter w = EmfBlack();
    w.Record(t::kEmrSetMapMode, {3}).Record(t::kEmrSetMapMode, {8});
    w.Record(t::kEmrSetWindowExtEx, {12700, 25400}).Record(t::kEmrSetViewportOrgEx, {0, 64});
    w.Shape(t::kEmrRectangle, 0, 0, 1270, 1270);
    cases.push_back({"EmfAnisotropicAfterMetric", Emf96x64(w), 96, 64, {Square(0, 16, 96, 64)}});
  }
  // The world transform: scaling by 2 before (left) or after (right) a shift of 10.
  for (const auto& [name, mode, left] : {std::tuple{"Left", 2, 10.0}, std::tuple{"Right", 3, 20.0}}) {
    EmfWriter w = EmfBlack();
    w.Transform(t::kEmrSetWorldTransform, {1, 0, 0, 1, 10, 0});
    w.Transform(t::kEmrModifyWorldTransform, {2, 0, 0, 2, 0, 0}, {mode});
    w.Shape(t::kEmrRectangle, 0, 0, 10, 10);
    cases.push_back({std::string("EmfWorldTransform") + name + "Multiply", Emf96x64(w), 96, 64,
                     {Square(left, 0, left + 20, 20)}});
  }
  // Nested SaveDC/RestoreDC, relative and absolute, with the world transform and
  // the mapping mode in the saved state.
  {
    EmfWriter w = EmfBlack();
    w.Record(t::kEmrSaveDc, {}).Transform(t::kEmrSetWorldTransform, {1, 0, 0, 1, 50, 0});
    w.Record(t::kEmrSaveDc, {}).Record(t::kEmrSetMapMode, {2});
    w.Record(t::kEmrRestoreDc, {-1}).Shape(t::kEmrRectangle, 0, 0, 10, 10);
    w.Record(t::kEmrRestoreDc, {-1}).Shape(t::kEmrRectangle, 0, 30, 10, 40);
    w.Record(t::kEmrSaveDc, {}).Record(t::kEmrSetWindowOrgEx, {-5, 0});
    w.Record(t::kEmrSaveDc, {}).Record(t::kEmrSetWindowOrgEx, {0, -5});
    w.Record(t::kEmrRestoreDc, {1}).Shape(t::kEmrRectangle, 80, 50, 90, 60);
    cases.push_back({"EmfNestedSaveRestore", Emf96x64(w), 96, 64,
                     {Square(50, 0, 60, 10), Square(0, 30, 10, 40), Square(80, 50, 90, 60)}});
  }
  return cases;
}

class MetafilePlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(MetafilePlacement, EveryPixelAwayFromAnEdge) {
  const PlacementCase& c = GetParam();
  const Image image = Decode(c.file);
  ASSERT_TRUE(image.IsValid());
  ASSERT_EQ(image.Width(), c.width);
  ASSERT_EQ(image.Height(), c.height);
  int wrong = 0;
  for (int y = 0; y < int(c.height); ++y) {
    for (int x = 0; x < int(c.width); ++x) {
      const uint32_t want = ExpectedAt(c.regions, x + 0.5, y + 0.5);
      bool interior = true;
      for (const double dy : {-1.0, 0.0, 1.0}) {
        for (const double dx : {-1.0, 0.0, 1.0}) {
          const double sx = std::clamp(x + 0.5 + dx, 0.01, c.width - 0.01);
          const double sy = std::clamp(y + 0.5 + dy, 0.01, c.height - 0.01);
          interior = interior && ExpectedAt(c.regions, sx, sy) == want;
        }
      }
      if (!interior) continue;
      const uint32_t got = ColorAt(image, x, y);
      if (!Near(got, want) && ++wrong <= 5) {
        ADD_FAILURE() << "at (" << x << ", " << y << "): got " << Hex(got) << ", expected " << Hex(want);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels off";
}

INSTANTIATE_TEST_SUITE_P(Cases, MetafilePlacement, ::testing::ValuesIn(PlacementCases()),
                         [](const auto& info) { return info.param.name; });

// An independent WMF renderer, asked for the same 96x64 picture, puts the frame's
// corners and middle where we do.
TEST(MetafileReference, PlaceableWmfAgreesWithAnotherRenderer) {
  constexpr char kWmf2Gd[] = "/usr/bin/wmf2gd";
  if (::access(kWmf2Gd, X_OK) != 0) GTEST_SKIP() << "wmf2gd (libwmf-bin) is not installed";
  WmfWriter w;
  w.Brush(0, kBlack).Select(0).Pen(kNullPenStyle, 0, 0).Select(1);
  for (const auto& [x, y] : {std::pair{0, 0}, {1296, 0}, {0, 864}, {1296, 864}, {576, 384}}) {
    w.Shape(t::kWmfRectangle, x + 100, y + 50, x + 244, y + 146);
  }
  const std::vector<Region> expected = {Square(0, 0, 9.6, 6.4), Square(86.4, 0, 96, 6.4),
                                        Square(0, 57.6, 9.6, 64), Square(86.4, 57.6, 96, 64),
                                        Square(38.4, 25.6, 48, 32)};
  const auto file = w.Placeable(100, 50, 1540, 1010, 1440);
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "metafile_reference";
  std::filesystem::create_directories(dir);
  const std::string wmf = (dir / "frame.wmf").string(), png = (dir / "frame.png").string();
  std::ofstream(wmf, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  const std::string command = std::string(kWmf2Gd) + " --maxwidth=96 --maxheight=64 --maxsize -o " + png +
                              " " + wmf + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(png, std::ios::binary);
  const std::vector<uint8_t> png_bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove_all(dir);
  Image theirs;
  ASSERT_TRUE(DecodePng(png_bytes, theirs, {})) << theirs.LastError();
  const Image ours = Decode(file);
  ASSERT_EQ(ours.Width(), 96u);
  ASSERT_EQ(ours.Height(), 64u);
  ASSERT_EQ(theirs.Width(), 96u);
  ASSERT_EQ(theirs.Height(), 64u);
  int compared = 0, differ = 0;
  for (int y = 1; y < 63; ++y) {
    for (int x = 1; x < 95; ++x) {
      // Both renderers may round an edge differently: compare away from edges.
      const uint32_t want = ExpectedAt(expected, x + 0.5, y + 0.5);
      bool interior = true;
      for (const int d : {-1, 1}) {
        interior = interior && ExpectedAt(expected, x + 0.5 + d, y + 0.5) == want &&
                   ExpectedAt(expected, x + 0.5, y + 0.5 + d) == want;
      }
      if (!interior) continue;
      ++compared;
      differ += IsDark(ColorAt(ours, x, y)) != IsDark(ColorAt(theirs, x, y)) ? 1 : 0;
    }
  }
  EXPECT_GT(compared, 4000);
  EXPECT_EQ(differ, 0);
}

// ---------------------------------------------------------------------------------
// Pen widths

// Dark pixels along row y from x0 to x1.
int DarkRun(const Image& image, int y, int x0, int x1) {
  int n = 0;
  for (int x = x0; x < x1; ++x) n += IsDark(ColorAt(image, x, y)) ? 1 : 0;
  return n;
}

TEST(MetafilePen, ThreeUnitPenDrawsThreePixelBorder) {
  const auto wmf = WmfWriter()
                       .Window(0, 0, 100, 100)
                       .Pen(0, 3, kBlack).Select(0)
                       .Brush(kNullBrushStyle, 0).Select(1)
                       .Shape(t::kWmfRectangle, 20, 20, 80, 80)
                       .Plain();
  const auto emf = EmfWriter()
                       .Pen(1, 0, 3, kBlack).Select(1)
                       .Select(0x80000005)  // NULL_BRUSH
                       .Shape(t::kEmrRectangle, 20, 20, 80, 80)
                       .Finish(0, 0, 99, 99);
  for (const auto* file : {&wmf, &emf}) {
    const Image image = Decode(*file);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(DarkRun(image, 50, 10, 40), 3) << "left edge";
    EXPECT_EQ(DarkRun(image, 50, 60, 90), 3) << "right edge";
    EXPECT_FALSE(IsDark(ColorAt(image, 50, 50))) << "the null brush leaves the inside";
  }
}

// ---------------------------------------------------------------------------------
// Text

int DarkPixels(const Image& image, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y) n += DarkRun(image, y, x0, x1);
  return n;
}

TEST(MetafileText, TextDrawsDarkPixelsInItsBox) {
  const auto wmf = WmfWriter()
                       .Window(0, 0, 200, 100)
                       .Font(-40, "DejaVu Sans").Select(0)
                       .Record(t::kWmfSetBkMode, {1})  // transparent
                       .TextOut(10, 10, "HH")
                       .Plain();
  const auto emf = EmfWriter()
                       .Font(1, -40, u"DejaVu Sans").Select(1)
                       .TextOut(10, 10, u"HH")
                       .Finish(0, 0, 199, 99);
  for (const auto* file : {&wmf, &emf}) {
    const Image image = Decode(*file);
    ASSERT_TRUE(image.IsValid());
    // Text aligned at its top: two capitals 40 px high, about 30 px each.
    EXPECT_GT(DarkPixels(image, 10, 10, 100, 55), 300);
    EXPECT_EQ(DarkPixels(image, 0, 60, 200, 100), 0) << "nothing below the text";
    EXPECT_EQ(DarkPixels(image, 110, 0, 200, 100), 0) << "nothing right of the text";
  }
}

// ---------------------------------------------------------------------------------
// Recognition and malformed input

struct BadCase {
  std::string name;
  std::vector<uint8_t> file;
  bool decodes;  // true: plays what it can and succeeds; false: a clean error
};

std::vector<uint8_t> WithRecord(std::vector<uint8_t> file, size_t at, uint32_t size_words,
                                uint16_t function) {
  std::vector<uint8_t> rec;
  t::Put32(rec, size_words);
  t::Put16(rec, function);
  file.insert(file.begin() + long(at), rec.begin(), rec.end());
  return file;
}

std::vector<BadCase> BadCases() {
  const auto plain = WmfWriter().Window(0, 0, 10, 10).Plain();
  const size_t first_record = 18 + 20;  // after the header and the two window records
  std::vector<BadCase> cases;
  cases.push_back({"Empty", {}, false});
  cases.push_back({"PngSignature", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0}, false});
  cases.push_back({"TextFile", std::vector<uint8_t>(100, 'a'), false});
  auto bad_version = plain;
  bad_version[4] = 0x02;  // version 0x0302
  cases.push_back({"WmfBadVersion", bad_version, false});
  auto bad_header_size = plain;
  bad_header_size[2] = 8;
  cases.push_back({"WmfBadHeaderSize", bad_header_size, false});
  cases.push_back({"PlaceableMagicOnly", {0xD7, 0xCD, 0xC6, 0x9A, 0, 0}, false});
  cases.push_back({"WmfRecordSizeZero", WithRecord(plain, first_record, 0, 0x001E), false});
  cases.push_back({"WmfRecordSizeTwo", WithRecord(plain, first_record, 2, 0x001E), false});
  cases.push_back({"WmfRecordPastEnd", WithRecord(plain, first_record, 0x7FFFFFFF, 0x041B), false});
  cases.push_back({"WmfRecordSizeOverflow", WithRecord(plain, first_record, 0xFFFFFFFF, 0x041B), false});
  cases.push_back({"WmfNoWindowNoSize", WmfWriter().Plain(), false});
  // A polygon claiming 32767 points in a record holding one: skipped.
  cases.push_back({"WmfPolygonHugeCount",
                   WmfWriter().Window(0, 0, 10, 10).Record(t::kWmfPolygon, {0x7FFF, 1, 1}).Plain(), true});
  cases.push_back({"WmfObjectIndexOutOfRange",
                   WmfWriter().Window(0, 0, 10, 10).Select(500).Select(-1).Record(0x01F0, {9999}).Plain(),
                   true});
  cases.push_back({"WmfObjectTableFull",
                   [] {
                     WmfWriter w;
                     w.Window(0, 0, 10, 10);
                     for (int i = 0; i < 100; ++i) w.Brush(0, kRed);
                     return w.Plain();
                   }(),
                   true});
  cases.push_back({"WmfRestoreWithoutSave",
                   WmfWriter().Window(0, 0, 10, 10).Record(t::kWmfRestoreDc, {-5}).Record(t::kWmfRestoreDc, {3}).Plain(),
                   true});
  cases.push_back({"WmfTruncatedRectangle",
                   WmfWriter().Window(0, 0, 10, 10).Record(t::kWmfRectangle, {1}).Plain(), true});
  cases.push_back({"WmfDibClaimsHugeSize",
                   [] {
                     std::vector<uint8_t> dib = t::Dib24(1, 1, {0});
                     dib[4] = 0xFF, dib[5] = 0xFF, dib[6] = 0xFF, dib[7] = 0x00;  // width 16M
                     return WmfWriter().Window(0, 0, 10, 10).StretchDib(0, 0, 10, 10, 1, 1, dib).Plain();
                   }(),
                   true});
  auto emf = EmfWriter().Finish(0, 0, 9, 9);
  auto no_signature = emf;
  no_signature[40] = 'X';
  cases.push_back({"EmfNoSignature", no_signature, false});
  auto emf_size_zero = emf;
  emf_size_zero[88 + 4] = 0;  // the EOF record's size
  cases.push_back({"EmfRecordSizeZero", emf_size_zero, false});
  auto emf_past_end = emf;
  emf_past_end[88 + 7] = 0x70;
  cases.push_back({"EmfRecordPastEnd", emf_past_end, false});
  auto frame_only = EmfWriter().Finish(0, 0, -1, -1);
  cases.push_back({"EmfNoBoundsNoFrame", frame_only, false});
  for (const size_t at : {32, 36}) {  // frame right and bottom: 2540, one inch
    frame_only[at] = 0xEC, frame_only[at + 1] = 0x09, frame_only[at + 2] = 0, frame_only[at + 3] = 0;
  }
  cases.push_back({"EmfEmptyBoundsFrameGivesSize", frame_only, true});
  cases.push_back({"EmfPolygonHugeCount",
                   EmfWriter().Record(t::kEmrPolygon16, {0, 0, 0, 0, 0x7FFFFFFF, 0}).Finish(0, 0, 9, 9), true});
  cases.push_back({"EmfObjectIndexOutOfRange",
                   EmfWriter().Brush(70000, kRed).Select(70000).Select(0x80000063).Finish(0, 0, 9, 9, 4), true});
  cases.push_back({"EmfFontStringPastRecord",
                   [] {
                     EmfWriter w;
                     std::vector<uint8_t> p(68, 0);
                     p[36] = 0xFF, p[37] = 0xFF, p[38] = 0xFF, p[39] = 0x7F;  // nChars
                     p[40] = 76;                                               // offString
                     return w.Raw(t::kEmrExtTextOutW, p).Finish(0, 0, 9, 9);
                   }(),
                   true});
  cases.push_back({"EmfNanTransform",
                   EmfWriter().Record(35, {0x7FC00000, 0, 0, 0x7F800000, 0, 0})
                       .Shape(t::kEmrRectangle, 0, 0, 5, 5).Finish(0, 0, 9, 9), true});
  return cases;
}

class MetafileMalformed : public ::testing::TestWithParam<BadCase> {};

TEST_P(MetafileMalformed, FailsCleanlyOrPlaysWhatItCan) {
  const BadCase& c = GetParam();
  Image image;
  const bool ok = DecodeMetafile(c.file, image, DecodeLimits{});
  EXPECT_EQ(ok, c.decodes) << image.LastError();
  if (!ok) {
    EXPECT_FALSE(image.LastError().empty());
  } else {
    EXPECT_TRUE(image.IsValid());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MetafileMalformed, ::testing::ValuesIn(BadCases()),
                         [](const auto& info) { return info.param.name; });

TEST(MetafileLimits, PictureOverTheLimitIsRefusedBeforeDrawing) {
  const auto file = WmfWriter().Placeable(0, 0, 30000, 30000, 96);
  Image image;
  DecodeLimits limits;
  limits.max_pixels = 1u << 20;
  EXPECT_FALSE(DecodeMetafile(file, image, limits));
  EXPECT_NE(image.LastError().find("limit"), std::string::npos) << image.LastError();
}

// A million-record file ends: the record cap and the DC stack cap bound the work.
TEST(MetafileLimits, MillionsOfRecordsStop) {
  WmfWriter w;
  w.Window(0, 0, 10, 10);
  for (int i = 0; i < 1'100'000; ++i) w.Record(i % 2 == 0 ? t::kWmfSaveDc : t::kWmfSetBkMode, {1});
  const Image image = Decode(w.Plain());
  EXPECT_EQ(image.Width(), 10u);
}

// Full-picture fills over and over: the drawing budget stops them.
TEST(MetafileLimits, RepeatedLargeFillsStop) {
  WmfWriter w;
  w.Window(0, 0, 4000, 4000).Brush(0, kRed).Select(0);
  for (int i = 0; i < 20'000; ++i) w.Shape(t::kWmfRectangle, 0, 0, 4000, 4000);
  const Image image = Decode(w.Placeable(0, 0, 4000, 4000, 96));
  ExpectProbes(image, {{2000, 2000, 0xFF0000}});
}

}  // namespace
}  // namespace picodex::kit

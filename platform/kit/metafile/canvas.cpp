// The device context of the metafile player: mapping, DC stack, shapes, paths,
// clipping, bitmaps and text, drawn with cairo at an identity cairo transform.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "platform/kit/metafile/metafile_player.h"

namespace picodex::kit::metafile {
namespace {

// cairo keeps coordinates in 24.8 fixed point; anything beyond about 8 million
// wraps. Far outside any picture we can make, so clamping changes nothing visible.
constexpr double kCoordLimit = 4'000'000;
// A pen or font larger than this many output pixels only fills the picture.
constexpr double kMaxDeviceLength = 65'536;
// Drawing budget in touched pixels: a few hundred million, or sixteen full
// repaints of a large picture, whichever is more. It stops a small file from
// keeping the player busy for minutes with full-picture fills.
constexpr double kMinDrawBudget = double(1u << 28);
// The two limits cross at 16,777,216 pixels: up to a 4096 x 4096 picture the fixed minimum holds,
// and above that the budget grows with the picture.
constexpr double kRepaintsPerPicture = 16;

// NaN and both infinities become 0, not the nearest limit. The test has to come before std::clamp,
// which would hand a NaN straight back because every comparison with it is false.
double Clamp(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -kCoordLimit, kCoordLimit);
}

struct MetricMode {
  MapMode mode;
  double mm_per_unit;
};
constexpr MetricMode kMetricModes[] = {
    {MapMode::kLoMetric, 0.1},      {MapMode::kHiMetric, 0.01},
    {MapMode::kLoEnglish, 0.254},   {MapMode::kHiEnglish, 0.0254},
    {MapMode::kTwips, 25.4 / 1440},
};

// Only these two modes accept extents from the file. In the others SetWindowExt and SetViewportExt
// change nothing.
bool Scalable(MapMode mode) { return mode == MapMode::kIsotropic || mode == MapMode::kAnisotropic; }

// The window-to-viewport map of the device context. Under MM_ISOTROPIC GDI shrinks
// the viewport extent along the axis whose units come out physically longer, so
// that a logical unit is as long across as down on the device; the origin stays.
Affine PageTransform(const DcState& s, const DeviceSetup& device) {
  // Text mode keeps a scale of 1 whatever the extents are, yet its origins still shift the result
  // below. In the other modes the window extent is a divisor, which is why SetWindowExt turns zero
  // away.
  double sx = 1, sy = 1;
  if (s.map_mode != MapMode::kText) {
    sx = s.viewport_ext.x / s.window_ext.x;
    sy = s.viewport_ext.y / s.window_ext.y;
  }
  if (s.map_mode == MapMode::kIsotropic) {
    const double mm_per_pixel_x = device.device_mm.x / device.device_pixels.x;
    const double mm_per_pixel_y = device.device_mm.y / device.device_pixels.y;
    const double xdim = std::fabs(sx) * mm_per_pixel_x, ydim = std::fabs(sy) * mm_per_pixel_y;
    // Only the longer axis shrinks, by a positive ratio, so a mirrored axis keeps its sign. With
    // square pixels, a 100 x 100 window and a 200 x 100 viewport give sx = 2 and sy = 1, and sx is
    // then cut to 1.
    if (xdim > ydim) {
      sx *= ydim / xdim;
    } else if (ydim > xdim) {
      sy *= xdim / ydim;
    }
  }
  // The members run xx, yx, xy, yy, x0, y0. The offset sends the window origin exactly to the
  // viewport origin: x = window_org.x gives window_org.x * sx + viewport_org.x - window_org.x *
  // sx.
  return {sx, 0, 0, sy, s.viewport_org.x - s.window_org.x * sx,
          s.viewport_org.y - s.window_org.y * sy};
}

Rect Normalized(const Rect& r) {
  return {{std::min(r.a.x, r.b.x), std::min(r.a.y, r.b.y)},
          {std::max(r.a.x, r.b.x), std::max(r.a.y, r.b.y)}};
}

void SetSourceColor(cairo_t* cr, Color c) {
  cairo_set_source_rgb(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0);
}

// Alpha is always full, so the premultiplied channels equal the plain ones and need no scaling.
uint32_t PremultipliedArgb(Color c) {
  return 0xFF000000u | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
}

// Dash patterns of the styled pens, in multiples of the pen width.
struct DashStyle {
  uint32_t style;
  // Only the first `count` entries are used; the rest are zero filler for the shorter patterns.
  // Entries alternate between drawn and skipped lengths.
  std::array<double, 6> dashes;
  int count;
};
constexpr DashStyle kDashStyles[] = {
    {kPenDash, {18, 6}, 2},
    {kPenDot, {3, 3}, 2},
    {kPenDashDot, {9, 6, 3, 6}, 4},
    {kPenDashDotDot, {9, 3, 3, 3, 3, 3}, 6},
};

// One 8x8 cell of each hatch style: does pixel (x, y) carry the hatch colour?
using HatchRule = bool (*)(int x, int y);
// brush.hatch indexes this table directly, so the order must stay that of the HS_ constants, which
// count up from 0. SetBrushSource checks the index against the table size.
constexpr HatchRule kHatchRules[] = {
    [](int, int y) { return y == 7; },                     // HS_HORIZONTAL
    [](int x, int) { return x == 7; },                     // HS_VERTICAL
    [](int x, int y) { return x == y; },                   // HS_FDIAGONAL
    [](int x, int y) { return x + y == 7; },               // HS_BDIAGONAL
    [](int x, int y) { return x == 7 || y == 7; },         // HS_CROSS
    [](int x, int y) { return x == y || x + y == 7; },     // HS_DIAGCROSS
};

// Dropping our reference right after cairo_set_source is fine, because the cairo context holds its
// own reference to the pattern.
struct PatternDestroyer {
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDestroyer>;

// Ternary raster operations by code, sorted for binary search.
struct RasterOpCode {
  uint32_t code;
  RasterOp op;
};
constexpr RasterOpCode kRasterOps[] = {
    {0x00000042, RasterOp::kBlackness},  {0x00330008, RasterOp::kNotSrcCopy},
    {0x00550009, RasterOp::kDstInvert},  {0x005A0049, RasterOp::kPatInvert},
    {0x00660046, RasterOp::kSrcInvert},  {0x008800C6, RasterOp::kSrcAnd},
    {0x00AA0029, RasterOp::kNop},        {0x00CC0020, RasterOp::kSrcCopy},
    {0x00EE0086, RasterOp::kSrcPaint},   {0x00F00021, RasterOp::kPatCopy},
    {0x00FF0062, RasterOp::kWhiteness},
};
// An entry added out of order would make the binary search miss codes, so it stops the build
// instead.
static_assert(std::ranges::is_sorted(kRasterOps, {}, &RasterOpCode::code));

}  // namespace

// Codes we do not model draw as a plain copy: showing the picture beats dropping it.
RasterOp RasterOpFromCode(uint32_t code) {
  // lower_bound gives the first code that is not smaller, so equality must be checked too. For
  // example 0x00CC0021 lands on the 0x00EE0086 entry, differs from it and becomes a plain copy.
  const auto it = std::ranges::lower_bound(kRasterOps, code, {}, &RasterOpCode::code);
  return it != std::end(kRasterOps) && it->code == code ? it->op : RasterOp::kSrcCopy;
}

// The result applies this map first and `n` second, so a.Then(b) is not b.Then(a). The offset of
// this map passes through the matrix of `n` before the offset of `n` is added.
Affine Affine::Then(const Affine& n) const {
  return {n.xx * xx + n.xy * yx, n.yx * xx + n.yy * yx, n.xx * xy + n.xy * yy,
          n.yx * xy + n.yy * yy, n.xx * x0 + n.xy * y0 + n.x0, n.yx * x0 + n.yy * y0 + n.y0};
}

bool Affine::IsFinite() const {
  return std::isfinite(xx) && std::isfinite(yx) && std::isfinite(xy) && std::isfinite(yy) &&
         std::isfinite(x0) && std::isfinite(y0);
}

Canvas::Canvas(cairo_t* cr, const DeviceSetup& setup)
    : cr_(cr),
      setup_(setup),
      budget_(std::max(kMinDrawBudget,
                       kRepaintsPerPicture * double(setup.width) * double(setup.height))) {}

// ---------------------------------------------------------------------------------
// Mapping and state

Affine Canvas::LogicalToOutput() const {
  // Logical points go through the world transform, then the window-to-viewport map, then the map
  // from device to output pixels. The product is built anew at every call, so a change of mapping
  // counts from the next point on.
  return state_.world.Then(PageTransform(state_, setup_)).Then(setup_.device_to_output);
}

// Figures store the points returned here, in output pixels. A later change of mapping therefore
// does not move points already added, even in a path still being recorded.
Point Canvas::ToDevice(Point logical) const {
  const Point p = LogicalToOutput().Apply(logical);
  return {Clamp(p.x), Clamp(p.y)};
}

// The square root of the area factor is the geometric mean of the two scales: 4 across and 1 down
// gives 2. Rotation and mirroring do not affect it. A collapsed mapping gives 0, which
// SetPenSource raises to a width of one pixel.
double Canvas::DeviceScale() const {
  const double s = std::sqrt(std::fabs(LogicalToOutput().Determinant()));
  return std::isfinite(s) ? s : 1;
}

// Setting the mode it already has keeps a scalable mode's extents; any other
// change installs the new mode's own. MM_ANISOTROPIC keeps what the previous mode
// had, so a file may switch to it from a metric mode and change one extent only.
void Canvas::SetMapMode(MapMode mode) {
  if (mode == state_.map_mode && Scalable(mode)) return;
  // Isotropic mode starts from the low-metric extents. Anisotropic mode has no entry in the table,
  // so neither branch below runs for it and the old extents survive.
  const MapMode extents_of = mode == MapMode::kIsotropic ? MapMode::kLoMetric : mode;
  const auto metric = std::ranges::find(kMetricModes, extents_of, &MetricMode::mode);
  if (mode == MapMode::kText) {
    state_.window_ext = state_.viewport_ext = {1, 1};
  } else if (metric != std::end(kMetricModes)) {
    // y counts upwards in every metric mode.
    state_.window_ext = {setup_.device_mm.x / metric->mm_per_unit,
                         setup_.device_mm.y / metric->mm_per_unit};
    // With a device 320 mm and 1280 pixels wide, low metric gives a window extent of 3200 units,
    // so one unit is 1280 / 3200 = 0.4 pixels. The minus sign makes the y scale negative.
    state_.viewport_ext = {setup_.device_pixels.x, -setup_.device_pixels.y};
  }
  state_.map_mode = mode;
}

// GDI refuses a zero extent, and ignores extents in the fixed modes.
void Canvas::SetWindowExt(Point ext) {
  // Negative extents are accepted and mirror the axis. One bad component rejects the whole call,
  // so x and y never come from different requests.
  if (ext.x != 0 && ext.y != 0 && std::isfinite(ext.x) && std::isfinite(ext.y) &&
      Scalable(state_.map_mode)) {
    state_.window_ext = ext;
  }
}
void Canvas::SetViewportExt(Point ext) {
  if (ext.x != 0 && ext.y != 0 && std::isfinite(ext.x) && std::isfinite(ext.y) &&
      Scalable(state_.map_mode)) {
    state_.viewport_ext = ext;
  }
}

// Replaces the device-to-output map so that the current viewport rectangle fills the picture. With
// origin (100, 50), extent (200, -100) and a 400 x 400 picture, left is 100 and top is -50, the
// scales are 2 and 4, and the offsets are -200 and 200. The map sits in setup_, not in state_, so
// RestoreDc does not bring the old one back.
void Canvas::FitViewportToPicture() {
  const Point a = state_.viewport_org, ext = state_.viewport_ext;
  const double sx = setup_.width / std::fabs(ext.x), sy = setup_.height / std::fabs(ext.y);
  const double left = std::min(a.x, a.x + ext.x), top = std::min(a.y, a.y + ext.y);
  const Affine fit{sx, 0, 0, sy, -left * sx, -top * sy};
  // A zero extent makes the scale infinite; the previous map then stays in force.
  if (fit.IsFinite()) setup_.device_to_output = fit;
}

// Our stack and cairo's move in step, one cairo_save for each entry. Past the depth limit neither
// of them is touched, so RestoreDc can keep pairing its pops with cairo_restore.
void Canvas::SaveDc() {
  if (stack_.size() >= kMaxDcDepth) return;
  // The clip region lives only in the cairo context, so this call is what saves it.
  cairo_save(cr_);
  stack_.push_back({state_});
}

// A negative number counts back from the top and a positive one names a level from 1. At depth 3,
// -1 gives target 2 and pops one entry, while 1 gives target 0 and pops all three. The 64-bit sum
// cannot overflow even for the lowest int32_t.
void Canvas::RestoreDc(int32_t which) {
  const int64_t depth = int64_t(stack_.size());
  const int64_t target = which < 0 ? depth + which : int64_t(which) - 1;
  if (which == 0 || target < 0 || target >= depth) return;  // GDI fails the call
  // Every level down to the target is popped, not just the target itself, so that cairo's stack
  // unwinds by the same number of steps.
  while (int64_t(stack_.size()) > target) {
    state_ = std::move(stack_.back().state);
    stack_.pop_back();
    cairo_restore(cr_);
  }
}

// ---------------------------------------------------------------------------------
// Building figures

void Canvas::StartFigure(Point logical) {
  // `ops` and `points` must grow together: a move or a line takes one point, a curve three and a
  // close none. EmitPath walks the points by these counts alone.
  path_.ops.push_back(DevicePath::Op::kMove);
  path_.points.push_back(ToDevice(logical));
}

void Canvas::AddLine(Point logical) {
  // A line needs an open figure. When the path is empty or its last figure was closed, a new one
  // opens at the current position, which is how LineTo starts a recorded path that has no MoveTo.
  if (path_.ops.empty() || path_.ops.back() == DevicePath::Op::kClose) {
    StartFigure(state_.current);
  }
  path_.ops.push_back(DevicePath::Op::kLine);
  path_.points.push_back(ToDevice(logical));
}

void Canvas::AddCurve(Point c1, Point c2, Point end) {
  if (path_.ops.empty() || path_.ops.back() == DevicePath::Op::kClose) {
    StartFigure(state_.current);
  }
  path_.ops.push_back(DevicePath::Op::kCurve);
  path_.points.push_back(ToDevice(c1));
  path_.points.push_back(ToDevice(c2));
  path_.points.push_back(ToDevice(end));
}

void Canvas::AddClose() {
  // Skipping an empty path or a repeated close means that a close always follows some point.
  if (!path_.ops.empty() && path_.ops.back() != DevicePath::Op::kClose) {
    path_.ops.push_back(DevicePath::Op::kClose);
  }
}

// An elliptical arc from parameter t0 over `sweep` radians, as cubic Béziers of at
// most a quarter turn each. The control points are computed in logical space: the
// map to the output is affine, so it carries the curve exactly.
void Canvas::AddEllipseArc(Point c, Point r, double t0, double sweep, bool connect) {
  const auto at = [&](double t) { return Point{c.x + r.x * std::cos(t), c.y + r.y * std::sin(t)}; };
  const auto tangent = [&](double t) { return Point{-r.x * std::sin(t), r.y * std::cos(t)}; };
  // A full turn gives 4 segments, and a sweep of zero still gives 1, so the division below is
  // defined.
  const int segments = std::clamp(int(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2))), 1, 4);
  const double step = sweep / segments;
  // This is the usual handle length for a cubic that follows an arc; for a quarter turn it is
  // about 0.5523. It takes its sign from `step`, so backward sweeps need no special case.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  const Point start = at(t0);
  // Connecting draws a straight line from the end of the open figure to the start of the arc. Pie
  // slices and rounded rectangles get their straight edges this way.
  if (connect) {
    AddLine(start);
  } else {
    StartFigure(start);
  }
  for (int i = 0; i < segments; ++i) {
    const double a = t0 + i * step, b = a + step;
    const Point p0 = at(a), p3 = at(b), d0 = tangent(a), d3 = tangent(b);
    AddCurve({p0.x + k * d0.x, p0.y + k * d0.y}, {p3.x - k * d3.x, p3.y - k * d3.y}, p3);
  }
}

// The corners are mapped one by one, so under a rotating or shearing world transform the result is
// a proper parallelogram.
void Canvas::AddRectangle(const Rect& r) {
  StartFigure(r.a);
  AddLine({r.b.x, r.a.y});
  AddLine(r.b);
  AddLine({r.a.x, r.b.y});
  AddClose();
}

// ---------------------------------------------------------------------------------
// Drawing figures

bool Canvas::ChargeArea(double area) {
  // The balance is tested before the charge is taken, so the last figure may overdraw it; after
  // that everything is refused. A charge is at least 1, so figures outside the picture use up
  // budget too, and at most one full picture plus 1.
  if (budget_ <= 0) return false;
  budget_ -= std::clamp(area, 1.0, double(setup_.width) * setup_.height + 1);
  return true;
}

// The cost is the bounding box cut to the picture, plus the number of points. A line from (10, 5)
// to (110, 5) costs (100 + 2) * (0 + 2) + 2 = 206; the extra 2 keeps flat figures from counting as
// nothing. An empty path returns false and so is never drawn.
bool Canvas::Charge(const DevicePath& path) {
  if (path.points.empty()) return false;
  double x0 = path.points[0].x, x1 = x0, y0 = path.points[0].y, y1 = y0;
  for (const Point& p : path.points) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  const double w = std::clamp(x1, 0.0, double(setup_.width)) - std::clamp(x0, 0.0, double(setup_.width));
  const double h = std::clamp(y1, 0.0, double(setup_.height)) - std::clamp(y0, 0.0, double(setup_.height));
  return ChargeArea((w + 2) * (h + 2) + double(path.points.size()));
}

// The offset is in output pixels and moves both axes. Finish uses it for strokes, while fills and
// clips pass 0.
void Canvas::EmitPath(const DevicePath& path, double offset) const {
  cairo_new_path(cr_);
  size_t i = 0;
  for (const DevicePath::Op op : path.ops) {
    switch (op) {
      case DevicePath::Op::kMove:
        cairo_move_to(cr_, path.points[i].x + offset, path.points[i].y + offset);
        ++i;
        break;
      case DevicePath::Op::kLine:
        cairo_line_to(cr_, path.points[i].x + offset, path.points[i].y + offset);
        ++i;
        break;
      case DevicePath::Op::kCurve:
        cairo_curve_to(cr_, path.points[i].x + offset, path.points[i].y + offset,
                       path.points[i + 1].x + offset, path.points[i + 1].y + offset,
                       path.points[i + 2].x + offset, path.points[i + 2].y + offset);
        i += 3;
        break;
      case DevicePath::Op::kClose:
        cairo_close_path(cr_);
        break;
    }
  }
}

void Canvas::SetBrushSource() {
  const Brush& brush = state_.brush;
  // A hatch number outside the table falls through to the solid colour at the end.
  if (brush.style == kBrushHatched && brush.hatch < std::size(kHatchRules)) {
    SurfacePtr cell(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8));
    // Cairo requires a flush before its pixels are written directly and a dirty mark afterwards;
    // without them it may work from stale contents.
    cairo_surface_flush(cell.get());
    uint8_t* data = cairo_image_surface_get_data(cell.get());
    // Cairo returns no data for a surface it failed to create; the brush is then drawn as a solid
    // colour.
    if (data == nullptr) return SetSourceColor(cr_, brush.color);
    const int stride = cairo_image_surface_get_stride(cell.get());
    // In transparent mode the gaps of the hatch are fully transparent pixels, so the picture below
    // shows through them.
    const uint32_t background = state_.bk_mode == kBkOpaque ? PremultipliedArgb(state_.bk_color) : 0;
    for (int y = 0; y < 8; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
      for (int x = 0; x < 8; ++x) {
        row[x] = kHatchRules[brush.hatch](x, y) ? PremultipliedArgb(brush.color) : background;
      }
    }
    cairo_surface_mark_dirty(cell.get());
    PatternPtr pattern(cairo_pattern_create_for_surface(cell.get()));
    // No pattern matrix is set, so cells repeat every 8 output pixels from the output origin,
    // whatever the mapping. Hatches of neighbouring figures therefore line up.
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
    cairo_set_source(cr_, pattern.get());
    return;
  }
  if ((brush.style == kBrushPattern || brush.style == kBrushDibPattern ||
       brush.style == kBrushDibPatternPt) && brush.pattern) {
    PatternPtr pattern(cairo_pattern_create_for_surface(brush.pattern.get()));
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
    cairo_set_source(cr_, pattern.get());
    return;
  }
  SetSourceColor(cr_, brush.color);
}

// Returns false for the null pen, and the caller must then not stroke. Otherwise colour, width,
// dashes, caps and joins are all set again, since the cairo context keeps those of the previous
// pen.
bool Canvas::SetPenSource() {
  const Pen& pen = state_.pen;
  const uint32_t style = pen.style & kPenStyleMask;
  if (style == kPenNull) return false;
  SetSourceColor(cr_, pen.color);
  // Widths come out as whole pixels, which the odd-width test in Finish relies on. A width of 3 at
  // scale 1.5 is 4.5 and becomes 5; zero or negative widths give the thinnest line, one pixel.
  const double width =
      pen.width <= 0 ? 1 : std::clamp(std::round(pen.width * DeviceScale()), 1.0, kMaxDeviceLength);
  cairo_set_line_width(cr_, width);
  const auto dash = std::ranges::find(kDashStyles, style, &DashStyle::style);
  if (dash != std::end(kDashStyles)) {
    std::array<double, 6> scaled{};
    // A dashed pen 2 pixels wide draws 36 pixels and skips 12.
    for (int i = 0; i < dash->count; ++i) scaled[i] = dash->dashes[i] * width;
    cairo_set_dash(cr_, scaled.data(), dash->count, 0);
  } else {
    // Without this a solid pen would inherit the dashes of the pen before it.
    cairo_set_dash(cr_, nullptr, 0, 0);
  }
  const uint32_t cap = pen.style & kPenEndCapMask, join = pen.style & kPenJoinMask;
  cairo_set_line_cap(cr_, cap == kPenEndCapSquare ? CAIRO_LINE_CAP_SQUARE
                          : cap == kPenEndCapFlat ? CAIRO_LINE_CAP_BUTT
                                                  : CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr_, join == kPenJoinBevel  ? CAIRO_LINE_JOIN_BEVEL
                           : join == kPenJoinMiter ? CAIRO_LINE_JOIN_MITER
                                                   : CAIRO_LINE_JOIN_ROUND);
  return true;
}

// Fills then outlines the figure just built, as GDI does; inside BeginPath and
// EndPath the figure stays in the path instead.
void Canvas::Finish(bool fill, bool stroke) {
  // The figure stays in path_, so shapes drawn one after the other add up until EndPath takes
  // them.
  if (recording_path_) return;
  if (!Charge(path_)) {
    // A refused figure must still be dropped, or its points would become part of the next one.
    path_ = {};
    return;
  }
  if (fill && state_.brush.style != kBrushNull) {
    EmitPath(path_, 0);
    SetBrushSource();
    cairo_set_fill_rule(cr_, state_.poly_fill_mode == kFillWinding ? CAIRO_FILL_RULE_WINDING
                                                                    : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr_);
  }
  if (stroke && SetPenSource()) {
    // GDI lights the pixel whose top-left corner is the coordinate; an odd-width
    // line centred half a pixel further covers exactly those pixels.
    const bool odd = int64_t(std::llround(cairo_get_line_width(cr_))) % 2 == 1;
    // The path is emitted again because cairo_fill has consumed it and because the stroke may need
    // the half-pixel shift.
    EmitPath(path_, odd ? 0.5 : 0);
    cairo_stroke(cr_);
  }
  cairo_new_path(cr_);
  path_ = {};
}

void Canvas::MoveTo(Point p) {
  state_.current = p;
  // Outside a recorded path only the current position changes; the next line opens its own figure
  // from there.
  if (recording_path_) StartFigure(p);
}

void Canvas::LineTo(Point p) {
  // While recording, the line must extend the open figure. A new figure here would cut the outline
  // into separate pieces that cannot be closed or joined.
  if (!recording_path_) StartFigure(state_.current);
  AddLine(p);
  state_.current = p;
  Finish(false, true);
}

void Canvas::Polyline(std::span<const Point> points) {
  // The points are self-contained: the current position is neither used nor changed, unlike in
  // PolylineTo, where a single point is enough to draw a line.
  if (points.size() < 2) return;
  StartFigure(points[0]);
  for (const Point& p : points.subspan(1)) AddLine(p);
  Finish(false, true);
}

void Canvas::PolylineTo(std::span<const Point> points) {
  if (points.empty()) return;
  if (!recording_path_) StartFigure(state_.current);
  for (const Point& p : points) AddLine(p);
  state_.current = points.back();
  Finish(false, true);
}

void Canvas::Polygon(std::span<const Point> points) {
  if (points.size() < 2) return;
  StartFigure(points[0]);
  for (const Point& p : points.subspan(1)) AddLine(p);
  AddClose();
  Finish(true, true);
}

void Canvas::PolyPolygon(std::span<const Point> points, std::span<const uint32_t> counts) {
  // `at` never exceeds points.size(), so the unsigned subtraction below cannot wrap.
  size_t at = 0;
  for (const uint32_t n : counts) {
    if (n > points.size() - at) break;  // the players check this; stay safe anyway
    // Polygons of fewer than two points are skipped, but their points are still consumed. Counts
    // of 4, 1 and 3 start figures at points 0 and 5.
    if (n >= 2) {
      StartFigure(points[at]);
      for (size_t i = 1; i < n; ++i) AddLine(points[at + i]);
      AddClose();
    }
    at += n;
  }
  // All polygons are filled as one path, so the fill mode decides across them: under the even-odd
  // rule a polygon inside another one becomes a hole.
  Finish(true, true);
}

void Canvas::PolyPolyline(std::span<const Point> points, std::span<const uint32_t> counts) {
  size_t at = 0;
  for (const uint32_t n : counts) {
    if (n > points.size() - at) break;
    if (n >= 2) {
      StartFigure(points[at]);
      for (size_t i = 1; i < n; ++i) AddLine(points[at + i]);
    }
    at += n;
  }
  Finish(false, true);
}

void Canvas::PolyBezier(std::span<const Point> points) {
  if (points.size() < 4) return;
  StartFigure(points[0]);
  // After the starting point each curve takes three more, and a remainder is ignored: 8 points
  // give two curves and leave the last one unused.
  for (size_t i = 1; i + 3 <= points.size(); i += 3) AddCurve(points[i], points[i + 1], points[i + 2]);
  Finish(false, true);
}

void Canvas::PolyBezierTo(std::span<const Point> points) {
  if (points.size() < 3) return;
  if (!recording_path_) StartFigure(state_.current);
  size_t i = 0;
  for (; i + 3 <= points.size(); i += 3) AddCurve(points[i], points[i + 1], points[i + 2]);
  // `i` is a multiple of three and at least 3 here, so this is the end point of the last complete
  // curve. With 7 points it is points[5], not the unused last one.
  state_.current = points[i - 1];
  Finish(false, true);
}

void Canvas::Rectangle(const Rect& r) {
  AddRectangle(Normalized(r));
  Finish(true, true);
}

void Canvas::RoundRect(const Rect& box, Point corner) {
  const Rect r = Normalized(box);
  // `corner` is the full size of the corner ellipse, hence the halving. It is limited to the box
  // first: a corner 150 wide in a box 100 wide gives rx = 50, and the straight top edge shrinks to
  // nothing.
  const double rx = std::min(std::fabs(corner.x), r.b.x - r.a.x) / 2;
  const double ry = std::min(std::fabs(corner.y), r.b.y - r.a.y) / 2;
  constexpr double kQuarter = std::numbers::pi / 2;
  StartFigure({r.a.x + rx, r.a.y});
  // Angles start at the right and grow towards larger y, so -kQuarter is the point of smallest y.
  // The four arcs follow one another around the box, and each one's connecting line draws the
  // straight side before it.
  AddEllipseArc({r.b.x - rx, r.a.y + ry}, {rx, ry}, -kQuarter, kQuarter, true);
  AddEllipseArc({r.b.x - rx, r.b.y - ry}, {rx, ry}, 0, kQuarter, true);
  AddEllipseArc({r.a.x + rx, r.b.y - ry}, {rx, ry}, kQuarter, kQuarter, true);
  AddEllipseArc({r.a.x + rx, r.a.y + ry}, {rx, ry}, 2 * kQuarter, kQuarter, true);
  AddClose();
  Finish(true, true);
}

void Canvas::Ellipse(const Rect& box) {
  const Rect r = Normalized(box);
  const Point c{(r.a.x + r.b.x) / 2, (r.a.y + r.b.y) / 2};
  const Point radii{(r.b.x - r.a.x) / 2, (r.b.y - r.a.y) / 2};
  // Written as a negation so that NaN radii are refused together with empty boxes.
  if (!(radii.x > 0 && radii.y > 0)) return;
  AddEllipseArc(c, radii, 0, 2 * std::numbers::pi, false);
  AddClose();
  Finish(true, true);
}

// Arc, ArcTo, Chord and Pie: the ellipse of `box` from the ray through `start` to the
// ray through `end`, counter-clockwise as seen in the picture unless the arc
// direction says otherwise.
void Canvas::ArcShape(ArcKind kind, const Rect& box, Point start, Point end) {
  const Rect r = Normalized(box);
  const Point c{(r.a.x + r.b.x) / 2, (r.a.y + r.b.y) / 2};
  const Point radii{(r.b.x - r.a.x) / 2, (r.b.y - r.a.y) / 2};
  if (!(radii.x > 0 && radii.y > 0)) return;
  // Dividing by the radii turns the direction of the ray into the parameter of the ellipse. With
  // radii 100 and 50, a point offset by (100, 50) gives 45 degrees, although the ray itself lies
  // at about 26.6. `start` and `end` need not lie on the ellipse.
  const double t0 = std::atan2((start.y - c.y) / radii.y, (start.x - c.x) / radii.x);
  const double t1 = std::atan2((end.y - c.y) / radii.y, (end.x - c.x) / radii.x);
  // With y pointing down in the picture, a growing parameter turns clockwise; a
  // mapping that flips one axis turns that around.
  const bool counter_clockwise = state_.arc_direction != kArcClockwise;
  const bool flipped = LogicalToOutput().Determinant() < 0;
  // The parameter grows in two cases: counter-clockwise under a flipped mapping, and clockwise
  // under an unflipped one.
  const bool increasing = counter_clockwise == flipped;
  constexpr double kTurn = 2 * std::numbers::pi;
  double sweep = std::fmod(t1 - t0, kTurn);  // in (-2π, 2π)
  if (increasing) {
    // A sweep of the wrong sign goes the other way round by one turn; in the decreasing case π/2
    // becomes -3π/2. Equal start and end rays give a sweep near zero and thus the whole ellipse.
    if (!(sweep > 1e-9)) sweep += kTurn;
  } else {
    if (!(sweep < -1e-9)) sweep -= kTurn;
  }
  if (!std::isfinite(sweep)) return;
  switch (kind) {
    case ArcKind::kArc:
      AddEllipseArc(c, radii, t0, sweep, false);
      return Finish(false, true);
    case ArcKind::kArcTo:
      if (!recording_path_) StartFigure(state_.current);
      AddEllipseArc(c, radii, t0, sweep, true);
      // The new position is the end of the arc on the ellipse, not the `end` argument, which only
      // gives a direction.
      state_.current = {c.x + radii.x * std::cos(t0 + sweep), c.y + radii.y * std::sin(t0 + sweep)};
      return Finish(false, true);
    case ArcKind::kChord:
      AddEllipseArc(c, radii, t0, sweep, false);
      AddClose();
      return Finish(true, true);
    case ArcKind::kPie:
      // Starting at the centre makes the connecting line the first radius; the close below draws
      // the second.
      StartFigure(c);
      AddEllipseArc(c, radii, t0, sweep, true);
      AddClose();
      return Finish(true, true);
  }
}

// ---------------------------------------------------------------------------------
// Paths

void Canvas::BeginPath() {
  // Starting a path discards both unfinished figures and an earlier path that was ended but never
  // drawn.
  path_ = {};
  recorded_path_ = {};
  recording_path_ = true;
}

void Canvas::EndPath() {
  if (!recording_path_) return;
  recorded_path_ = std::move(path_);
  path_ = {};
  recording_path_ = false;
}

void Canvas::AbortPath() {
  path_ = {};
  recorded_path_ = {};
  recording_path_ = false;
}

void Canvas::CloseFigure() {
  if (recording_path_) AddClose();
}

void Canvas::DrawPath(bool fill, bool stroke) {
  if (recording_path_) EndPath();  // GDI fails here; drawing what we have is kinder
  // Recording has to be off by now, or Finish would return without drawing. Moving the path out
  // uses it up, so a second DrawPath finds an empty path and draws nothing.
  path_ = std::move(recorded_path_);
  recorded_path_ = {};
  Finish(fill, stroke);
}

// ---------------------------------------------------------------------------------
// Clipping

void Canvas::IntersectClipRect(const Rect& r) {
  // path_ serves as scratch space here. A path being recorded is set aside and put back, so
  // clipping in the middle of a recording does not lose it.
  DevicePath saved = std::move(path_);
  path_ = {};
  AddRectangle(Normalized(r));
  EmitPath(path_, 0);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  // cairo_clip intersects with the clip in force, so it can only shrink the area. It also clears
  // cairo's path.
  cairo_clip(cr_);
  path_ = std::move(saved);
}

void Canvas::ExcludeClipRect(const Rect& r) {
  DevicePath saved = std::move(path_);
  path_ = {};
  AddRectangle(Normalized(r));
  EmitPath(path_, 0);
  // Under the even-odd rule, points inside the excluded rectangle lie within two rectangles and
  // count as outside, while the rest lies within one and stays visible. The outer rectangle
  // reaches the limits of Clamp, so it encloses every mapped corner.
  cairo_rectangle(cr_, -kCoordLimit, -kCoordLimit, 2 * kCoordLimit, 2 * kCoordLimit);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr_);
  path_ = std::move(saved);
}

// This lifts all clipping of the current level; a clip saved by SaveDc returns with RestoreDc.
void Canvas::ResetClip() { cairo_reset_clip(cr_); }

// ---------------------------------------------------------------------------------
// Pixels and bitmaps

void Canvas::SetPixel(Point p, Color c) {
  if (!ChargeArea(1)) return;
  const Point d = ToDevice(p);
  cairo_new_path(cr_);
  // One whole output pixel is painted whatever the mapping scale: (10.7, 3.2) fills the pixel from
  // (10, 3) to (11, 4). Rounding down keeps the edges on the pixel grid, so nothing is blended.
  cairo_rectangle(cr_, std::floor(d.x), std::floor(d.y), 1, 1);
  SetSourceColor(cr_, c);
  cairo_fill(cr_);
}

void Canvas::PatBlt(const Rect& dest, RasterOp op) {
  if (op == RasterOp::kNop) return;
  AddRectangle(dest);
  const bool drawn = Charge(path_);
  EmitPath(path_, 0);
  path_ = {};
  if (!drawn) return cairo_new_path(cr_);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  if (op == RasterOp::kBlackness || op == RasterOp::kWhiteness) {
    const uint8_t v = op == RasterOp::kWhiteness ? 255 : 0;
    SetSourceColor(cr_, {v, v, v});
  } else if (op == RasterOp::kDstInvert) {
    SetSourceColor(cr_, {255, 255, 255});
  } else {
    SetBrushSource();
  }
  // Difference against white inverts each channel, so 200 becomes 55. Against a brush it takes the
  // absolute difference, which equals an exclusive or where the channels are 0 or 255.
  const bool inverting = op == RasterOp::kDstInvert || op == RasterOp::kPatInvert ||
                         op == RasterOp::kSrcInvert;
  cairo_set_operator(cr_, inverting ? CAIRO_OPERATOR_DIFFERENCE : CAIRO_OPERATOR_OVER);
  cairo_fill(cr_);
  // The other drawing methods rely on this operator being in force and do not set it themselves.
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

void Canvas::DrawBitmap(const Rect& dest, const Rect& src, cairo_surface_t* bitmap, RasterOp op) {
  // These operations do not read the bitmap, so they need neither a valid source rectangle nor a
  // pattern.
  if (op == RasterOp::kPatCopy || op == RasterOp::kPatInvert || op == RasterOp::kDstInvert ||
      op == RasterOp::kBlackness || op == RasterOp::kWhiteness || op == RasterOp::kNop) {
    return PatBlt(dest, op);
  }
  const double sw = src.b.x - src.a.x, sh = src.b.y - src.a.y;
  if (!(std::fabs(sw) > 0 && std::fabs(sh) > 0)) return;
  // Three mapped corners fix an affine map, so rotated, sheared and mirrored bitmaps all follow
  // from the same formulas.
  const Point p0 = ToDevice(dest.a), px = ToDevice({dest.b.x, dest.a.y}),
              py = ToDevice({dest.a.x, dest.b.y});
  // The map from bitmap pixels to the output; cairo wants its inverse.
  cairo_matrix_t m;
  // A source 50 pixels wide over 200 output pixels gives xx = 4. The offsets then pin the source
  // corner to p0: with src.a.x = 10 and no rotation, x0 is p0.x - 40.
  m.xx = (px.x - p0.x) / sw, m.yx = (px.y - p0.y) / sw;
  m.xy = (py.x - p0.x) / sh, m.yy = (py.y - p0.y) / sh;
  m.x0 = p0.x - m.xx * src.a.x - m.xy * src.a.y;
  m.y0 = p0.y - m.yx * src.a.x - m.yy * src.a.y;
  // One non-finite term makes the whole sum non-finite, so a single test covers all six.
  if (!std::isfinite(m.xx + m.yx + m.xy + m.yy + m.x0 + m.y0)) return;
  // Inversion fails when the destination collapses to a line or a point; there is nothing to draw
  // then.
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return;
  AddRectangle(dest);
  const bool drawn = Charge(path_);
  EmitPath(path_, 0);
  path_ = {};
  if (!drawn) return cairo_new_path(cr_);
  PatternPtr pattern(cairo_pattern_create_for_surface(bitmap));
  cairo_pattern_set_matrix(pattern.get(), &m);
  // StretchBlt copies whole pixels unless the halftone mode asks for averaging.
  cairo_pattern_set_filter(pattern.get(), state_.stretch_mode == kStretchHalftone
                                              ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  cairo_set_source(cr_, pattern.get());
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  // These blends match the bitwise operations where the channels are 0 or 255 and approximate them
  // in between. Multiplying by white keeps the picture and by black clears it; lighten keeps the
  // larger channel, as an or would.
  const cairo_operator_t blend = op == RasterOp::kSrcAnd     ? CAIRO_OPERATOR_MULTIPLY
                                 : op == RasterOp::kSrcPaint  ? CAIRO_OPERATOR_LIGHTEN
                                 : op == RasterOp::kSrcInvert ? CAIRO_OPERATOR_DIFFERENCE
                                                              : CAIRO_OPERATOR_OVER;
  cairo_set_operator(cr_, blend);
  // An inverted copy takes two passes: the bitmap is painted first, then white in difference mode
  // inverts it. The first fill must preserve the path for the second.
  if (op == RasterOp::kNotSrcCopy) {
    cairo_fill_preserve(cr_);
    SetSourceColor(cr_, {255, 255, 255});
    cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
  }
  cairo_fill(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

}  // namespace picodex::kit::metafile

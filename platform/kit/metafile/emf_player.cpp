// Enhanced metafiles (EMF): header, picture size and the record player.
//
// An EMF draws on a reference device whose size in pixels and millimetres the
// header gives. The picture is the header's frame (0.01 mm) in that device's
// pixels, and the device is mapped onto the picture so that the frame covers it
// exactly; the frame is what the writer meant as the picture's extent, while the
// bounds only enclose what was drawn. A file without a usable frame falls back to
// its bounds (inclusive, in device pixels).
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <variant>

#include "platform/kit/metafile/metafile_player.h"

namespace picodex::kit::metafile {
namespace {

// Reads the header for the picture's size and mapping, then walks the records and dispatches known
// types to handlers that read the fields and act on the canvas. ReadEmfPicture and PlayEmf each
// parse the header for themselves: the first yields the size and transform, the second draws on
// the canvas it is handed. Handlers share a Player, whose object table is filled by create records
// and copied from into the canvas state by select records. Field readers yield 0 past the end, so
// a minimum size per record type and explicit range checks decide what is acted on.
constexpr uint32_t kEmrHeader = 1, kEmrEof = 14;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr size_t kMinHeaderSize = 88;
constexpr size_t kRecordHeaderSize = 8;
constexpr uint32_t kStockObjectFlag = 0x80000000;
constexpr uint32_t kPenGeometric = 0x00010000;
constexpr uint32_t kRgnCopy = 5;
constexpr uint32_t kTextOptionPdy = 0x2000;
constexpr double kMaxPicturePixelsPerMm = 1000;  // 25 400 dpi; more is a broken header

struct RectL {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

RectL ReadRectL(ByteReader& r) {
  RectL rc;
  rc.left = r.Read<int32_t>().value_or(0), rc.top = r.Read<int32_t>().value_or(0);
  rc.right = r.Read<int32_t>().value_or(0), rc.bottom = r.Read<int32_t>().value_or(0);
  return rc;
}

// The default device has 960 pixels over 254 mm, about 3.78 pixels per mm, which times 25.4 is 96
// dpi. The size field is the header record's length and so the offset of the first record to play.
struct EmfHeader {
  RectL bounds, frame;
  uint16_t handles = 0;
  Point device_pixels{960, 960}, device_mm{254, 254};  // 96 dpi unless the header says
  size_t size = 0;
  double PixelsPerMmX() const { return device_pixels.x / device_mm.x; }
  double PixelsPerMmY() const { return device_pixels.y / device_mm.y; }
};

std::optional<EmfHeader> ReadHeader(Bytes data) {
  ByteReader r(data);
  const auto type = r.Read<uint32_t>(), size = r.Read<uint32_t>();
  // Requiring 88 bytes, all inside the data, means the fixed fields read below are present; the
  // last of them, the device size in mm, ends at byte 88.
  if (!size || *type != kEmrHeader || *size < kMinHeaderSize || *size > data.size()) {
    return std::nullopt;
  }
  EmfHeader h;
  h.size = *size;
  h.bounds = ReadRectL(r);
  h.frame = ReadRectL(r);
  // Type, size and the two rectangles take 40 bytes, which leaves the reader on the signature.
  if (r.Read<uint32_t>() != kEmfSignature) return std::nullopt;
  r.Seek(56);
  h.handles = r.Read<uint16_t>().value_or(0);
  r.Seek(72);
  const int32_t dev_x = r.Read<int32_t>().value_or(0), dev_y = r.Read<int32_t>().value_or(0);
  const int32_t mm_x = r.Read<int32_t>().value_or(0), mm_y = r.Read<int32_t>().value_or(0);
  // The four values are taken together or not at all, so a zero or negative one can neither reach
  // the divisions in PixelsPerMmX and PixelsPerMmY nor mix with the defaults. A device 300 mm wide
  // is capped at 300000 pixels.
  if (dev_x > 0 && dev_y > 0 && mm_x > 0 && mm_y > 0) {
    h.device_mm = {double(mm_x), double(mm_y)};
    h.device_pixels = {std::min(double(dev_x), mm_x * kMaxPicturePixelsPerMm),
                       std::min(double(dev_y), mm_y * kMaxPicturePixelsPerMm)};
  }
  return h;
}

// The picture's rectangle in reference-device pixels: x, y, width, height.
std::optional<std::array<double, 4>> PictureRect(const EmfHeader& h) {
  const RectL& f = h.frame;  // 0.01 mm
  const double sx = h.PixelsPerMmX() / 100, sy = h.PixelsPerMmY() / 100;
  // Half a pixel is the smallest extent that ReadEmfPicture still rounds up to 1. The subtraction
  // is done in double because two int32 edges can lie further apart than an int32 holds. At 96 dpi
  // a frame from 0 to 2540 is 25.4 mm and gives 96 pixels.
  if ((double(f.right) - f.left) * sx >= 0.5 && (double(f.bottom) - f.top) * sy >= 0.5) {
    return std::array<double, 4>{f.left * sx, f.top * sy, (double(f.right) - f.left) * sx,
                                 (double(f.bottom) - f.top) * sy};
  }
  const RectL& b = h.bounds;
  // Reversed bounds mean there is no rectangle at all. Equal edges still count as one pixel, since
  // bounds are inclusive: 0 to 99 gives a width of 100.
  if (b.right < b.left || b.bottom < b.top) return std::nullopt;
  return std::array<double, 4>{double(b.left), double(b.top), double(b.right) - b.left + 1,
                               double(b.bottom) - b.top + 1};
}

// One record seen through two readers, so a handler can consume params in order and still resolve
// an offset against the whole record.
struct EmfRecord {
  size_t offset = 0;
  uint32_t type = 0;
  ByteReader whole;   // offsets inside records count from the record's start
  ByteReader params;  // after type and size
};

enum class Step { kRecord, kEnd, kError };

Step NextRecord(ByteReader& r, EmfRecord& record, std::string& error) {
  // Fewer than 8 bytes left is an ordinary end, not an error, so a file without an end record or
  // with a few stray bytes still plays.
  if (r.Remaining() < kRecordHeaderSize) return Step::kEnd;
  record.offset = r.Position();
  record.type = *r.Read<uint32_t>();
  const uint32_t size = *r.Read<uint32_t>();
  // The first test must come before the subtraction, which would wrap for a size below 8. Passing
  // both means the two SubReader calls below stay within the data and can be dereferenced.
  if (size < kRecordHeaderSize || size - kRecordHeaderSize > r.Remaining()) {
    error = "EMF record at offset " + std::to_string(record.offset) +
            (size < kRecordHeaderSize ? " has an impossible size" : " runs past the end of the data");
    return Step::kError;
  }
  record.whole = *ByteReader(r.Data()).SubReader(record.offset, size);
  record.params = *record.whole.SubReader(kRecordHeaderSize, size - kRecordHeaderSize);
  // The main reader moves by the record's stated size, so it does not matter how much of the
  // record a handler reads, or whether one runs at all.
  r.Skip(size - kRecordHeaderSize);
  return Step::kRecord;
}

// ---------------------------------------------------------------------------------
// Stock objects, selected by 0x80000000 + n.

using EmfObject = std::variant<std::monostate, Pen, Brush, Font>;

struct StockEntry {
  uint32_t n;
  EmfObject object;
};

Brush SolidBrush(uint8_t grey) { return {kBrushSolid, {grey, grey, grey}, 0, nullptr}; }
Pen SolidPen(uint8_t grey, uint32_t style = kPenSolid) { return {style, 0, {grey, grey, grey}}; }
Font StockFontOf(const char* face) {
  Font f;
  f.face = face;
  return f;
}

// The list is built on the first call and shared afterwards. Numbers without an entry, such as 15
// for the default palette, are simply not found, and selecting them changes nothing.
const std::vector<StockEntry>& StockObjects() {
  static const std::vector<StockEntry> objects = {
      {0, SolidBrush(255)},        // WHITE_BRUSH
      {1, SolidBrush(192)},        // LTGRAY_BRUSH
      {2, SolidBrush(128)},        // GRAY_BRUSH
      {3, SolidBrush(64)},         // DKGRAY_BRUSH
      {4, SolidBrush(0)},          // BLACK_BRUSH
      {5, Brush{kBrushNull, {}, 0, nullptr}},  // NULL_BRUSH
      {6, SolidPen(255)},          // WHITE_PEN
      {7, SolidPen(0)},            // BLACK_PEN
      {8, SolidPen(0, kPenNull)},  // NULL_PEN
      {10, StockFontOf("monospace")},   // OEM_FIXED_FONT
      {11, StockFontOf("monospace")},   // ANSI_FIXED_FONT
      {12, StockFontOf("sans-serif")},  // ANSI_VAR_FONT
      {13, StockFontOf("sans-serif")},  // SYSTEM_FONT
      {14, StockFontOf("sans-serif")},  // DEVICE_DEFAULT_FONT
      {16, StockFontOf("monospace")},   // SYSTEM_FIXED_FONT
      {17, StockFontOf("sans-serif")},  // DEFAULT_GUI_FONT
      {18, SolidBrush(255)},       // DC_BRUSH
      {19, SolidPen(0)},           // DC_PEN
  };
  return objects;
}

// ---------------------------------------------------------------------------------
// Playback

struct Player {
  Canvas& canvas;
  const DecodeLimits& limits;
  std::vector<std::optional<EmfObject>> objects;
  uint64_t pattern_pixels = 0;
};

// A read past the end gives 0 instead of failing, here and in the helpers below. Handlers
// therefore need the table's minimum size to know that their fixed fields are real.
int32_t S32(ByteReader& r) { return r.Read<int32_t>().value_or(0); }
uint32_t U32(ByteReader& r) { return r.Read<uint32_t>().value_or(0); }
Point PointL(ByteReader& r) {
  // The x read has a statement of its own to make the order plain, as each read moves the reader
  // on.
  const double x = S32(r);
  return {x, double(S32(r))};
}
Point PointS(ByteReader& r) {
  const double x = r.Read<int16_t>().value_or(0);
  return {x, double(r.Read<int16_t>().value_or(0))};
}
Rect RectOf(ByteReader& r) {
  const Point a = PointL(r);
  return {a, PointL(r)};
}
float F32(ByteReader& r) { return std::bit_cast<float>(U32(r)); }

// A reader over [offset, offset + size) of the record, when it lies inside it.
std::optional<Bytes> Slice(const EmfRecord& rec, uint32_t offset, uint64_t size) {
  // Sizes arrive in 64 bits because a count times its element size can exceed 32 bits. Where
  // size_t is narrower, the clamp avoids a truncated size that might seem to fit, and the test
  // below then rejects it.
  auto sub = rec.whole.SubReader(offset, size_t(std::min<uint64_t>(size, SIZE_MAX)));
  if (!sub || size > SIZE_MAX) return std::nullopt;
  return sub->Data();
}

void SetObject(Player& p, uint32_t index, EmfObject object) {
  // The table has the length the header announced and never grows, so an index outside it is
  // dropped. Filling a slot that is in use replaces its object.
  if (index == 0 || index >= p.objects.size()) return;  // 0 is the metafile itself
  p.objects[index] = std::move(object);
}

void Select(DcState& s, const EmfObject& object) {
  // The object is copied into the state, so deleting or replacing its slot later does not disturb
  // what is selected. A monostate matches none of the three and leaves the state alone.
  if (const auto* pen = std::get_if<Pen>(&object)) s.pen = *pen;
  if (const auto* brush = std::get_if<Brush>(&object)) s.brush = *brush;
  if (const auto* font = std::get_if<Font>(&object)) s.font = *font;
}

void OnSelectObject(Player& p, EmfRecord& rec) {
  const uint32_t index = U32(rec.params);
  if ((index & kStockObjectFlag) != 0) {
    const auto& stock = StockObjects();
    // With the flag removed, 0x80000007 becomes 7, the black pen. Stock objects need no slot in
    // the table.
    const auto it = std::ranges::find(stock, index & ~kStockObjectFlag, &StockEntry::n);
    if (it != stock.end()) Select(p.canvas.State(), it->object);
    return;
  }
  if (index < p.objects.size() && p.objects[index]) Select(p.canvas.State(), *p.objects[index]);
}

void OnDeleteObject(Player& p, EmfRecord& rec) {
  const uint32_t index = U32(rec.params);
  // Handles with the stock flag are far above the table's size, which is at most 65535, so
  // deleting a stock object does nothing.
  if (index < p.objects.size()) p.objects[index].reset();
}

void OnCreatePen(Player& p, EmfRecord& rec) {
  const uint32_t index = U32(rec.params);
  Pen pen;
  pen.style = U32(rec.params);
  // The value is widened before abs, since the most negative int32 has no positive int32. The
  // width is stored as a point, and the skip after it passes over the unused y.
  pen.width = std::abs(double(S32(rec.params)));
  rec.params.Skip(4);
  pen.color = ColorFromRef(U32(rec.params));
  SetObject(p, index, pen);
}

void OnExtCreatePen(Player& p, EmfRecord& rec) {
  const uint32_t index = U32(rec.params);
  rec.params.Skip(16);  // the bitmap of a pattern pen: drawn in its colour instead
  Pen pen;
  pen.style = U32(rec.params);
  const uint32_t width = U32(rec.params);
  const uint32_t brush_style = U32(rec.params);
  pen.color = ColorFromRef(U32(rec.params));
  // Cosmetic pens are one pixel whatever the mapping.
  pen.width = (pen.style & kPenGeometric) != 0 ? double(width) : 0;
  // Only the style bits are swapped for the null pen; the other bits of the style word are kept.
  if (brush_style == kBrushNull) pen.style = (pen.style & ~kPenStyleMask) | kPenNull;
  SetObject(p, index, pen);
}

void OnCreateBrush(Player& p, EmfRecord& rec) {
  const uint32_t index = U32(rec.params);
  Brush brush;
  brush.style = U32(rec.params);
  brush.color = ColorFromRef(U32(rec.params));
  brush.hatch = U32(rec.params);
  // Any other style is drawn as a solid brush in the record's colour, so the slot is filled and a
  // later select does not keep the previous brush.
  if (brush.style != kBrushNull && brush.style != kBrushHatched) brush.style = kBrushSolid;
  SetObject(p, index, brush);
}

// Pattern bitmaps stay alive while their slot is filled: they draw from a budget
// shared by every pattern of the file.
void OnCreateDibPatternBrush(Player& p, EmfRecord& rec) {
  const uint32_t index = U32(rec.params), usage = U32(rec.params);
  const uint32_t off_bmi = U32(rec.params), cb_bmi = U32(rec.params);
  const uint32_t off_bits = U32(rec.params), cb_bits = U32(rec.params);
  // This mid-grey brush is what goes into the slot when the bitmap lies outside the record, cannot
  // be decoded or exceeds the budget.
  Brush brush{kBrushSolid, {128, 128, 128}, 0, nullptr};
  const auto info = Slice(rec, off_bmi, cb_bmi), bits = Slice(rec, off_bits, cb_bits);
  DecodeLimits limits = p.limits;
  // Each bitmap may use only what earlier ones left over. As a decoded bitmap never exceeds that
  // remainder, the total cannot pass the limit and this subtraction cannot wrap.
  limits.max_pixels = std::min<uint64_t>(limits.max_pixels, kMaxPatternPixelsTotal - p.pattern_pixels);
  SurfacePtr bitmap = info && bits ? DecodeDib(*info, *bits, usage, limits) : nullptr;
  if (bitmap) {
    p.pattern_pixels += uint64_t(cairo_image_surface_get_width(bitmap.get())) *
                        cairo_image_surface_get_height(bitmap.get());
    brush.style = kBrushDibPatternPt;
    // Ownership passes from the unique pointer to a shared one, because selecting the brush copies
    // it into the canvas state and both copies need the surface.
    brush.pattern = SharedSurface(bitmap.release(), SurfaceDestroyer{});
  }
  SetObject(p, index, brush);
}

void OnCreateFont(Player& p, EmfRecord& rec) {
  const uint32_t index = U32(rec.params);
  ByteReader& r = rec.params;
  Font font;
  font.height = S32(r);
  r.Skip(4);  // width
  font.escapement = S32(r);
  r.Skip(4);  // orientation
  font.weight = S32(r);
  font.italic = r.Read<uint8_t>().value_or(0) != 0;
  font.underline = r.Read<uint8_t>().value_or(0) != 0;
  font.strikeout = r.Read<uint8_t>().value_or(0) != 0;
  font.charset = r.Read<uint8_t>().value_or(0);
  r.Skip(3);
  font.pitch_and_family = r.Read<uint8_t>().value_or(0);
  // The face name fills at most 64 bytes, which is 32 UTF-16 units; a longer record's extra data
  // after it is left unread.
  if (const auto face = r.Bytes(std::min<size_t>(r.Remaining(), 64))) font.face = Utf16LeToUtf8(*face);
  SetObject(p, index, font);
}

// The slot is marked as taken, so an older object with the same index is dropped and selecting the
// handle leaves pen, brush and font unchanged.
void OnPlaceholder(Player& p, EmfRecord& rec) { SetObject(p, U32(rec.params), std::monostate{}); }

// Points after a bounds rectangle and a count; the count is checked against the
// record in 64 bits before anything is allocated.
template <bool kShort>
std::optional<std::vector<Point>> ReadPoints(ByteReader& r, uint64_t count) {
  // A short point takes 4 bytes and a long one 8, so 10 short points need 40 bytes. A count that
  // does not fit draws nothing instead of a partial shape.
  if (count * (kShort ? 4 : 8) > r.Remaining()) return std::nullopt;
  std::vector<Point> points(static_cast<size_t>(count));
  for (Point& pt : points) pt = kShort ? PointS(r) : PointL(r);
  return points;
}

using PolyDraw = void (Canvas::*)(std::span<const Point>);
template <bool kShort, PolyDraw kDraw>
void OnPoly(Player& p, EmfRecord& rec) {
  // The point width and the canvas method are template arguments, so one body serves the open,
  // closed and Bezier forms in both sizes.
  rec.params.Skip(16);  // bounds
  const uint32_t count = U32(rec.params);
  if (const auto points = ReadPoints<kShort>(rec.params, count)) (p.canvas.*kDraw)(*points);
}

using PolyPolyDraw = void (Canvas::*)(std::span<const Point>, std::span<const uint32_t>);
template <bool kShort, PolyPolyDraw kDraw>
void OnPolyPoly(Player& p, EmfRecord& rec) {
  ByteReader& r = rec.params;
  r.Skip(16);
  const uint32_t polys = U32(r), total = U32(r);
  // The per-shape counts come before the points, so they are checked against the record first,
  // before the vector is allocated.
  if (uint64_t(polys) * 4 > r.Remaining()) return;
  std::vector<uint32_t> counts(polys);
  uint64_t sum = 0;
  for (uint32_t& c : counts) sum += c = U32(r);
  // The counts must divide the points exactly: 3 and 4 go with a total of 7. Otherwise a shape
  // could reach past the end of the points. The 64-bit sum keeps large counts from wrapping round
  // to a matching total.
  if (sum != total) return;
  if (const auto points = ReadPoints<kShort>(r, total)) (p.canvas.*kDraw)(*points, counts);
}

void OnSetWindowExt(Player& p, EmfRecord& rec) { p.canvas.SetWindowExt(PointL(rec.params)); }
void OnSetWindowOrg(Player& p, EmfRecord& rec) { p.canvas.State().window_org = PointL(rec.params); }
void OnSetViewportExt(Player& p, EmfRecord& rec) { p.canvas.SetViewportExt(PointL(rec.params)); }
void OnSetViewportOrg(Player& p, EmfRecord& rec) { p.canvas.State().viewport_org = PointL(rec.params); }

// xNum, xDenom, yNum, yDenom
Point ScaledExtent(Point ext, ByteReader& r) {
  const double x_num = S32(r), x_den = S32(r), y_num = S32(r), y_den = S32(r);
  // One zero denominator leaves both axes as they were. Otherwise an extent of 1000 scaled by 1
  // over 2 becomes 500, calculated in double so that the product does not overflow.
  if (x_den == 0 || y_den == 0) return ext;
  return {ext.x * x_num / x_den, ext.y * y_num / y_den};
}
void OnScaleViewportExt(Player& p, EmfRecord& rec) {
  p.canvas.SetViewportExt(ScaledExtent(p.canvas.State().viewport_ext, rec.params));
}
void OnScaleWindowExt(Player& p, EmfRecord& rec) {
  p.canvas.SetWindowExt(ScaledExtent(p.canvas.State().window_ext, rec.params));
}

void OnSetMapMode(Player& p, EmfRecord& rec) {
  const uint32_t mode = U32(rec.params);
  // The range is tested before the cast, so an unknown mode leaves the current one in force and no
  // undefined enum value reaches the canvas.
  if (mode >= uint32_t(MapMode::kText) && mode <= uint32_t(MapMode::kAnisotropic)) {
    p.canvas.SetMapMode(MapMode(mode));
  }
}
void OnSetBkMode(Player& p, EmfRecord& rec) { p.canvas.State().bk_mode = int32_t(U32(rec.params)); }
void OnSetPolyFillMode(Player& p, EmfRecord& rec) { p.canvas.State().poly_fill_mode = int32_t(U32(rec.params)); }
void OnSetStretchMode(Player& p, EmfRecord& rec) { p.canvas.State().stretch_mode = int32_t(U32(rec.params)); }
void OnSetTextAlign(Player& p, EmfRecord& rec) { p.canvas.State().text_align = U32(rec.params); }
void OnSetTextColor(Player& p, EmfRecord& rec) { p.canvas.State().text_color = ColorFromRef(U32(rec.params)); }
void OnSetBkColor(Player& p, EmfRecord& rec) { p.canvas.State().bk_color = ColorFromRef(U32(rec.params)); }
void OnSetArcDirection(Player& p, EmfRecord& rec) { p.canvas.State().arc_direction = int32_t(U32(rec.params)); }

void OnSetPixel(Player& p, EmfRecord& rec) {
  // The point is read into a local first, because the order in which function arguments are
  // evaluated is not fixed and the reads would otherwise be able to swap.
  const Point at = PointL(rec.params);
  p.canvas.SetPixel(at, ColorFromRef(U32(rec.params)));
}
void OnMoveTo(Player& p, EmfRecord& rec) { p.canvas.MoveTo(PointL(rec.params)); }
void OnLineTo(Player& p, EmfRecord& rec) { p.canvas.LineTo(PointL(rec.params)); }
void OnExcludeClip(Player& p, EmfRecord& rec) { p.canvas.ExcludeClipRect(RectOf(rec.params)); }
void OnIntersectClip(Player& p, EmfRecord& rec) { p.canvas.IntersectClipRect(RectOf(rec.params)); }
void OnSaveDc(Player& p, EmfRecord&) { p.canvas.SaveDc(); }
void OnRestoreDc(Player& p, EmfRecord& rec) { p.canvas.RestoreDc(S32(rec.params)); }

// Only the reset form (RGN_COPY without a region) is drawn; other region
// operations leave the clip as it is rather than clip away the picture.
void OnExtSelectClipRgn(Player& p, EmfRecord& rec) {
  const uint32_t size = U32(rec.params), mode = U32(rec.params);
  if (size == 0 && mode == kRgnCopy) p.canvas.ResetClip();
}

std::optional<Affine> ReadXform(ByteReader& r) {
  Affine a;
  // The record stores M11, M12, M21, M22 and the offsets. M12 is the share of x in the new y,
  // which is why yx is read before xy.
  a.xx = F32(r), a.yx = F32(r), a.xy = F32(r), a.yy = F32(r), a.x0 = F32(r), a.y0 = F32(r);
  if (!a.IsFinite()) return std::nullopt;
  return a;
}

void OnSetWorldTransform(Player& p, EmfRecord& rec) {
  // A matrix with an infinity or NaN is ignored and the previous transform stays.
  if (const auto xf = ReadXform(rec.params)) p.canvas.State().world = *xf;
}

void OnModifyWorldTransform(Player& p, EmfRecord& rec) {
  const auto xf = ReadXform(rec.params);
  const uint32_t mode = U32(rec.params);
  if (!xf) return;
  Affine& world = p.canvas.State().world;
  constexpr uint32_t kIdentity = 1, kLeftMultiply = 2, kRightMultiply = 3, kSet = 4;
  if (mode == kIdentity) world = {};
  // Left multiplication applies the new matrix before the current one, right multiplication after
  // it. With a current scale of 2, a shift by 10 moves the result by 20 in the first case and by
  // 10 in the second.
  if (mode == kLeftMultiply) world = xf->Then(world);
  if (mode == kRightMultiply) world = world.Then(*xf);
  if (mode == kSet) world = *xf;
}

void OnRectangle(Player& p, EmfRecord& rec) { p.canvas.Rectangle(RectOf(rec.params)); }
void OnEllipse(Player& p, EmfRecord& rec) { p.canvas.Ellipse(RectOf(rec.params)); }
void OnRoundRect(Player& p, EmfRecord& rec) {
  // The box is read ahead of the call so that the corner size, which follows it in the record, is
  // read second.
  const Rect box = RectOf(rec.params);
  p.canvas.RoundRect(box, PointL(rec.params));
}

template <ArcKind kKind>
void OnArc(Player& p, EmfRecord& rec) {
  // Box, start and end follow each other in the record. The first two are held in locals, so only
  // the end point is read inside the call.
  const Rect box = RectOf(rec.params);
  const Point start = PointL(rec.params);
  p.canvas.ArcShape(kKind, box, start, PointL(rec.params));
}

void OnBeginPath(Player& p, EmfRecord&) { p.canvas.BeginPath(); }
void OnEndPath(Player& p, EmfRecord&) { p.canvas.EndPath(); }
void OnAbortPath(Player& p, EmfRecord&) { p.canvas.AbortPath(); }
void OnCloseFigure(Player& p, EmfRecord&) { p.canvas.CloseFigure(); }
// The two flags are fill and then stroke, as the three path handlers here show together.
void OnFillPath(Player& p, EmfRecord&) { p.canvas.DrawPath(true, false); }
void OnStrokePath(Player& p, EmfRecord&) { p.canvas.DrawPath(false, true); }
void OnStrokeAndFillPath(Player& p, EmfRecord&) { p.canvas.DrawPath(true, true); }

struct DibRef {
  uint32_t off_bmi = 0, cb_bmi = 0, off_bits = 0, cb_bits = 0;
};

// Shared by the blits that carry a bitmap. Both parts must lie inside the record, or nothing is
// drawn. The full decode limits apply to each bitmap instead of the pattern budget, because the
// surface held here is released as soon as the drawing call is done.
void DrawDib(Player& p, const EmfRecord& rec, const DibRef& ref, uint32_t usage, const Rect& dest,
             const Rect& src, RasterOp op) {
  const auto info = Slice(rec, ref.off_bmi, ref.cb_bmi), bits = Slice(rec, ref.off_bits, ref.cb_bits);
  if (!info || !bits) return;
  if (SurfacePtr bitmap = DecodeDib(*info, *bits, usage, p.limits)) {
    p.canvas.DrawBitmap(dest, src, bitmap.get(), op);
  }
}

// A negative size is kept as it is: from 100 with a size of -50 the second corner is 50, so the
// corners come out reversed.
Rect SizedRect(Point at, Point size) { return {at, {at.x + size.x, at.y + size.y}}; }

DibRef ReadDibRef(ByteReader& r) {
  DibRef ref;
  ref.off_bmi = U32(r), ref.cb_bmi = U32(r), ref.off_bits = U32(r), ref.cb_bits = U32(r);
  return ref;
}

// BitBlt and StretchBlt: without a bitmap they are pattern blits. The source
// transform is not applied: writers put the identity there for DIB sources.
template <bool kStretch>
void OnBitBlt(Player& p, EmfRecord& rec) {
  ByteReader& r = rec.params;
  r.Skip(16);
  const Point dest_at = PointL(r), dest_size = PointL(r);
  const RasterOp op = RasterOpFromCode(U32(r));
  const Point src_at = PointL(r);
  r.Skip(24 + 4);  // source transform, background colour
  const uint32_t usage = U32(r);
  const DibRef ref = ReadDibRef(r);
  // Only the stretching form has a source size, stored as its last fixed field, which accounts for
  // the 8 extra bytes in its minimum size. The plain form copies at the destination's size.
  const Point src_size = kStretch ? PointL(r) : dest_size;
  const Rect dest = SizedRect(dest_at, dest_size);
  // With no bitmap header the operation works on the destination and the current brush alone.
  if (ref.cb_bmi == 0) return p.canvas.PatBlt(dest, op);
  DrawDib(p, rec, ref, usage, dest, SizedRect(src_at, src_size), op);
}

void OnStretchDibits(Player& p, EmfRecord& rec) {
  ByteReader& r = rec.params;
  r.Skip(16);
  const Point dest_at = PointL(r), src_at = PointL(r), src_size = PointL(r);
  const DibRef ref = ReadDibRef(r);
  // Here the usage comes after the bitmap offsets and the destination size comes last, unlike in
  // the blit records above, so the order of these reads matters.
  const uint32_t usage = U32(r);
  const RasterOp op = RasterOpFromCode(U32(r));
  const Point dest_size = PointL(r);
  DrawDib(p, rec, ref, usage, SizedRect(dest_at, dest_size), SizedRect(src_at, src_size), op);
}

void OnSetDibitsToDevice(Player& p, EmfRecord& rec) {
  ByteReader& r = rec.params;
  r.Skip(16);
  const Point dest_at = PointL(r), src_at = PointL(r), size = PointL(r);
  const DibRef ref = ReadDibRef(r);
  const uint32_t usage = U32(r);
  // One size serves both rectangles, so nothing is scaled in logical units, and the record has no
  // raster operation: it is a plain copy.
  DrawDib(p, rec, ref, usage, SizedRect(dest_at, size), SizedRect(src_at, size), RasterOp::kSrcCopy);
}

// EXTTEXTOUTA and EXTTEXTOUTW: an EMRTEXT after the bounds and scales; its string
// and advances sit at offsets from the record's start.
template <bool kWide>
void OnExtTextOut(Player& p, EmfRecord& rec) {
  ByteReader& r = rec.params;
  r.Skip(16 + 12);  // bounds, graphics mode, scales
  TextRun run;
  run.origin = PointL(r);
  const uint32_t chars = U32(r), off_string = U32(r);
  run.options = U32(r);
  // The rectangle is read even when no option uses it, because the offset of the advances follows
  // it.
  const Rect rect = RectOf(r);
  const uint32_t off_dx = U32(r);
  if ((run.options & (kTextOptionOpaque | kTextOptionClipped)) != 0) run.rect = rect;
  const auto text = Slice(rec, off_string, uint64_t(chars) * (kWide ? 2 : 1));
  if (!text) return;
  // Single-byte text is converted by the charset of the font selected at this moment, so the
  // font's select record must already have been played.
  run.utf8 = kWide ? Utf16LeToUtf8(*text) : AnsiToUtf8(*text, p.canvas.State().font.charset);
  // With ETO_PDY each character has an x and a y advance.
  const uint64_t per_char = (run.options & kTextOptionPdy) != 0 ? 8 : 4;
  if (off_dx != 0) {
    // Five characters need 20 bytes of advances, or 40 with y advances, which are skipped. If they
    // do not fit, dx stays empty and Canvas::Text uses the font's own advances. The check also
    // bounds the loop by the record's size.
    if (const auto dx = Slice(rec, off_dx, uint64_t(chars) * per_char)) {
      ByteReader d(*dx);
      for (uint32_t i = 0; i < chars; ++i) {
        run.dx.push_back(S32(d));
        d.Skip(size_t(per_char - 4));
      }
    }
  }
  p.canvas.Text(run);
}

using Handler = void (*)(Player&, EmfRecord&);
struct RecordHandler {
  uint32_t type;
  uint32_t min_size;  // whole record, header included
  Handler handle;
};
// Sorted by type for the binary search in FindHandler. The minimum covers a record's fixed fields:
// 28 for a polygon is 8 of header, 16 of bounds and 4 of count. Variable parts are checked by the
// handlers themselves. A new entry must go in its numeric place.
constexpr RecordHandler kHandlers[] = {
    {2, 28, OnPoly<false, &Canvas::PolyBezier>},
    {3, 28, OnPoly<false, &Canvas::Polygon>},
    {4, 28, OnPoly<false, &Canvas::Polyline>},
    {5, 28, OnPoly<false, &Canvas::PolyBezierTo>},
    {6, 28, OnPoly<false, &Canvas::PolylineTo>},
    {7, 32, OnPolyPoly<false, &Canvas::PolyPolyline>},
    {8, 32, OnPolyPoly<false, &Canvas::PolyPolygon>},
    {9, 16, OnSetWindowExt},
    {10, 16, OnSetWindowOrg},
    {11, 16, OnSetViewportExt},
    {12, 16, OnSetViewportOrg},
    {15, 20, OnSetPixel},
    {17, 12, OnSetMapMode},
    {18, 12, OnSetBkMode},
    {19, 12, OnSetPolyFillMode},
    {21, 12, OnSetStretchMode},
    {22, 12, OnSetTextAlign},
    {24, 12, OnSetTextColor},
    {25, 12, OnSetBkColor},
    {27, 16, OnMoveTo},
    {29, 24, OnExcludeClip},
    {30, 24, OnIntersectClip},
    {31, 24, OnScaleViewportExt},
    {32, 24, OnScaleWindowExt},
    {33, 8, OnSaveDc},
    {34, 12, OnRestoreDc},
    {35, 32, OnSetWorldTransform},
    {36, 36, OnModifyWorldTransform},
    {37, 12, OnSelectObject},
    {38, 28, OnCreatePen},
    {39, 24, OnCreateBrush},
    {40, 12, OnDeleteObject},
    {42, 24, OnEllipse},
    {43, 24, OnRectangle},
    {44, 32, OnRoundRect},
    {45, 40, OnArc<ArcKind::kArc>},
    {46, 40, OnArc<ArcKind::kChord>},
    {47, 40, OnArc<ArcKind::kPie>},
    {49, 12, OnPlaceholder},  // CREATEPALETTE
    {54, 16, OnLineTo},
    {55, 40, OnArc<ArcKind::kArcTo>},
    {57, 12, OnSetArcDirection},
    {59, 8, OnBeginPath},
    {60, 8, OnEndPath},
    {61, 8, OnCloseFigure},
    {62, 8, OnFillPath},
    {63, 8, OnStrokeAndFillPath},
    {64, 8, OnStrokePath},
    {68, 8, OnAbortPath},
    {75, 16, OnExtSelectClipRgn},
    {76, 100, OnBitBlt<false>},
    {77, 108, OnBitBlt<true>},
    {80, 76, OnSetDibitsToDevice},
    {81, 80, OnStretchDibits},
    {82, 104, OnCreateFont},
    {83, 76, OnExtTextOut<false>},
    {84, 76, OnExtTextOut<true>},
    {85, 28, OnPoly<true, &Canvas::PolyBezier>},
    {86, 28, OnPoly<true, &Canvas::Polygon>},
    {87, 28, OnPoly<true, &Canvas::Polyline>},
    {88, 28, OnPoly<true, &Canvas::PolyBezierTo>},
    {89, 28, OnPoly<true, &Canvas::PolylineTo>},
    {90, 32, OnPolyPoly<true, &Canvas::PolyPolyline>},
    {91, 32, OnPolyPoly<true, &Canvas::PolyPolygon>},
    {93, 32, OnCreateDibPatternBrush},  // CREATEMONOBRUSH
    {94, 32, OnCreateDibPatternBrush},
    {95, 52, OnExtCreatePen},
};
// An entry out of order fails the build here; otherwise the search could miss types without any
// sign.
static_assert(std::ranges::is_sorted(kHandlers, {}, &RecordHandler::type));

const RecordHandler* FindHandler(uint32_t type) {
  const auto it = std::ranges::lower_bound(kHandlers, type, {}, &RecordHandler::type);
  // lower_bound gives the first type not below the one sought, so the equality test is needed to
  // reject gaps, such as 13.
  return it != std::end(kHandlers) && it->type == type ? &*it : nullptr;
}

}  // namespace

// The whole header check runs, not just the signature, so data accepted here also passes the
// header step of ReadEmfPicture and PlayEmf.
bool LooksLikeEmf(Bytes data) { return ReadHeader(data).has_value(); }

bool ReadEmfPicture(Bytes data, Picture& picture, DeviceSetup& setup, std::string& error) {
  const auto h = ReadHeader(data);
  if (!h) {
    error = "not an enhanced metafile";
    return false;
  }
  const auto rect = PictureRect(*h);
  // Without a rectangle the names bind to zeros, and the !rect test below returns before they are
  // used as divisors.
  const auto& [x, y, w, h_px] = rect.value_or(std::array<double, 4>{});
  const double width = std::round(w), height = std::round(h_px);
  // The negated form also rejects NaN. The upper limit keeps both values within uint32_t for the
  // casts below.
  if (!rect || !(width >= 1 && height >= 1 && width < 4e9 && height < 4e9)) {
    error = "EMF header gives no picture size";
    return false;
  }
  picture.width = uint32_t(width);
  picture.height = uint32_t(height);
  picture.dpi_x = h->PixelsPerMmX() * 25.4;
  picture.dpi_y = h->PixelsPerMmY() * 25.4;
  setup.width = picture.width;
  setup.height = picture.height;
  // Rounding to whole pixels stretches the frame by under half a pixel so that
  // it still meets every edge.
  const double sx = width / w, sy = height / h_px;
  // The left edge x lands on 0 and x + w on the rounded width. With w = 99.6 the width is 100 and
  // sx about 1.004.
  setup.device_to_output = {sx, 0, 0, sy, -x * sx, -y * sy};
  setup.device_pixels = h->device_pixels;
  setup.device_mm = h->device_mm;
  return true;
}

bool PlayEmf(Bytes data, Canvas& canvas, const DecodeLimits& limits, std::string& error) {
  const auto header = ReadHeader(data);
  if (!header) {
    error = "not an enhanced metafile";
    return false;
  }
  // The table is sized once from the header's handle count, with slot 0 included. The player
  // refers to the canvas and limits and lives only for this call.
  Player player{canvas, limits, std::vector<std::optional<EmfObject>>(header->handles), 0};
  ByteReader r(data);
  r.Seek(header->size);
  EmfRecord record;
  // Playback ends at the record limit or once the canvas is exhausted, and both still return true
  // with what has been drawn so far.
  for (uint32_t n = 0; n < kMaxRecords && !canvas.Exhausted(); ++n) {
    const Step step = NextRecord(r, record, error);
    // NextRecord has already set the message. Records before the broken one have been played, so
    // the canvas may hold part of the picture when false is returned.
    if (step == Step::kError) return false;
    if (step == Step::kEnd || record.type == kEmrEof) break;
    const RecordHandler* handler = FindHandler(record.type);
    // Unknown types and records too short for their fixed fields are passed over. The reader
    // already stands on the next record, so playback simply goes on.
    if (handler == nullptr || record.whole.Size() < handler->min_size) continue;
    handler->handle(player, record);
  }
  return true;
}

}  // namespace picodex::kit::metafile

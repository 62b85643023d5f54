// Windows metafiles (WMF): header, picture size and the record player.
//
// A WMF has no device of its own: an application plays it into a rectangle it
// chose, with MM_ANISOTROPIC, the window set to the picture's frame and the
// viewport to the rectangle. We are that application. The frame is the placeable
// header's bounding box (kept whole, margins included), or for a file without that
// header the first SetWindowOrg and SetWindowExt records, one unit to a pixel.
//
// A placeable header counts its box in units per inch; we turn an inch into 96
// pixels and record 96 dpi as the picture's resolution. That is the logical inch of
// the screens these files were made on and the resolution an EMF without a
// reference device gets here, so both kinds of metafile come out at one scale.
//
// The records may then change the window and the viewport. Whatever window they
// set is drawn onto the viewport, and the viewport in force when the first shape
// is drawn covers the picture: a file that sets a viewport of its own (in pixels of
// a device we do not know) is scaled to the picture rather than cut off by it.
// Later changes of either are honoured relative to that. SetMapMode is honoured for
// the two scalable modes only: switching to MM_TEXT or a metric mode on playback
// would throw away the frame the picture is drawn into.
#include <algorithm>
#include <cmath>
#include <variant>

#include "platform/kit/metafile/metafile_player.h"

namespace picodex::kit::metafile {
namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableHeaderSize = 22;
constexpr size_t kHeaderSize = 18;
constexpr size_t kRecordHeaderSize = 6;
constexpr double kPictureDpi = 96;
constexpr uint16_t kDefaultUnitsPerInch = 1440;

struct WmfHeader {
  size_t records_offset = 0;
  uint16_t object_count = 0;
  std::optional<Rect> bbox;  // placeable files
  uint16_t units_per_inch = kDefaultUnitsPerInch;
};

bool ValidStandardHeader(ByteReader r) {
  const auto type = r.Read<uint16_t>(), header_words = r.Read<uint16_t>(),
             version = r.Read<uint16_t>();
  return version && (*type == 1 || *type == 2) && *header_words == kHeaderSize / 2 &&
         (*version == 0x0300 || *version == 0x0100);
}

std::optional<WmfHeader> ReadHeader(Bytes data) {
  ByteReader r(data);
  WmfHeader h;
  if (r.Read<uint32_t>() == kPlaceableKey) {
    const bool handle_read = r.Skip(2);
    const auto left = r.Read<int16_t>(), top = r.Read<int16_t>(), right = r.Read<int16_t>(),
               bottom = r.Read<int16_t>();
    const auto inch = r.Read<uint16_t>();
    if (!handle_read || !inch) return std::nullopt;
    if (*right != *left && *bottom != *top) h.bbox = Rect{{double(*left), double(*top)}, {double(*right), double(*bottom)}};
    if (*inch != 0) h.units_per_inch = *inch;
    h.records_offset = kPlaceableHeaderSize;
  }
  auto header = ByteReader(data).SubReader(h.records_offset, kHeaderSize);
  if (!header || !ValidStandardHeader(*header)) return std::nullopt;
  header->Skip(10);  // type, header size, version, file size
  h.object_count = header->Read<uint16_t>().value_or(0);
  h.records_offset += kHeaderSize;
  return h;
}

struct WmfRecord {
  size_t offset = 0;
  uint16_t function = 0;
  ByteReader params;
};

enum class Step { kRecord, kEnd, kError };

// The next record; a size below the record header or past the end is an error,
// so every step advances by at least six bytes.
Step NextRecord(ByteReader& r, WmfRecord& record, std::string& error) {
  if (r.Remaining() < kRecordHeaderSize) return Step::kEnd;  // end, or padding after it
  record.offset = r.Position();
  const uint64_t size = uint64_t(*r.Read<uint32_t>()) * 2;
  record.function = *r.Read<uint16_t>();
  if (size < kRecordHeaderSize || size - kRecordHeaderSize > r.Remaining()) {
    error = "WMF record at offset " + std::to_string(record.offset) +
            (size < kRecordHeaderSize ? " has an impossible size" : " runs past the end of the data");
    return Step::kError;
  }
  const auto params = r.Bytes(size_t(size - kRecordHeaderSize));
  record.params = ByteReader(*params);
  return Step::kRecord;
}

constexpr uint16_t kEof = 0x0000, kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C;

// The frame of a file without a placeable header: the first window origin and
// extent it sets.
std::optional<Rect> ScanWindow(Bytes data, const WmfHeader& h) {
  ByteReader r(data);
  r.Seek(h.records_offset);
  std::optional<Point> org, ext;
  WmfRecord rec;
  std::string ignored;
  for (uint32_t n = 0; n < kMaxRecords && !ext; ++n) {
    if (NextRecord(r, rec, ignored) != Step::kRecord || rec.function == kEof) break;
    if (rec.function != kSetWindowOrg && rec.function != kSetWindowExt) continue;
    const auto y = rec.params.Read<int16_t>(), x = rec.params.Read<int16_t>();
    if (!x) continue;
    const Point p{double(*x), double(*y)};
    if (rec.function == kSetWindowOrg && !org) org = p;
    if (rec.function == kSetWindowExt && p.x != 0 && p.y != 0) ext = p;
  }
  if (!ext) return std::nullopt;
  const Point o = org.value_or(Point{});
  return Rect{o, {o.x + ext->x, o.y + ext->y}};
}

struct Frame {
  Rect window;  // logical
  Picture picture;
};

std::optional<Frame> ReadFrame(Bytes data, std::string& error) {
  const auto h = ReadHeader(data);
  if (!h) {
    error = "not a Windows metafile";
    return std::nullopt;
  }
  Frame f;
  double scale = 1;
  if (h->bbox) {
    f.window = *h->bbox;
    scale = kPictureDpi / h->units_per_inch;
  } else if (const auto window = ScanWindow(data, *h)) {
    f.window = *window;
  } else {
    error = "WMF sets no window extent, so it has no size";
    return std::nullopt;
  }
  const double w = std::fabs(f.window.b.x - f.window.a.x) * scale;
  const double h_px = std::fabs(f.window.b.y - f.window.a.y) * scale;
  f.picture.width = uint32_t(std::max(1.0, std::round(w)));
  f.picture.height = uint32_t(std::max(1.0, std::round(h_px)));
  f.picture.dpi_x = f.picture.dpi_y = kPictureDpi;
  return f;
}

// ---------------------------------------------------------------------------------
// Playback

using WmfObject = std::variant<std::monostate, Pen, Brush, Font>;  // monostate: palette, region

struct Player {
  Canvas& canvas;
  const DecodeLimits& limits;
  std::vector<std::optional<WmfObject>> objects;
  uint64_t pattern_pixels = 0;
};

int16_t S16(ByteReader& r) { return r.Read<int16_t>().value_or(0); }
uint16_t U16(ByteReader& r) { return r.Read<uint16_t>().value_or(0); }
uint32_t U32(ByteReader& r) { return r.Read<uint32_t>().value_or(0); }

// Most records store their parameters last to first: y before x.
Point PointYX(ByteReader& r) {
  const double y = S16(r);
  return {double(S16(r)), y};
}
Point PointXY(ByteReader& r) {
  const double x = S16(r);
  return {x, double(S16(r))};
}
// bottom, right, top, left
Rect RectReversed(ByteReader& r) {
  const Point br = PointYX(r);
  const Point tl = PointYX(r);
  return {tl, br};
}

// GDI puts a new object in the lowest free slot of the table the header sized.
void AddObject(Player& p, WmfObject object) {
  const auto free = std::ranges::find_if(p.objects, [](const auto& slot) { return !slot; });
  if (free != p.objects.end()) *free = std::move(object);
}

void OnSaveDc(Player& p, ByteReader&) { p.canvas.SaveDc(); }
void OnRestoreDc(Player& p, ByteReader& r) { p.canvas.RestoreDc(S16(r)); }
void OnSetBkMode(Player& p, ByteReader& r) { p.canvas.State().bk_mode = U16(r); }
void OnSetPolyFillMode(Player& p, ByteReader& r) { p.canvas.State().poly_fill_mode = U16(r); }
void OnSetStretchMode(Player& p, ByteReader& r) { p.canvas.State().stretch_mode = U16(r); }
void OnSetTextAlign(Player& p, ByteReader& r) { p.canvas.State().text_align = U16(r); }
void OnSetBkColor(Player& p, ByteReader& r) { p.canvas.State().bk_color = ColorFromRef(U32(r)); }
void OnSetTextColor(Player& p, ByteReader& r) { p.canvas.State().text_color = ColorFromRef(U32(r)); }

void OnSetMapMode(Player& p, ByteReader& r) {
  const uint16_t mode = U16(r);
  if (mode == uint16_t(MapMode::kIsotropic) || mode == uint16_t(MapMode::kAnisotropic)) {
    p.canvas.State().map_mode = MapMode(mode);
  }
}

void OnSetWindowOrg(Player& p, ByteReader& r) { p.canvas.State().window_org = PointYX(r); }
void OnSetWindowExt(Player& p, ByteReader& r) { p.canvas.SetWindowExt(PointYX(r)); }
void OnSetViewportOrg(Player& p, ByteReader& r) { p.canvas.State().viewport_org = PointYX(r); }
void OnSetViewportExt(Player& p, ByteReader& r) { p.canvas.SetViewportExt(PointYX(r)); }

void OnOffsetWindowOrg(Player& p, ByteReader& r) {
  const Point d = PointYX(r);
  Point& o = p.canvas.State().window_org;
  o = {o.x + d.x, o.y + d.y};
}
void OnOffsetViewportOrg(Player& p, ByteReader& r) {
  const Point d = PointYX(r);
  Point& o = p.canvas.State().viewport_org;
  o = {o.x + d.x, o.y + d.y};
}

// yDenom, yNum, xDenom, xNum
Point ScaledExtent(Point ext, ByteReader& r) {
  const double y_den = S16(r), y_num = S16(r), x_den = S16(r), x_num = S16(r);
  if (x_den == 0 || y_den == 0) return ext;
  return {ext.x * x_num / x_den, ext.y * y_num / y_den};
}
void OnScaleWindowExt(Player& p, ByteReader& r) {
  p.canvas.SetWindowExt(ScaledExtent(p.canvas.State().window_ext, r));
}
void OnScaleViewportExt(Player& p, ByteReader& r) {
  p.canvas.SetViewportExt(ScaledExtent(p.canvas.State().viewport_ext, r));
}

void OnSelectObject(Player& p, ByteReader& r) {
  const uint16_t index = U16(r);
  if (index >= p.objects.size() || !p.objects[index]) return;
  DcState& s = p.canvas.State();
  if (const auto* pen = std::get_if<Pen>(&*p.objects[index])) s.pen = *pen;
  if (const auto* brush = std::get_if<Brush>(&*p.objects[index])) s.brush = *brush;
  if (const auto* font = std::get_if<Font>(&*p.objects[index])) s.font = *font;
}

void OnDeleteObject(Player& p, ByteReader& r) {
  const uint16_t index = U16(r);
  if (index < p.objects.size()) p.objects[index].reset();
}

void OnCreatePlaceholder(Player& p, ByteReader&) { AddObject(p, std::monostate{}); }

void OnCreatePen(Player& p, ByteReader& r) {
  Pen pen;
  pen.style = U16(r);
  pen.width = std::abs(S16(r));
  r.Skip(2);  // the y of the width point is unused
  pen.color = ColorFromRef(U32(r));
  AddObject(p, pen);
}

void OnCreateBrush(Player& p, ByteReader& r) {
  Brush brush;
  brush.style = U16(r);
  brush.color = ColorFromRef(U32(r));
  brush.hatch = U16(r);
  // Pattern styles need a bitmap this record cannot carry: draw them solid.
  if (brush.style != kBrushNull && brush.style != kBrushHatched) brush.style = kBrushSolid;
  AddObject(p, brush);
}

void OnCreateFont(Player& p, ByteReader& r) {
  Font font;
  font.height = S16(r);
  r.Skip(2);  // width
  font.escapement = S16(r);
  r.Skip(2);  // orientation
  font.weight = S16(r);
  font.italic = r.Read<uint8_t>().value_or(0) != 0;
  font.underline = r.Read<uint8_t>().value_or(0) != 0;
  font.strikeout = r.Read<uint8_t>().value_or(0) != 0;
  font.charset = r.Read<uint8_t>().value_or(0);
  r.Skip(3);  // precisions, quality
  font.pitch_and_family = r.Read<uint8_t>().value_or(0);
  const auto face = r.Bytes(std::min<size_t>(r.Remaining(), 32));
  if (face) font.face = AnsiToUtf8(*face, font.charset);
  AddObject(p, font);
}

// A pattern brush made from a DIB; its pixels count against a budget for every
// pattern the file creates, since each stays alive while its slot is filled.
void OnDibCreatePatternBrush(Player& p, ByteReader& r) {
  r.Skip(2);  // style
  const uint16_t usage = U16(r);
  Brush brush;
  brush.style = kBrushDibPatternPt;
  brush.color = {128, 128, 128};
  DecodeLimits limits = p.limits;
  limits.max_pixels = std::min<uint64_t>(limits.max_pixels, kMaxPatternPixelsTotal - p.pattern_pixels);
  if (SurfacePtr bitmap = DecodePackedDib(r.Rest(), usage, limits)) {
    p.pattern_pixels += uint64_t(cairo_image_surface_get_width(bitmap.get())) *
                        cairo_image_surface_get_height(bitmap.get());
    brush.pattern = SharedSurface(bitmap.release(), SurfaceDestroyer{});
  } else {
    brush.style = kBrushSolid;
  }
  AddObject(p, brush);
}

void OnMoveTo(Player& p, ByteReader& r) { p.canvas.MoveTo(PointYX(r)); }
void OnLineTo(Player& p, ByteReader& r) { p.canvas.LineTo(PointYX(r)); }

// A count followed by that many x, y points, all inside the record.
std::optional<std::vector<Point>> ReadPoints(ByteReader& r, uint64_t count) {
  if (count * 4 > r.Remaining()) return std::nullopt;
  std::vector<Point> points(static_cast<size_t>(count));
  for (Point& pt : points) pt = PointXY(r);
  return points;
}

void OnPolygon(Player& p, ByteReader& r) {
  if (const auto points = ReadPoints(r, U16(r))) p.canvas.Polygon(*points);
}
void OnPolyline(Player& p, ByteReader& r) {
  if (const auto points = ReadPoints(r, U16(r))) p.canvas.Polyline(*points);
}

void OnPolyPolygon(Player& p, ByteReader& r) {
  const uint16_t polygons = U16(r);
  if (uint64_t(polygons) * 2 > r.Remaining()) return;
  std::vector<uint32_t> counts(polygons);
  uint64_t total = 0;
  for (uint32_t& c : counts) total += c = U16(r);
  if (const auto points = ReadPoints(r, total)) p.canvas.PolyPolygon(*points, counts);
}

void OnRectangle(Player& p, ByteReader& r) { p.canvas.Rectangle(RectReversed(r)); }
void OnEllipse(Player& p, ByteReader& r) { p.canvas.Ellipse(RectReversed(r)); }
void OnIntersectClip(Player& p, ByteReader& r) { p.canvas.IntersectClipRect(RectReversed(r)); }
void OnExcludeClip(Player& p, ByteReader& r) { p.canvas.ExcludeClipRect(RectReversed(r)); }

void OnRoundRect(Player& p, ByteReader& r) {
  const Point corner = PointYX(r);
  p.canvas.RoundRect(RectReversed(r), corner);
}

void ArcRecord(Player& p, ByteReader& r, ArcKind kind) {
  const Point end = PointYX(r), start = PointYX(r);
  p.canvas.ArcShape(kind, RectReversed(r), start, end);
}
void OnArc(Player& p, ByteReader& r) { ArcRecord(p, r, ArcKind::kArc); }
void OnPie(Player& p, ByteReader& r) { ArcRecord(p, r, ArcKind::kPie); }
void OnChord(Player& p, ByteReader& r) { ArcRecord(p, r, ArcKind::kChord); }

void OnSetPixel(Player& p, ByteReader& r) {
  const Color c = ColorFromRef(U32(r));
  p.canvas.SetPixel(PointYX(r), c);
}

// height, width, y, x: a rectangle given by its corner and size.
Rect SizedRect(ByteReader& r) {
  const double h = S16(r), w = S16(r);
  const Point at = PointYX(r);
  return {at, {at.x + w, at.y + h}};
}

void OnPatBlt(Player& p, ByteReader& r) {
  const RasterOp op = RasterOpFromCode(U32(r));
  p.canvas.PatBlt(SizedRect(r), op);
}

void DrawDib(Player& p, const Rect& dest, const Rect& src, Bytes dib, uint32_t usage, RasterOp op) {
  if (SurfacePtr bitmap = DecodePackedDib(dib, usage, p.limits)) {
    p.canvas.DrawBitmap(dest, src, bitmap.get(), op);
  }
}

void OnStretchDib(Player& p, ByteReader& r) {
  const RasterOp op = RasterOpFromCode(U32(r));
  const uint16_t usage = U16(r);
  const Rect src = SizedRect(r);
  const Rect dest = SizedRect(r);
  DrawDib(p, dest, src, r.Rest(), usage, op);
}

// DIBStretchBlt and DIBBitBlt without a bitmap are pattern blits with an unused
// word in the middle; their record length tells them apart.
constexpr size_t kStretchBltNoBitmapParams = 20, kBitBltNoBitmapParams = 18;

void OnDibStretchBlt(Player& p, ByteReader& r) {
  const bool has_bitmap = r.Remaining() != kStretchBltNoBitmapParams;
  const RasterOp op = RasterOpFromCode(U32(r));
  const Rect src = SizedRect(r);
  if (!has_bitmap) r.Skip(2);
  const Rect dest = SizedRect(r);
  if (!has_bitmap) return p.canvas.PatBlt(dest, op);
  DrawDib(p, dest, src, r.Rest(), 0, op);
}

void OnDibBitBlt(Player& p, ByteReader& r) {
  const bool has_bitmap = r.Remaining() != kBitBltNoBitmapParams;
  const RasterOp op = RasterOpFromCode(U32(r));
  const Point src_at = PointYX(r);
  if (!has_bitmap) r.Skip(2);
  const Rect dest = SizedRect(r);
  if (!has_bitmap) return p.canvas.PatBlt(dest, op);
  const Point size{dest.b.x - dest.a.x, dest.b.y - dest.a.y};
  DrawDib(p, dest, {src_at, {src_at.x + size.x, src_at.y + size.y}}, r.Rest(), 0, op);
}

void OnSetDibToDevice(Player& p, ByteReader& r) {
  const uint16_t usage = U16(r);
  r.Skip(4);  // scan count, start scan: the DIB holds the lines it holds
  const Point src_at = PointYX(r);
  const Rect dest = SizedRect(r);
  const Point size{dest.b.x - dest.a.x, dest.b.y - dest.a.y};
  DrawDib(p, dest, {src_at, {src_at.x + size.x, src_at.y + size.y}}, r.Rest(), usage,
          RasterOp::kSrcCopy);
}

void OnTextOut(Player& p, ByteReader& r) {
  const uint16_t length = U16(r);
  const auto text = r.Bytes(length);
  if (!text || !r.Skip(length % 2)) return;
  TextRun run;
  run.origin = PointYX(r);
  run.utf8 = AnsiToUtf8(*text, p.canvas.State().font.charset);
  p.canvas.Text(run);
}

void OnExtTextOut(Player& p, ByteReader& r) {
  TextRun run;
  run.origin = PointYX(r);
  const uint16_t length = U16(r);
  run.options = U16(r);
  if ((run.options & (kTextOptionOpaque | kTextOptionClipped)) != 0) {
    if (r.Remaining() < 8) return;
    const Point a = PointXY(r);
    run.rect = Rect{a, PointXY(r)};
  }
  const auto text = r.Bytes(length);
  if (!text) return;
  r.Skip(length % 2);
  run.utf8 = AnsiToUtf8(*text, p.canvas.State().font.charset);
  if (r.Remaining() >= size_t(length) * 2) {
    for (uint16_t i = 0; i < length; ++i) run.dx.push_back(S16(r));
  }
  p.canvas.Text(run);
}

using Handler = void (*)(Player&, ByteReader&);
struct RecordHandler {
  uint16_t function;
  uint16_t min_param_bytes;
  Handler handle;
};
constexpr RecordHandler kHandlers[] = {
    {0x001E, 0, OnSaveDc},
    {0x00F7, 0, OnCreatePlaceholder},  // CreatePalette
    {0x0102, 2, OnSetBkMode},
    {0x0103, 2, OnSetMapMode},
    {0x0106, 2, OnSetPolyFillMode},
    {0x0107, 2, OnSetStretchMode},
    {0x0127, 2, OnRestoreDc},
    {0x012D, 2, OnSelectObject},
    {0x012E, 2, OnSetTextAlign},
    {0x0142, 4, OnDibCreatePatternBrush},
    {0x01F0, 2, OnDeleteObject},
    {0x01F9, 0, OnCreatePlaceholder},  // CreatePatternBrush (device-dependent bitmap)
    {0x0201, 4, OnSetBkColor},
    {0x0209, 4, OnSetTextColor},
    {0x020B, 4, OnSetWindowOrg},
    {0x020C, 4, OnSetWindowExt},
    {0x020D, 4, OnSetViewportOrg},
    {0x020E, 4, OnSetViewportExt},
    {0x020F, 4, OnOffsetWindowOrg},
    {0x0211, 4, OnOffsetViewportOrg},
    {0x0213, 4, OnLineTo},
    {0x0214, 4, OnMoveTo},
    {0x02FA, 10, OnCreatePen},
    {0x02FB, 18, OnCreateFont},
    {0x02FC, 8, OnCreateBrush},
    {0x0324, 2, OnPolygon},
    {0x0325, 2, OnPolyline},
    {0x0410, 8, OnScaleWindowExt},
    {0x0412, 8, OnScaleViewportExt},
    {0x0415, 8, OnExcludeClip},
    {0x0416, 8, OnIntersectClip},
    {0x0418, 8, OnEllipse},
    {0x041B, 8, OnRectangle},
    {0x041F, 8, OnSetPixel},
    {0x0521, 6, OnTextOut},
    {0x0538, 2, OnPolyPolygon},
    {0x061C, 12, OnRoundRect},
    {0x061D, 12, OnPatBlt},
    {0x06FF, 0, OnCreatePlaceholder},  // CreateRegion
    {0x0817, 16, OnArc},
    {0x081A, 16, OnPie},
    {0x0830, 16, OnChord},
    {0x0940, 16, OnDibBitBlt},
    {0x0A32, 8, OnExtTextOut},
    {0x0B41, 20, OnDibStretchBlt},
    {0x0D33, 18, OnSetDibToDevice},
    {0x0F43, 22, OnStretchDib},
};
static_assert(std::ranges::is_sorted(kHandlers, {}, &RecordHandler::function));

// Records that take logical coordinates to the device: drawing and clipping.
constexpr uint16_t kGeometryRecords[] = {0x0213, 0x0324, 0x0325, 0x0415, 0x0416, 0x0418, 0x041B,
                                         0x041F, 0x0521, 0x0538, 0x061C, 0x061D, 0x0817, 0x081A,
                                         0x0830, 0x0940, 0x0A32, 0x0B41, 0x0D33, 0x0F43};

const RecordHandler* FindHandler(uint16_t function) {
  const auto it = std::ranges::lower_bound(kHandlers, function, {}, &RecordHandler::function);
  return it != std::end(kHandlers) && it->function == function ? &*it : nullptr;
}

}  // namespace

bool LooksLikeWmf(Bytes data) { return ReadHeader(data).has_value(); }

bool ReadWmfPicture(Bytes data, Picture& picture, std::string& error) {
  const auto frame = ReadFrame(data, error);
  if (!frame) return false;
  picture = frame->picture;
  return true;
}

bool PlayWmf(Bytes data, Canvas& canvas, const DecodeLimits& limits, std::string& error) {
  const auto header = ReadHeader(data);
  const auto frame = ReadFrame(data, error);
  if (!header || !frame) return false;
  DcState& s = canvas.State();
  s.map_mode = MapMode::kAnisotropic;
  s.window_org = frame->window.a;
  canvas.SetWindowExt({frame->window.b.x - frame->window.a.x, frame->window.b.y - frame->window.a.y});
  s.viewport_org = {};
  canvas.SetViewportExt({double(frame->picture.width), double(frame->picture.height)});

  Player player{canvas, limits, std::vector<std::optional<WmfObject>>(header->object_count), 0};
  ByteReader r(data);
  r.Seek(header->records_offset);
  WmfRecord record;
  bool device_placed = false;
  for (uint32_t n = 0; n < kMaxRecords && !canvas.Exhausted(); ++n) {
    const Step step = NextRecord(r, record, error);
    if (step == Step::kError) return false;
    if (step == Step::kEnd || record.function == kEof) break;
    const RecordHandler* handler = FindHandler(record.function);
    if (handler == nullptr || record.params.Remaining() < handler->min_param_bytes) continue;
    if (!device_placed && std::ranges::find(kGeometryRecords, record.function) !=
                              std::end(kGeometryRecords)) {
      canvas.FitViewportToPicture();
      device_placed = true;
    }
    handler->handle(player, record.params);
  }
  return true;
}

}  // namespace picodex::kit::metafile

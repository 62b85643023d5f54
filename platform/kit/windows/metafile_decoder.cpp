// Windows metafiles (WMF, EMF) on Windows: recognised strictly by header, since the
// kit tries this decoder on every file nobody else took; sized as on every
// platform (a placeable WMF by its bounding box at 96 dpi, any other WMF by its
// first window extent, an EMF by its frame in reference-device pixels); played by
// the platform's own metafile player onto a white bitmap of that size, then handed
// over as a 24-bit kit image.
//
// Pixels differ from our own player's: GDI draws without anti-aliasing (edges of
// shapes and text are hard where ours are smoothed), uses the system's fonts for
// text, and places an EMF by its frame alone (a header whose frame is empty is
// sized by its bounds, but then played into that size by GDI's own rule).
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/kit/byte_reader.h"
#include "platform/kit/codecs.h"
#include "platform/kit/picture_header.h"
#include "platform/win/windows/win32.h"

namespace picodex::kit {
namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableHeaderSize = 22;
constexpr size_t kWmfHeaderSize = 18;
constexpr uint16_t kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C, kWmfEof = 0x0000;
constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kEmfMinHeaderSize = 88;
constexpr double kPictureDpi = 96;
constexpr double kMaxPicturePixelsPerMm = 1000;  // 25 400 dpi; more is a broken header
constexpr uint32_t kMaxRecords = 1'000'000;
// Bitmaps here stop at the side length our other platforms draw to.
constexpr uint32_t kMaxSide = 32767;

bool Fail(Image& out, const std::string& why) {
  out.SetError("DecodeMetafile: " + why);
  return false;
}

struct Frame {
  double left = 0, top = 0, width = 0, height = 0;  // logical (WMF) or device pixels (EMF)
  uint32_t pixels_x = 0, pixels_y = 0;
  double dpi_x = kPictureDpi, dpi_y = kPictureDpi;
};

struct Wmf {
  size_t records_offset = 0;  // the standard header, after a placeable one
  std::optional<Frame> frame;
};

std::optional<Wmf> ReadWmf(Bytes data) {
  ByteReader r(data);
  Wmf wmf;
  double scale = 1;
  std::optional<Frame> bbox;
  if (r.Read<uint32_t>() == kPlaceableKey) {
    const bool handle_read = r.Skip(2);
    const auto left = r.Read<int16_t>(), top = r.Read<int16_t>(), right = r.Read<int16_t>(), bottom = r.Read<int16_t>();
    const auto inch = r.Read<uint16_t>();
    if (!handle_read || !inch || !*inch) return std::nullopt;
    if (*right != *left && *bottom != *top) {
      bbox = Frame{double(*left), double(*top), double(*right) - *left, double(*bottom) - *top};
      scale = kPictureDpi / *inch;
    }
    wmf.records_offset = kPlaceableHeaderSize;
  }
  auto header = ByteReader(data).SubReader(wmf.records_offset, kWmfHeaderSize);
  if (!header) return std::nullopt;
  const auto type = header->Read<uint16_t>(), words = header->Read<uint16_t>(), version = header->Read<uint16_t>();
  if (!version || (*type != 1 && *type != 2) || *words != kWmfHeaderSize / 2 || (*version != 0x0300 && *version != 0x0100)) {
    return std::nullopt;
  }
  if (!bbox) {
    // The first window extent (and the origin before it) frames the picture.
    ByteReader records(data);
    records.Seek(wmf.records_offset + kWmfHeaderSize);
    std::optional<std::pair<double, double>> origin;
    for (uint32_t n = 0; n < kMaxRecords; ++n) {
      const auto size_words = records.Read<uint32_t>();
      const auto function = records.Read<uint16_t>();
      if (!size_words || !function || *size_words < 3 || *function == kWmfEof) break;
      const size_t params = (size_t(*size_words) - 3) * 2;
      const size_t start = records.Position();
      if (params > records.Remaining()) break;
      if ((*function == kSetWindowOrg || *function == kSetWindowExt) && params >= 4) {
        const auto y = records.Read<int16_t>(), x = records.Read<int16_t>();
        if (*function == kSetWindowOrg && !origin) origin = std::pair{double(*x), double(*y)};
        if (*function == kSetWindowExt && *x != 0 && *y != 0) {
          const auto o = origin.value_or(std::pair{0.0, 0.0});
          bbox = Frame{o.first, o.second, double(*x), double(*y)};
          break;
        }
      }
      records.Seek(start + params);
    }
  }
  if (bbox) {
    bbox->pixels_x = uint32_t(std::max(1.0, std::round(std::fabs(bbox->width) * scale)));
    bbox->pixels_y = uint32_t(std::max(1.0, std::round(std::fabs(bbox->height) * scale)));
  }
  wmf.frame = bbox;
  return wmf;
}

bool LooksLikeEmf(Bytes data) {
  ByteReader r(data);
  const auto type = r.Read<uint32_t>(), size = r.Read<uint32_t>();
  if (!size || *type != kEmrHeader || *size < kEmfMinHeaderSize || *size > data.size()) return false;
  r.Seek(40);
  return r.Read<uint32_t>() == kEmfSignature;
}

std::optional<Frame> ReadEmf(Bytes data) {
  ByteReader r(data);
  r.Seek(8);
  int32_t bounds[4], frame[4];
  for (int32_t& v : bounds) v = r.Read<int32_t>().value_or(0);
  for (int32_t& v : frame) v = r.Read<int32_t>().value_or(0);
  r.Seek(72);
  const int32_t dev_x = r.Read<int32_t>().value_or(0), dev_y = r.Read<int32_t>().value_or(0);
  const int32_t mm_x = r.Read<int32_t>().value_or(0), mm_y = r.Read<int32_t>().value_or(0);
  double px_x = 960, px_y = 960, mmx = 254, mmy = 254;  // 96 dpi unless the header says
  if (dev_x > 0 && dev_y > 0 && mm_x > 0 && mm_y > 0) {
    mmx = mm_x, mmy = mm_y;
    px_x = std::min(double(dev_x), mm_x * kMaxPicturePixelsPerMm);
    px_y = std::min(double(dev_y), mm_y * kMaxPicturePixelsPerMm);
  }
  Frame f;
  const double sx = px_x / mmx / 100, sy = px_y / mmy / 100;  // per 0.01 mm
  if ((double(frame[2]) - frame[0]) * sx >= 0.5 && (double(frame[3]) - frame[1]) * sy >= 0.5) {
    f = {frame[0] * sx, frame[1] * sy, (double(frame[2]) - frame[0]) * sx, (double(frame[3]) - frame[1]) * sy};
  } else if (bounds[2] >= bounds[0] && bounds[3] >= bounds[1]) {
    f = {double(bounds[0]), double(bounds[1]), double(bounds[2]) - bounds[0] + 1, double(bounds[3]) - bounds[1] + 1};
  } else {
    return std::nullopt;
  }
  const double width = std::round(f.width), height = std::round(f.height);
  if (!(width >= 1 && height >= 1 && width < 4e9 && height < 4e9)) return std::nullopt;
  f.pixels_x = uint32_t(width);
  f.pixels_y = uint32_t(height);
  f.dpi_x = px_x / mmx * 25.4;
  f.dpi_y = px_y / mmy * 25.4;
  return f;
}

// A white 32-bit top-down bitmap selected into a memory context.
class WhitePage {
 public:
  WhitePage(uint32_t width, uint32_t height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = LONG(width);
    info.bmiHeader.biHeight = -LONG(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = ::CreateCompatibleDC(nullptr);
    if (!dc_) return;
    bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (!bitmap_ || !bits_) return;
    previous_ = ::SelectObject(dc_, bitmap_);
    const ::RECT all{0, 0, LONG(width), LONG(height)};
    ::FillRect(dc_, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  }
  ~WhitePage() {
    if (previous_) ::SelectObject(dc_, previous_);
    if (bitmap_) ::DeleteObject(bitmap_);
    if (dc_) ::DeleteDC(dc_);
  }
  WhitePage(const WhitePage&) = delete;
  WhitePage& operator=(const WhitePage&) = delete;

  bool ok() const { return previous_ != nullptr; }
  HDC dc() const { return dc_; }

  void CopyTo(Image& out) const {
    ::GdiFlush();
    const auto* pixels = static_cast<const uint8_t*>(bits_);
    for (uint32_t y = 0; y < height_; ++y) {
      const uint8_t* src = pixels + size_t(y) * width_ * 4;
      uint8_t* dst = out.Row(height_ - 1 - y);
      for (uint32_t x = 0; x < width_; ++x) {
        dst[3 * x] = src[4 * x];
        dst[3 * x + 1] = src[4 * x + 1];
        dst[3 * x + 2] = src[4 * x + 2];
      }
    }
  }

 private:
  uint32_t width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  void* bits_ = nullptr;
};

bool PlayWmf(Bytes data, const Wmf& wmf, HDC dc) {
  const Bytes records = data.subspan(wmf.records_offset);
  HMETAFILE metafile = ::SetMetaFileBitsEx(UINT(records.size()), records.data());
  if (!metafile) return false;
  // The picture's frame fills the page; the file's own window records refine it.
  const Frame& f = *wmf.frame;
  ::SetMapMode(dc, MM_ANISOTROPIC);
  ::SetWindowOrgEx(dc, int(f.left), int(f.top), nullptr);
  ::SetWindowExtEx(dc, int(f.width), int(f.height), nullptr);
  ::SetViewportOrgEx(dc, 0, 0, nullptr);
  ::SetViewportExtEx(dc, int(f.pixels_x), int(f.pixels_y), nullptr);
  const bool played = ::PlayMetaFile(dc, metafile) != FALSE;
  ::DeleteMetaFile(metafile);
  return played;
}

bool PlayEmf(Bytes data, const Frame& f, HDC dc) {
  HENHMETAFILE metafile = ::SetEnhMetaFileBits(UINT(data.size()), data.data());
  if (!metafile) return false;
  const ::RECT page{0, 0, LONG(f.pixels_x), LONG(f.pixels_y)};
  const bool played = ::PlayEnhMetaFile(dc, metafile, &page) != FALSE;
  ::DeleteEnhMetaFile(metafile);
  return played;
}

}  // namespace

bool DecodeMetafile(Bytes data, Image& out, const DecodeLimits& limits) {
  const std::optional<Wmf> wmf = ReadWmf(data);
  std::optional<Frame> frame;
  if (wmf) {
    if (!wmf->frame) return Fail(out, "WMF sets no window extent, so it has no size");
    frame = wmf->frame;
  } else {
    if (!LooksLikeEmf(data)) return Fail(out, "not a Windows metafile");
    frame = ReadEmf(data);
    if (!frame) return Fail(out, "EMF header gives no picture size");
  }
  if (data.size() > UINT32_MAX) return Fail(out, "metafile too large");
  const uint32_t width = frame->pixels_x, height = frame->pixels_y;
  const uint32_t max_side = std::min(limits.max_dimension, kMaxSide);
  if (width > max_side || height > max_side || uint64_t(width) * height > limits.max_pixels) {
    return Fail(out, "picture of " + std::to_string(width) + "x" + std::to_string(height) +
                         " pixels is over the size limit");
  }
  WhitePage page(width, height);
  if (!page.ok()) return Fail(out, "out of memory for the picture");
  if (!(wmf ? PlayWmf(data, *wmf, page.dc()) : PlayEmf(data, *frame, page.dc()))) {
    return Fail(out, "the metafile cannot be played");
  }
  if (!out.Create(width, height, 24, limits)) return false;
  page.CopyTo(out);
  out.SetXDpi(int32_t(std::lround(frame->dpi_x)));
  out.SetYDpi(int32_t(std::lround(frame->dpi_y)));
  return true;
}

// WMF and EMF: the size the decoder above draws at, read without drawing.
bool ProbeMetafile(Bytes data, PictureHeader& out) {
  std::optional<Frame> frame;
  std::string_view name = "wmf";
  if (const std::optional<Wmf> wmf = ReadWmf(data)) {
    frame = wmf->frame;
  } else if (LooksLikeEmf(data)) {
    frame = ReadEmf(data);
    name = "emf";
  }
  if (!frame) return false;
  out = {Format::kWmf, name, frame->pixels_x, frame->pixels_y, 24};
  return true;
}

}  // namespace picodex::kit

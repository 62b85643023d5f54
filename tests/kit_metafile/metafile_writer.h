// Builds small WMF and EMF files in code, record by record, for the decoder tests.
#ifndef PICODEX_TESTS_KIT_METAFILE_METAFILE_WRITER_H_
#define PICODEX_TESTS_KIT_METAFILE_METAFILE_WRITER_H_

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace picodex::kit::testing {

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// COLORREF 0x00BBGGRR.
constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

// A 24-bit bottom-up DIB (BITMAPINFOHEADER, rows padded to 4 bytes). `top_down_rgb`
// lists the pixels top row first as 0xRRGGBB.
inline std::vector<uint8_t> Dib24(int32_t width, int32_t height, const std::vector<uint32_t>& top_down_rgb) {
  std::vector<uint8_t> out;
  Put32(out, 40);  // header size
  Put32(out, uint32_t(width));
  Put32(out, uint32_t(height));  // positive: bottom-up rows
  Put16(out, 1);                 // planes
  Put16(out, 24);                // bits per pixel
  Put32(out, 0);                 // BI_RGB
  for (int i = 0; i < 5; ++i) Put32(out, 0);  // image size, resolution, colours used, important
  const size_t row_bytes = (size_t(width) * 3 + 3) / 4 * 4;
  for (int32_t y = height - 1; y >= 0; --y) {
    const size_t start = out.size();
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = top_down_rgb[size_t(y) * width + x];
      out.push_back(uint8_t(p));        // blue
      out.push_back(uint8_t(p >> 8));   // green
      out.push_back(uint8_t(p >> 16));  // red
    }
    out.resize(start + row_bytes, 0);
  }
  return out;
}

// WMF function numbers used by the tests.
enum WmfFunction : uint16_t {
  kWmfEof = 0x0000,
  kWmfSaveDc = 0x001E,
  kWmfSetBkMode = 0x0102,
  kWmfSetMapMode = 0x0103,
  kWmfRestoreDc = 0x0127,
  kWmfSelectObject = 0x012D,
  kWmfSetTextAlign = 0x012E,
  kWmfSetTextColor = 0x0209,
  kWmfSetWindowOrg = 0x020B,
  kWmfSetWindowExt = 0x020C,
  kWmfSetViewportOrg = 0x020D,
  kWmfSetViewportExt = 0x020E,
  kWmfOffsetWindowOrg = 0x020F,
  kWmfScaleWindowExt = 0x0410,
  kWmfCreatePenIndirect = 0x02FA,
  kWmfCreateFontIndirect = 0x02FB,
  kWmfCreateBrushIndirect = 0x02FC,
  kWmfPolygon = 0x0324,
  kWmfEllipse = 0x0418,
  kWmfRectangle = 0x041B,
  kWmfTextOut = 0x0521,
  kWmfStretchDib = 0x0F43,
};

class WmfWriter {
 public:
  // A record of 16-bit parameters, in the order the file stores them.
  WmfWriter& Record(uint16_t function, std::initializer_list<int32_t> words) {
    std::vector<uint8_t> params;
    for (const int32_t w : words) Put16(params, uint32_t(w) & 0xFFFF);
    return Raw(function, params);
  }
  WmfWriter& Raw(uint16_t function, const std::vector<uint8_t>& params) {
    const uint32_t words = uint32_t(3 + (params.size() + 1) / 2);  // header included
    largest_record_ = std::max(largest_record_, words);
    Put32(body_, words);
    Put16(body_, function);
    body_.insert(body_.end(), params.begin(), params.end());
    if (params.size() % 2 != 0) body_.push_back(0);
    return *this;
  }

  // Window origin and extent, y before x as WMF stores them.
  WmfWriter& Window(int x, int y, int w, int h) {
    return Record(kWmfSetWindowOrg, {y, x}).Record(kWmfSetWindowExt, {h, w});
  }
  WmfWriter& Pen(uint16_t style, int16_t width, uint32_t color) {
    return Record(kWmfCreatePenIndirect, {style, width, 0, int32_t(color & 0xFFFF), int32_t(color >> 16)});
  }
  WmfWriter& Brush(uint16_t style, uint32_t color) {
    return Record(kWmfCreateBrushIndirect, {style, int32_t(color & 0xFFFF), int32_t(color >> 16), 0});
  }
  WmfWriter& Select(int index) { return Record(kWmfSelectObject, {index}); }
  // bottom, right, top, left: WMF stores the corners last to first.
  WmfWriter& Shape(uint16_t function, int left, int top, int right, int bottom) {
    return Record(function, {bottom, right, top, left});
  }
  WmfWriter& Font(int16_t height, const std::string& face) {
    std::vector<uint8_t> p;
    for (const int v : {int(height), 0, 0, 0, 400}) Put16(p, uint32_t(v) & 0xFFFF);  // h, w, esc, orient, weight
    for (int i = 0; i < 8; ++i) p.push_back(0);  // italic .. pitch and family; charset ANSI
    for (const char c : face) p.push_back(uint8_t(c));
    p.resize(18 + 32, 0);
    return Raw(kWmfCreateFontIndirect, p);
  }
  WmfWriter& TextOut(int x, int y, const std::string& text) {
    std::vector<uint8_t> p;
    Put16(p, uint32_t(text.size()));
    p.insert(p.end(), text.begin(), text.end());
    if (text.size() % 2 != 0) p.push_back(0);
    Put16(p, uint32_t(y));
    Put16(p, uint32_t(x));
    return Raw(kWmfTextOut, p);
  }
  // StretchDIB of a whole DIB into the destination rectangle, SRCCOPY.
  WmfWriter& StretchDib(int x, int y, int w, int h, int src_w, int src_h, const std::vector<uint8_t>& dib) {
    std::vector<uint8_t> p;
    Put32(p, 0x00CC0020);  // SRCCOPY
    Put16(p, 0);           // DIB_RGB_COLORS
    for (const int v : {src_h, src_w, 0, 0, h, w, y, x}) Put16(p, uint32_t(v) & 0xFFFF);
    p.insert(p.end(), dib.begin(), dib.end());
    return Raw(kWmfStretchDib, p);
  }

  // The 18-byte standard header and the records, EOF appended.
  std::vector<uint8_t> Plain(uint16_t objects = 16) const {
    std::vector<uint8_t> out;
    Put16(out, 1);       // type: memory metafile
    Put16(out, 9);       // header size in words
    Put16(out, 0x0300);  // version
    Put32(out, uint32_t((18 + body_.size() + 6) / 2));  // file size in words
    Put16(out, objects);
    Put32(out, largest_record_);  // in words; other readers size a buffer by it
    Put16(out, 0);                // unused
    out.insert(out.end(), body_.begin(), body_.end());
    Put32(out, 3);
    Put16(out, kWmfEof);
    return out;
  }
  // The 22-byte placeable header (bounding box in units, units per inch) first.
  std::vector<uint8_t> Placeable(int left, int top, int right, int bottom, uint16_t inch) const {
    std::vector<uint8_t> out;
    Put32(out, 0x9AC6CDD7);
    Put16(out, 0);  // handle
    for (const int v : {left, top, right, bottom}) Put16(out, uint32_t(v) & 0xFFFF);
    Put16(out, inch);
    Put32(out, 0);  // reserved
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2) checksum ^= uint16_t(out[i] | out[i + 1] << 8);
    Put16(out, checksum);
    const auto plain = Plain();
    out.insert(out.end(), plain.begin(), plain.end());
    return out;
  }

 private:
  std::vector<uint8_t> body_;
  uint32_t largest_record_ = 3;
};

// EMF record types used by the tests.
enum EmfType : uint32_t {
  kEmrPolygon16 = 86,
  kEmrSetWindowExtEx = 9,
  kEmrSetWindowOrgEx = 10,
  kEmrSetViewportExtEx = 11,
  kEmrSetViewportOrgEx = 12,
  kEmrSetMapMode = 17,
  kEmrSetTextAlign = 22,
  kEmrScaleViewportExtEx = 31,
  kEmrScaleWindowExtEx = 32,
  kEmrSaveDc = 33,
  kEmrRestoreDc = 34,
  kEmrSetWorldTransform = 35,
  kEmrModifyWorldTransform = 36,
  kEmrSelectObject = 37,
  kEmrCreatePen = 38,
  kEmrCreateBrushIndirect = 39,
  kEmrEllipse = 42,
  kEmrRectangle = 43,
  kEmrBeginPath = 59,
  kEmrEndPath = 60,
  kEmrFillPath = 62,
  kEmrStretchDibits = 81,
  kEmrExtCreateFontIndirectW = 82,
  kEmrExtTextOutW = 84,
};
constexpr uint32_t kStockNullPen = 0x80000008;

class EmfWriter {
 public:
  EmfWriter& Record(uint32_t type, std::initializer_list<int64_t> values) {
    std::vector<uint8_t> params;
    for (const int64_t v : values) Put32(params, uint32_t(v));
    return Raw(type, params);
  }
  EmfWriter& Raw(uint32_t type, std::vector<uint8_t> params) {
    params.resize((params.size() + 3) / 4 * 4, 0);
    Put32(body_, type);
    Put32(body_, uint32_t(8 + params.size()));
    body_.insert(body_.end(), params.begin(), params.end());
    ++records_;
    return *this;
  }
  EmfWriter& Brush(uint32_t index, uint32_t color) {
    return Record(kEmrCreateBrushIndirect, {index, 0 /*BS_SOLID*/, color, 0});
  }
  EmfWriter& Pen(uint32_t index, uint32_t style, int32_t width, uint32_t color) {
    return Record(kEmrCreatePen, {index, style, width, 0, color});
  }
  EmfWriter& Select(uint32_t index) { return Record(kEmrSelectObject, {index}); }
  // An XFORM (eM11, eM12, eM21, eM22, eDx, eDy), then the mode word if any.
  EmfWriter& Transform(uint32_t type, std::initializer_list<float> xform, std::initializer_list<int64_t> tail = {}) {
    std::vector<uint8_t> p;
    for (const float f : xform) Put32(p, std::bit_cast<uint32_t>(f));
    for (const int64_t v : tail) Put32(p, uint32_t(v));
    return Raw(type, p);
  }
  EmfWriter& Shape(uint32_t type, int left, int top, int right, int bottom) {
    return Record(type, {left, top, right, bottom});
  }
  EmfWriter& Font(uint32_t index, int32_t height, const std::u16string& face) {
    std::vector<uint8_t> p;
    Put32(p, index);
    for (const int32_t v : {height, 0, 0, 0, 400}) Put32(p, uint32_t(v));
    for (int i = 0; i < 8; ++i) p.push_back(0);
    for (const char16_t c : face) Put16(p, c);
    p.resize(4 + 92, 0);
    return Raw(kEmrExtCreateFontIndirectW, p);
  }
  EmfWriter& TextOut(int x, int y, const std::u16string& text) {
    std::vector<uint8_t> p;
    for (int i = 0; i < 4; ++i) Put32(p, 0);  // bounds
    Put32(p, 1);                              // GM_COMPATIBLE
    Put32(p, 0), Put32(p, 0);                 // scales
    Put32(p, uint32_t(x)), Put32(p, uint32_t(y));
    Put32(p, uint32_t(text.size()));
    Put32(p, 76);  // string offset from the record start
    Put32(p, 0);   // options
    for (int i = 0; i < 4; ++i) Put32(p, 0);  // rectangle
    Put32(p, 0);   // no advances
    for (const char16_t c : text) Put16(p, c);
    return Raw(kEmrExtTextOutW, p);
  }
  EmfWriter& StretchDibits(int x, int y, int w, int h, int src_w, int src_h, const std::vector<uint8_t>& dib) {
    std::vector<uint8_t> p;
    for (int i = 0; i < 4; ++i) Put32(p, 0);             // bounds
    for (const int v : {x, y, 0, 0, src_w, src_h}) Put32(p, uint32_t(v));
    Put32(p, 80), Put32(p, 40);                          // header at 80, 40 bytes
    Put32(p, 120), Put32(p, uint32_t(dib.size() - 40));  // rows after it
    Put32(p, 0);                                         // DIB_RGB_COLORS
    Put32(p, 0x00CC0020);                                // SRCCOPY
    Put32(p, uint32_t(w)), Put32(p, uint32_t(h));
    p.insert(p.end(), dib.begin(), dib.end());
    return Raw(kEmrStretchDibits, p);
  }

  // Header with these bounds (device pixels, inclusive), a frame over the same
  // pixels, a 96 dpi reference device, the records and EOF.
  std::vector<uint8_t> Finish(int left, int top, int right, int bottom, uint16_t handles = 16) const {
    const auto mm100 = [](int px) { return int(std::lround(px * 2540 / 96.0)); };
    return FinishWith({left, top, right, bottom},
                      {mm100(left), mm100(top), mm100(right + 1), mm100(bottom + 1)}, handles);
  }
  // The same with bounds and frame (0.01 mm) given apart, and the reference
  // device's size in pixels and millimetres.
  struct Box {
    int left, top, right, bottom;
  };
  struct Device {
    int pixels_x, pixels_y, mm_x, mm_y;
  };
  std::vector<uint8_t> FinishWith(Box bounds, Box frame, uint16_t handles = 16,
                                  Device device = {960, 960, 254, 254}) const {
    std::vector<uint8_t> out;
    Put32(out, 1);   // EMR_HEADER
    Put32(out, 88);  // header size
    for (const int v : {bounds.left, bounds.top, bounds.right, bounds.bottom}) Put32(out, uint32_t(v));
    for (const int v : {frame.left, frame.top, frame.right, frame.bottom}) Put32(out, uint32_t(v));
    Put32(out, 0x464D4520);  // " EMF"
    Put32(out, 0x10000);     // version
    Put32(out, uint32_t(88 + body_.size() + 20));
    Put32(out, records_ + 2);
    Put16(out, handles);
    Put16(out, 0);
    Put32(out, 0), Put32(out, 0), Put32(out, 0);  // description, palette
    Put32(out, uint32_t(device.pixels_x)), Put32(out, uint32_t(device.pixels_y));
    Put32(out, uint32_t(device.mm_x)), Put32(out, uint32_t(device.mm_y));
    out.insert(out.end(), body_.begin(), body_.end());
    Put32(out, 14), Put32(out, 20), Put32(out, 0), Put32(out, 16), Put32(out, 20);  // EMR_EOF
    return out;
  }

 private:
  std::vector<uint8_t> body_;
  uint32_t records_ = 0;
};

}  // namespace picodex::kit::testing

#endif  // PICODEX_TESTS_KIT_METAFILE_METAFILE_WRITER_H_

#include "host/cli/orientation.h"

#include <algorithm>
#include <cstring>

namespace picodex::cli {
namespace {

// Each orientation as three steps applied to an output position (x, y): swap the
// coordinates, then mirror the column, then mirror the row, giving the stored
// pixel to copy. Row `orientation - 1`.
struct Transform {
  int32_t orientation;
  bool transpose;
  bool mirror_x;
  bool mirror_y;
};
constexpr Transform kTransforms[] = {
    {1, false, false, false}, {2, false, true, false}, {3, false, true, true},
    {4, false, false, true},  {5, true, false, false}, {6, true, false, true},
    {7, true, true, true},    {8, true, true, false},
};
static_assert(std::ranges::is_sorted(kTransforms, {}, &Transform::orientation));

struct ClockwiseTurn {
  int32_t degrees;
  int32_t orientation;
};
constexpr ClockwiseTurn kTurns[] = {
    {90, kOrientationQuarterClockwise},
    {180, kOrientationHalfTurn},
    {270, kOrientationQuarterCounterClockwise},
};

// Where output pixel (x, y) of `t` applied to a w x h picture comes from.
void SourceOf(const Transform& t, int32_t w, int32_t h, int32_t x, int32_t y, int32_t& sx, int32_t& sy) {
  sx = t.transpose ? y : x;
  sy = t.transpose ? x : y;
  if (t.mirror_x) sx = w - 1 - sx;
  if (t.mirror_y) sy = h - 1 - sy;
}

}  // namespace

bool IsKnownOrientation(int32_t orientation) {
  return orientation >= 1 && orientation <= static_cast<int32_t>(std::size(kTransforms));
}

std::optional<int32_t> OrientationForClockwiseTurn(int32_t degrees) {
  for (const ClockwiseTurn& t : kTurns) {
    if (t.degrees == degrees) return t.orientation;
  }
  return std::nullopt;
}

int32_t ComposeOrientations(int32_t first, int32_t then) {
  if (!IsKnownOrientation(first) || !IsKnownOrientation(then)) return kOrientationUpright;
  // Followed on a 3 x 2 picture, whose eight transforms all differ.
  constexpr int32_t w = 3, h = 2;
  const Transform& a = kTransforms[first - 1];
  const Transform& b = kTransforms[then - 1];
  const int32_t mid_w = a.transpose ? h : w, mid_h = a.transpose ? w : h;
  const int32_t out_w = b.transpose ? mid_h : mid_w, out_h = b.transpose ? mid_w : mid_h;
  for (const Transform& c : kTransforms) {
    if ((c.transpose ? h : w) != out_w) continue;
    bool same = true;
    for (int32_t y = 0; y < out_h && same; ++y) {
      for (int32_t x = 0; x < out_w && same; ++x) {
        int32_t mx, my, sx, sy, cx, cy;
        SourceOf(b, mid_w, mid_h, x, y, mx, my);
        SourceOf(a, w, h, mx, my, sx, sy);
        SourceOf(c, w, h, x, y, cx, cy);
        same = sx == cx && sy == cy;
      }
    }
    if (same) return c.orientation;
  }
  return kOrientationUpright;  // not reached: the eight form a group
}

ComPtr<host::HostImage> Reoriented(host::HostImage& source, int32_t orientation) {
  if (!IsKnownOrientation(orientation) || !source.GetBits()) return {};
  const Transform& t = kTransforms[orientation - 1];
  const int32_t w = source.Width(), h = source.Height();
  const int32_t out_w = t.transpose ? h : w, out_h = t.transpose ? w : h;
  ComPtr<host::HostImage> out = host::HostImage::Create();
  if (!out || !out->CreateImage(out_w, out_h, 32, nullptr)) return {};

  int32_t x_dpi = 0, y_dpi = 0;
  if (source.GetResolution(&x_dpi, &y_dpi)) {
    out->SetResolution(t.transpose ? y_dpi : x_dpi, t.transpose ? x_dpi : y_dpi);
  }
  // Straight over the buffers (row 0 is the bottom row): a camera picture has
  // tens of millions of pixels.
  const uint8_t* in_bits = source.GetBits();
  uint8_t* out_bits = out->GetBits();
  const size_t in_stride = static_cast<size_t>(source.GetStride(0));
  const size_t out_stride = static_cast<size_t>(out->GetStride(0));
  for (int32_t y = 0; y < out_h; ++y) {
    uint8_t* out_row = out_bits + size_t(out_h - 1 - y) * out_stride;
    for (int32_t x = 0; x < out_w; ++x) {
      int32_t sx = t.transpose ? y : x, sy = t.transpose ? x : y;
      if (t.mirror_x) sx = w - 1 - sx;
      if (t.mirror_y) sy = h - 1 - sy;
      std::memcpy(out_row + size_t(x) * 4, in_bits + size_t(h - 1 - sy) * in_stride + size_t(sx) * 4, 4);
    }
  }
  return out;
}

}  // namespace picodex::cli

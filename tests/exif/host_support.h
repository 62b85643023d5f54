// Host images for the metadata tests: made from kit pictures, turned, compared.
#ifndef PICODEX_TESTS_EXIF_HOST_SUPPORT_H_
#define PICODEX_TESTS_EXIF_HOST_SUPPORT_H_

#include <cstdlib>

#include "host/host_image.h"
#include "host/metadata_container.h"
#include "host/plugin_manager.h"
#include "platform/kit/image.h"
#include "platform/kit/kit.h"

namespace picodex::exif::test {

inline uint32_t Bgrx(const kit::RgbQuad& c) {
  return uint32_t(c.blue) | uint32_t(c.green) << 8 | uint32_t(c.red) << 16;
}

// A host image holding a kit picture (kit row 0 is the bottom row, as the host's).
inline ComPtr<host::HostImage> HostImageFrom(const kit::Image& picture) {
  auto image = host::HostImage::Create();
  image->CreateImage(int32_t(picture.Width()), int32_t(picture.Height()), 32, nullptr);
  const int32_t h = int32_t(picture.Height());
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < int32_t(picture.Width()); ++x) {
      image->SetPixelAt(x, y, Bgrx(picture.GetPixelColor(uint32_t(x), uint32_t(h - 1 - y))));
    }
  }
  return image;
}

// A smooth picture whose every region differs, so a turned or shifted copy shows.
inline kit::Image Gradient(uint32_t w, uint32_t h) {
  kit::Image picture;
  picture.Create(w, h, 24);
  for (uint32_t row = 0; row < h; ++row) {
    const uint32_t y = h - 1 - row;  // from the top
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = picture.Row(row) + 3 * x;
      p[0] = uint8_t(255 * x / w);
      p[1] = uint8_t(255 * y / h);
      p[2] = uint8_t(x < w / 4 && y < h / 4 ? 255 : 40);  // a red mark in the top-left corner
    }
  }
  return picture;
}

// The picture turned 90 degrees clockwise.
inline ComPtr<host::HostImage> TurnedClockwise(host::HostImage& from) {
  auto turned = host::HostImage::Create();
  const int32_t w = from.Width(), h = from.Height();
  turned->CreateImage(h, w, 32, nullptr);
  for (int32_t y = 0; y < w; ++y) {
    for (int32_t x = 0; x < h; ++x) turned->SetPixelAt(x, y, from.PixelAt(y, h - 1 - x));
  }
  return turned;
}

// Mean absolute difference per channel between a host image and a kit picture of
// the same size.
inline double MeanDifference(host::HostImage& a, const kit::Image& b) {
  double sum = 0;
  const int32_t w = a.Width(), h = a.Height();
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = a.PixelAt(x, y);
      const kit::RgbQuad q = b.GetPixelColor(uint32_t(x), uint32_t(h - 1 - y));
      sum += std::abs(int(p & 0xFF) - q.blue) + std::abs(int(p >> 8 & 0xFF) - q.green) +
             std::abs(int(p >> 16 & 0xFF) - q.red);
    }
  }
  return sum / (3.0 * w * h);
}

}  // namespace picodex::exif::test

#endif  // PICODEX_TESTS_EXIF_HOST_SUPPORT_H_

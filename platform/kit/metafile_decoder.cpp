// Windows metafiles (WMF, EMF): recognised strictly by header, since the kit tries
// this decoder on every file nobody else took; played by our own record player
// onto a white cairo surface of the metafile's own size, then handed over as a
// 24-bit kit image.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/kit/codecs.h"
#include "platform/kit/metafile/metafile_player.h"
#include "platform/kit/picture_header.h"

namespace picodex::kit {
namespace {

// cairo's image surfaces stop at this side length.
constexpr uint32_t kCairoMaxDimension = 32767;

struct ContextDestroyer {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using ContextPtr = std::unique_ptr<cairo_t, ContextDestroyer>;

bool Fail(Image& out, const std::string& why) {
  out.SetError("DecodeMetafile: " + why);
  return false;
}

// ARGB32 is premultiplied; whatever is not opaque lies over the white page.
void CopyToImage(cairo_surface_t* surface, Image& out) {
  cairo_surface_flush(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint32_t height = out.Height(), width = out.Width();
  for (uint32_t y = 0; y < height; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
    uint8_t* dst = out.Row(height - 1 - y);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t p = src[x];
      const uint32_t white = 255 - (p >> 24);
      dst[3 * x] = uint8_t(std::min<uint32_t>(255, (p & 0xFF) + white));
      dst[3 * x + 1] = uint8_t(std::min<uint32_t>(255, ((p >> 8) & 0xFF) + white));
      dst[3 * x + 2] = uint8_t(std::min<uint32_t>(255, ((p >> 16) & 0xFF) + white));
    }
  }
}

}  // namespace

bool DecodeMetafile(Bytes data, Image& out, const DecodeLimits& limits) {
  using namespace metafile;
  const bool wmf = LooksLikeWmf(data);
  if (!wmf && !LooksLikeEmf(data)) return Fail(out, "not a Windows metafile");
  Picture picture;
  DeviceSetup setup;
  std::string error;
  if (!(wmf ? ReadWmfPicture(data, picture, error) : ReadEmfPicture(data, picture, setup, error))) {
    return Fail(out, error);
  }
  setup.width = picture.width, setup.height = picture.height;
  const uint32_t max_side = std::min(limits.max_dimension, kCairoMaxDimension);
  if (picture.width > max_side || picture.height > max_side ||
      uint64_t(picture.width) * picture.height > limits.max_pixels) {
    return Fail(out, "picture of " + std::to_string(picture.width) + "x" +
                         std::to_string(picture.height) + " pixels is over the size limit");
  }

  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(picture.width),
                                                int(picture.height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return Fail(out, "out of memory for the picture");
  }
  ContextPtr cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());

  Canvas canvas(cr.get(), setup);
  if (!(wmf ? PlayWmf(data, canvas, limits, error) : PlayEmf(data, canvas, limits, error))) {
    return Fail(out, error);
  }
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    return Fail(out, std::string("drawing failed: ") + cairo_status_to_string(cairo_status(cr.get())));
  }
  cr.reset();
  if (!out.Create(picture.width, picture.height, 24, limits)) return false;
  CopyToImage(surface.get(), out);
  out.SetXDpi(int32_t(std::lround(picture.dpi_x)));
  out.SetYDpi(int32_t(std::lround(picture.dpi_y)));
  return true;
}

// WMF and EMF: the frame the player would draw at, read without drawing.
bool ProbeMetafile(Bytes data, PictureHeader& out) {
  metafile::Picture picture;
  metafile::DeviceSetup setup;
  std::string error;
  if (metafile::LooksLikeWmf(data)) {
    if (!metafile::ReadWmfPicture(data, picture, error)) return false;
    out = {Format::kWmf, "wmf", picture.width, picture.height, 24};
  } else if (metafile::LooksLikeEmf(data)) {
    if (!metafile::ReadEmfPicture(data, picture, setup, error)) return false;
    out = {Format::kWmf, "emf", picture.width, picture.height, 24};
  } else {
    return false;
  }
  return picture.width > 0 && picture.height > 0;
}

}  // namespace picodex::kit

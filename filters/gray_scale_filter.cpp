// Grey scale: each pixel's grey level into blue, green and red of the new host
// image, fourth byte 0, row bands straight from the host's rows; the kit's 8-bit grey
// picture remains the way for hosts whose rows that cannot take.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "core/bridge.h"

#include "filters/filter.h"
#include "filters/filter_factory.h"
#include "platform/kit/kit.h"
#include "platform/kit/parallel.h"

namespace picodex {
namespace {

constexpr FilterRunInfo kGrayScaleRun{u"GrayScaleFilter", 3007, 91, 133, 137, 140};

// The pixel words below are stored as they are in memory: blue first.
static_assert(std::endian::native == std::endian::little);

// Each palette entry as the host pixel word it becomes (fourth byte 0); empty unless
// the picture has 8 bits and a full palette.
std::vector<uint32_t> HostWords(const kit::Image& picture) {
  if (picture.Bpp() != 8 || picture.Palette().size() < 256) return {};
  std::vector<uint32_t> words(256);
  for (size_t i = 0; i < words.size(); ++i) {
    const kit::RgbQuad& c = picture.Palette()[i];
    words[i] = uint32_t{c.blue} | (uint32_t{c.green} << 8) | (uint32_t{c.red} << 16);
  }
  return words;
}

// One row of host pixels from stored row `y`: the palette words of an 8-bit picture
// straight from its indices (the usual case after the grey conversion), any other
// depth pixel by pixel.
void CopyRow(const kit::Image& picture, const std::vector<uint32_t>& words, uint32_t y,
             uint32_t width, uint8_t* dst) {
  if (picture.Bpp() == 8 && words.size() == 256) {
    const uint8_t* src = picture.Row(y);
    for (uint32_t x = 0; x < width; ++x, dst += 4) std::memcpy(dst, &words[src[x]], 4);
    return;
  }
  for (uint32_t x = 0; x < width; ++x, dst += 4) {
    const kit::RgbQuad c = picture.GetPixelColor(x, y);
    dst[0] = c.blue;
    dst[1] = c.green;
    dst[2] = c.red;
    dst[3] = 0;
  }
}

}  // namespace

class CGrayScaleFilter final : public CFilterBase {
 public:
  CGrayScaleFilter(IImage* source, IPluginManager* plugin_manager)
      : CFilterBase(kGrayScaleRun, source, plugin_manager) {}

 protected:
  void RunKitOperation(kit::Image& picture) override { kit::GrayScale(picture); }

  // Unlike the bridge this sets no resolution (the new image keeps what the host
  // gave it from the model) and writes 0 into every fourth byte. Rows follow the
  // host's pitch when it has one wider than the pixels, and only the part that both
  // the source and the new buffer cover is written: a host reporting another size
  // than it was asked for must not make us read or write past either.
  void Deliver(IImage* source, IImage* new_image, IImageWriter* writer, IStatus**) override {
    int32_t host_w = 0, host_h = 0;
    new_image->GetSize(&host_w, &host_h);
    uint8_t* bits = writer->GetBits();
    if (!bits || host_w <= 0 || host_h <= 0) return;
    const size_t packed = size_t(host_w) * 4;
    const size_t pitch = std::max(packed, size_t(std::max(writer->GetStride(0), 0)) & ~size_t{3});
    kit::BgrxRows from;
    if (HostRows(source, from)) {
      const uint32_t w = std::min(from.width, uint32_t(host_w));
      const uint32_t h = std::min(from.height, uint32_t(host_h));
      if (kit::GrayScaleRows({from.bits, w, h, from.pitch}, {bits, w, h, pitch})) return;
    }
    // A new image sharing the source's memory, or no source pixels at all.
    CopyToHost(FilteredPicture(source), uint32_t(host_w), uint32_t(host_h), bits, pitch);
  }

 private:
  // The kit's grey picture into the new buffer, in the part both cover.
  static void CopyToHost(const kit::Image& picture, uint32_t host_w, uint32_t host_h, uint8_t* bits,
                         size_t pitch) {
    if (!picture.IsValid()) return;
    const uint32_t w = std::min(picture.Width(), host_w);
    const uint32_t h = std::min(picture.Height(), host_h);
    const std::vector<uint32_t> words = HostWords(picture);
    kit::ForEachBand(h, kit::MinRowsPerBand(w), [&](const kit::Band& band) {
      for (uint32_t y = band.begin; y < band.end; ++y) CopyRow(picture, words, y, w, bits + y * pitch);
    });
  }
};

IFilter* CGrayScaleFactory::NewFilter(IImage* image, IPluginManager* plugin_manager) {
  return new (std::nothrow) CGrayScaleFilter(image, plugin_manager);
}

}  // namespace picodex

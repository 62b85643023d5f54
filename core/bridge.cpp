#include "core/bridge.h"

#include <bit>
#include <cstring>

#include "core/status.h"
#include "picodex/com_ptr.h"
#include "platform/kit/kit.h"

namespace picodex {
namespace {

// Failure places of ImageToHost, reported with the bridge's unit.
constexpr int32_t kLineNoImageWriter = 58;
constexpr int32_t kLineCreateImage = 66;
constexpr int32_t kLineNoBits = 73;

// Host resolutions below this are not passed on (the host keeps its own).
constexpr int32_t kMinHostDpi = 72;

// The word-wise copies below assume little-endian pixel words.
static_assert(std::endian::native == std::endian::little);

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// One stored row into one host row. Four pixels at a time: three 32-bit words of
// blue-green-red bytes become four host pixels, each assembled from its three bytes
// with a zero fourth byte.
void CopyRow(const uint8_t* src, uint8_t* dst, uint32_t width) {
  uint32_t x = 0;
  for (; x + 4 <= width; x += 4, src += 12, dst += 16) {
    const uint32_t a = Load32(src), b = Load32(src + 4), c = Load32(src + 8);
    Store32(dst, a & 0xFFFFFF);
    Store32(dst + 4, (a >> 24) | ((b & 0xFFFF) << 8));
    Store32(dst + 8, (b >> 16) | ((c & 0xFF) << 16));
    Store32(dst + 12, c >> 8);
  }
  for (; x < width; ++x, src += 3, dst += 4) {
    Store32(dst, uint32_t{src[0]} | (uint32_t{src[1]} << 8) | (uint32_t{src[2]} << 16));
  }
}

void CopyRows(const kit::Image& image, uint8_t* host_bits, size_t pitch) {
  for (uint32_t r = 0; r < image.Height(); ++r) CopyRow(image.Row(r), host_bits + r * pitch, image.Width());
}

}  // namespace

bool ImageToHost(const kit::Image* image, IUnknown* host_image, IStatus** status) {
  if (!image || !host_image) return false;
  ComPtr<IImageWriter> writer;
  if (host_image->QueryInterface(IID_IImageWriter, writer.PutVoid()) != S_OK || !writer) {
    return Fail(status, kPluginErrorHostImage, kBridgeUnit, kLineNoImageWriter);
  }
  const auto w = static_cast<int32_t>(image->Width());
  const auto h = static_cast<int32_t>(image->Height());
  // The host may leave a status of its own; ours replaces it, so it is released here
  // rather than leaked.
  IStatus* host_status = nullptr;
  if (!writer->CreateImage(w, h, 32, status ? &host_status : nullptr)) {
    if (host_status) host_status->Release();
    return Fail(status, kPluginErrorHostImage, kBridgeUnit, kLineCreateImage);
  }
  if (host_status) host_status->Release();
  uint8_t* bits = writer->GetBits();
  if (!bits) return Fail(status, kPluginErrorHostImage, kBridgeUnit, kLineNoBits);

  // The pitch is rounded down: a host that reports a ragged stride gets packed rows.
  const size_t pitch = static_cast<size_t>(writer->GetStride(0)) & ~size_t{3};
  if (image->Bpp() == 24 && image->IsValid()) CopyRows(*image, bits, pitch);

  if (image->XDpi() >= kMinHostDpi && image->YDpi() >= kMinHostDpi) {
    writer->SetResolution(image->XDpi(), image->YDpi());
  }
  return true;
}

bool ImageFromHost(IImage* host_image, kit::Image& image) {
  if (!host_image) return false;
  int32_t w = 0, h = 0;
  host_image->GetSize(&w, &h);
  const uint8_t* bits = host_image->GetBits();
  if (!bits || w <= 0 || h <= 0) return false;
  const int32_t stride = host_image->GetStride(0);
  // A pitch shorter than a row would read pixels twice or past the buffer.
  if (stride < 0 || int64_t{stride} < int64_t{w} * 4) return false;
  return kit::CreateFromArray(image, bits, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 32,
                              static_cast<uint32_t>(stride), false);
}

}  // namespace picodex

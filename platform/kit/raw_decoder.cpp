// Camera raw files through LibRaw (its thread-safe build): demosaicked, white
// balanced as shot, 8 bits per sample, into a 24-bit picture.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include <libraw/libraw.h>

#include "platform/kit/codec_support.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/signatures.h"

namespace picodex::kit {
namespace {

// Hands the file to LibRaw and copies the 8-bit result into a 24-bit picture. DecodeRaw checks the
// leading bytes first, then follows LibRaw's order of open, unpack, process and make image,
// turning an error code from these steps into a message through Failed. CopyProcessed then checks
// the layout of the result before it touches the pixels.
constexpr std::string_view kDecoder = "DecodeRaw";

// LibRaw also identifies headerless sensor dumps by their exact file size: any
struct RawDeleter {
  void operator()(libraw_data_t* r) const { libraw_close(r); }
};
// This memory image is separate from the LibRaw handle and has its own release call.
struct ProcessedDeleter {
  void operator()(libraw_processed_image_t* p) const { libraw_dcraw_clear_mem(p); }
};

bool Failed(Image& out, int code) { return detail::Fail(out, kDecoder, libraw_strerror(code)); }

bool CopyProcessed(const libraw_processed_image_t& p, Image& out, const DecodeLimits& limits) {
  const bool grey = p.colors == 1;
  if (p.type != LIBRAW_IMAGE_BITMAP || p.bits != 8 || (p.colors != 3 && !grey)) {
    return detail::Fail(out, kDecoder, "unexpected output format");
  }
  // The copy loop reads width * height * colors bytes, so a smaller buffer is refused here.
  if (uint64_t(p.width) * p.height * p.colors > p.data_size) return detail::Fail(out, kDecoder, "short output");
  if (!out.Create(p.width, p.height, 24, limits)) return false;
  const uint8_t* src = p.data;
  for (uint32_t y = 0; y < p.height; ++y) {
    uint8_t* bgr = out.Row(detail::StoredRow(out, y));
    for (uint32_t x = 0; x < p.width; ++x, src += p.colors, bgr += 3) {
      // LibRaw gives red first and the picture stores blue first; one-channel output repeats its
      // value.
      bgr[0] = src[grey ? 0 : 2], bgr[1] = src[grey ? 0 : 1], bgr[2] = src[0];
    }
  }
  return true;
}

}  // namespace

bool DecodeRaw(Bytes data, Image& out, const DecodeLimits& limits) {
  if (!StartsLikeCameraRaw(data, out)) return false;
  std::unique_ptr<libraw_data_t, RawDeleter> raw(libraw_init(0));
  if (!raw) return detail::Fail(out, kDecoder, "cannot start LibRaw");
  // LibRaw reads the buffer only.
  int code = libraw_open_buffer(raw.get(), const_cast<uint8_t*>(data.data()), data.size());
  if (code != LIBRAW_SUCCESS) return Failed(out, code);
  const libraw_image_sizes_t& sizes = raw->sizes;
  // Sizes are known once the file is open, so both are checked before unpacking takes memory for
  // the sensor data.
  if (!detail::FitsLimits(sizes.raw_width, sizes.raw_height, limits) ||
      !detail::FitsLimits(sizes.width, sizes.height, limits)) {
    return detail::Fail(out, kDecoder, "image size out of range");
  }
  raw->params.output_bps = 8;
  raw->params.use_camera_wb = 1;  // the white balance the photographer shot with
  if ((code = libraw_unpack(raw.get())) != LIBRAW_SUCCESS) return Failed(out, code);
  if ((code = libraw_dcraw_process(raw.get())) != LIBRAW_SUCCESS) return Failed(out, code);
  std::unique_ptr<libraw_processed_image_t, ProcessedDeleter> processed(
      libraw_dcraw_make_mem_image(raw.get(), &code));
  // A null result is reported with the code that the call wrote through its pointer.
  if (!processed) return Failed(out, code);
  if (!CopyProcessed(*processed, out, limits)) {
    out.Destroy();
    return false;
  }
  return true;
}

}  // namespace picodex::kit

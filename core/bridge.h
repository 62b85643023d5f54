// The two pixel conversions between the host's 32-bit images and kit images.
#ifndef PICODEX_CORE_BRIDGE_H_
#define PICODEX_CORE_BRIDGE_H_

#include <cstdint>
#include <string>

#include "picodex/com_ptr.h"
#include "picodex/interfaces.h"

#include "platform/kit/image.h"
#include "platform/kit/kit.h"

namespace picodex {

inline constexpr char16_t kBridgeUnit[] = u"PixBufCxImage2Vane";

// Copies a 24-bit kit image into the host image object: a new 32-bit buffer of the
// same size, stored row r into host row r, fourth byte 0, and the resolution when
// both values are at least 72 dpi. The kit image's alpha plane is not copied.
bool ImageToHost(const kit::Image* image, IUnknown* host_image, IStatus** status);

// ImageToHost in its two steps, for callers that fill the host's rows themselves.
// NewHostRows makes the buffer as ImageToHost does, with the same statuses and
// failures, and gives its rows: the pitch is the host's stride rounded down to whole
// pixels, which a host may report shorter than a row. `writer` (when not null)
// receives the image's writing face.
bool NewHostRows(IUnknown* host_image, uint32_t width, uint32_t height, kit::BgrxRows& rows,
                 IStatus** status, ComPtr<IImageWriter>* writer = nullptr);
// PixelsToHost writes a 24-bit kit image of the rows' size into them, fourth byte 0.
void PixelsToHost(const kit::Image& image, const kit::BgrxRows& rows);

// Whether ImageFromHost makes the alpha plane. A caller that deletes the plane
// before anything reads it asks for none and spares a quarter of the picture's
// memory; the pixels are the same either way.
enum class HostAlpha { kKeep, kSkip };

// Fills `image` from the host image's buffer: 24 bits plus an alpha plane holding
// each pixel's fourth byte, host row r into stored row r. `image` stays empty when
// the host has no buffer.
bool ImageFromHost(IImage* host_image, kit::Image& image, HostAlpha alpha = HostAlpha::kKeep);

// The host image's buffer as the 32-bit rows ImageFromHost reads (host row r is
// stored row r). False when the host has no buffer or a pitch shorter than a row.
bool HostRows(IImage* host_image, kit::BgrxRows& rows);

// Decodes a JPEG file straight into the host image: what loading it into a kit
// image and ImageToHost give the host (pixels, resolution), without the 24-bit
// picture between. False when the kit would not give the file to its JPEG decoder,
// the decoder fails or the host gives no buffer: the caller then takes the usual
// way, which reports why. `damage` receives the kit's damage note.
bool JpegFileToHost(const char16_t* file_name, IImageWriter* writer, std::string& damage);

}  // namespace picodex

#endif  // PICODEX_CORE_BRIDGE_H_

// The kit's operations on whole pictures: loading with content recognition,
// encoding by format number, and the pixel operations the plug-in uses.
#ifndef PICODEX_PLATFORM_KIT_KIT_H_
#define PICODEX_PLATFORM_KIT_KIT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/kit/image.h"

namespace picodex::kit {

// Loads a file (UTF-16 path). Format::kUnknown tries every decoder in the kit's
// recognition order and keeps the first success; failing all of them sets the
// error "Decode: Unknown or wrong format". A picture decoded from damaged data
// loads, with image.Damage() saying what was wrong.
//
// Every load, encode and save that fails leaves the cause in the thread's last
// system error (platform/last_error.h): the file's errno, ENOMEM when memory ran
// out, or 0 when the data itself was refused.
bool Load(Image& image, const std::u16string& path, Format format = Format::kUnknown,
          const DecodeLimits& limits = {});
bool LoadFromMemory(Image& image, std::span<const uint8_t> data, Format format = Format::kUnknown,
                    const DecodeLimits& limits = {});

// Encodes by format number into memory, or into a file (created or truncated).
bool Encode(const Image& image, Format format, std::vector<uint8_t>& out, std::string& error);
bool Save(Image& image, const std::u16string& path, Format format);

// What CreateFromArray makes of the fourth byte of 32-bit pixels.
enum class FourthByte {
  kAlpha,    // the alpha plane
  kIgnored,  // nothing: for callers that would drop the plane straight away
};

// Fills `image` from a 32-bit pixel array (blue, green, red, fourth byte) with row
// pitch `pitch_bytes`: a 24-bit picture plus an alpha plane from the fourth bytes.
// Source row r becomes stored row r, or stored row h-1-r with `flip`.
bool CreateFromArray(Image& image, const uint8_t* bits, uint32_t width, uint32_t height,
                     uint32_t bpp, uint32_t pitch_bytes, bool flip,
                     FourthByte fourth_byte = FourthByte::kAlpha);

// A picture kept outside the kit as 32-bit pixel words (blue, green, red, fourth
// byte): stored row r (bottom-up, like the kit's own rows) at bits + r * pitch, with
// pitch at least 4 * width.
struct BgrxRows {
  uint8_t* bits = nullptr;
  uint32_t width = 0, height = 0;
  size_t pitch = 0;
};

// What a load into caller's rows found out besides the pixels.
struct RowsLoad {
  int32_t x_dpi = 0, y_dpi = 0;  // as Image::XDpi and YDpi
  std::string damage;            // as Image::Damage
};

// Decodes a JPEG file straight into 32-bit rows with a zero fourth byte: the pixels,
// resolution and damage note that Load gives the file, written as ExpandBgrRow
// writes them, without the 24-bit picture between. `rows_for(width, height)` is
// called once the size is known and before any pixel is decoded; it returns where
// the rows go (null bits or a short pitch stop the load). Returns false when the
// file is not one that Load would give to its JPEG decoder, or that decoder fails:
// the caller then loads the usual way, which reports what is wrong. The rows may
// then hold part of a picture.
bool LoadJpegIntoRows(const std::u16string& path,
                      const std::function<BgrxRows(uint32_t width, uint32_t height)>& rows_for,
                      RowsLoad& found, const DecodeLimits& limits = {});

// Writes 32-bit rows as the file that Save writes of the 24-bit picture
// CreateFromArray(..., fourth_byte) makes of them, without making it: the format's
// settings (quality, codec option, resolution) come from `settings`, whose pixels
// are not used. Failures as Save's, with the error in settings.LastError(). Only
// where SavesFromRows is true: JPEG (which never writes alpha), JPEG 2000 with the
// fourth bytes ignored, BMP with the fourth bytes as alpha (the rows then go into
// the file as they are, from the caller's memory), and PNG with the fourth bytes
// ignored (coded into the file as it goes, never held whole in memory).
bool SaveFromRows(const BgrxRows& rows, Image& settings, const std::u16string& path, Format format,
                  FourthByte fourth_byte);
bool SavesFromRows(Format format, FourthByte fourth_byte);

// Raises a 1/4/8-bit picture to 24 bits (alpha kept).
bool IncreaseBpp(Image& image, uint32_t bpp);
// Reduces a picture to 8 bits (the kit's fixed general-purpose 256-colour palette)
// or 1 bit (black and white), with Floyd-Steinberg error diffusion when `dither`.
bool DecreaseBpp(Image& image, uint32_t bpp, bool dither);
// The fixed 256-colour palette used by DecreaseBpp(8).
const std::vector<RgbQuad>& StandardPalette256();

// k x k convolution with factor and offset; see the definition in ops.cpp.
bool Filter(Image& image, std::span<const int32_t> kernel, int32_t k, int32_t factor,
            int32_t offset);
// Converts to 8 bits with a grey ramp palette, grey = (306 R + 601 G + 117 B) >> 10.
bool GrayScale(Image& image);

// Filter and GrayScale from one set of 32-bit rows into another of the same size, on
// all the threads ThreadLimit allows: `target` receives what
// CreateFromArray(source, FourthByte::kIgnored), the operation and ExpandBgrRow (for
// the grey picture, its palette colours) give, fourth bytes 0, without a 24-bit
// picture between. Nothing else of `target` is written. False, with nothing written,
// when the kernel is not one Filter takes, the sizes differ, a pitch is shorter
// than a row or the two share memory; false too when scratch rows could not be had,
// with `target` then partly written.
bool FilterRows(const BgrxRows& source, const BgrxRows& target, std::span<const int32_t> kernel,
                int32_t k, int32_t factor, int32_t offset);
bool GrayScaleRows(const BgrxRows& source, const BgrxRows& target);

}  // namespace picodex::kit

#endif  // PICODEX_PLATFORM_KIT_KIT_H_

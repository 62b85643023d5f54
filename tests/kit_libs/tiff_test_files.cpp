/*
 * Writes TIFF files with libtiff and works out separately the RGBA picture each one should decode
 * to. Sample values come from a hash of pixel position and sample index, so the writing side and
 * the expecting side each build their own grid and still agree without sharing state. For a file,
 * the grid's raw bits are packed into strips or tiles after the tags are set. For the picture, the
 * same grid goes through alpha, colour conversion and orientation. A change to how samples or the
 * palette are made must therefore reach both sides.
 */
#include "tests/kit_libs/tiff_test_files.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace picodex::kit::test {
namespace {

// TIFF tile sides must be multiples of 16. The smallest one leaves part-filled tiles at the right
// and bottom of a 37 x 21 picture.
constexpr uint32_t kTileSide = 16;

// One stored sample: its bits as written and the number they stand for.
struct Sample {
  uint64_t raw = 0;
  double value = 0;
};

// Fixed mixing in wrapping unsigned arithmetic, so a pixel gets the same number on any run. The s
// + 1 keeps sample 0 of pixel (0,0) from hashing to plain zero.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t s) {
  uint32_t h = x * 73856093u ^ y * 19349663u ^ (s + 1) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

// Samples numbered from this count upwards are extra samples, so the result is also the index of
// the first possible alpha.
uint16_t ColourChannels(uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: return 3;
    case PHOTOMETRIC_SEPARATED: return 4;
    default: return 1;
  }
}

bool IsLab(uint16_t photometric) {
  return photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB ||
         photometric == PHOTOMETRIC_ITULAB;
}

// Shifting a 64-bit value by 64 is undefined, hence the separate case. Mask(8) is 255.
uint64_t Mask(uint16_t bits) { return bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1; }

// Half and 24-bit floats of values that are exact in them (multiples of 2^-10
// between -0.25 and 1.25, or zero).
uint64_t EncodeSmallFloat(double v, int exponent_bits, int fraction_bits) {
  const uint64_t sign = v < 0 ? uint64_t(1) << (exponent_bits + fraction_bits) : 0;
  // Zero has no leading 1 bit: frexp would give f = 0 and 2 * f - 1 = -1, which cannot be
  // converted to an unsigned fraction.
  if (v == 0) return sign;
  int e = 0;
  const double f = std::frexp(std::fabs(v), &e);  // |v| = f * 2^e, f in [0.5, 1)
  const int bias = (1 << (exponent_bits - 1)) - 1;
  // 2 * f - 1 drops the implied leading 1. For 1.25 as a half, f = 0.625 and e = 1, so the
  // fraction is 0.25 * 1024 = 256, the exponent field is 0 + 15, and the result is 0x3D00.
  // Subnormals, infinities and overflow are not handled; the smallest nonzero step, 2^-10, still
  // has exponent field 5.
  const auto fraction = static_cast<uint64_t>(std::ldexp(2 * f - 1, fraction_bits));
  return sign | uint64_t(e - 1 + bias) << fraction_bits | fraction;
}

Sample FloatSample(double v, uint16_t bits) {
  if (bits == 16) return {EncodeSmallFloat(v, 5, 10), v};
  if (bits == 24) return {EncodeSmallFloat(v, 7, 16), v};
  if (bits == 32) {
    const float f = static_cast<float>(v);
    // The value returned is the rounded float, not v, so the expected picture is computed from the
    // number the file holds.
    return {std::bit_cast<uint32_t>(f), f};
  }
  return {std::bit_cast<uint64_t>(v), v};
}

// A sample of the layout's kind: the full range, with both ends at pixels (0,0)
// and (1,0) and a transparent and an opaque pixel at (2,0) and (3,0) for alpha.
Sample IntensitySample(const TiffLayout& l, uint32_t x, uint32_t y, uint32_t s, bool alpha) {
  uint32_t h = Hash(x, y, s);
  // The fixed ends make sure both extremes, and the clamping of floats beyond them, are tested
  // whatever the hash gives.
  const bool low_end = y == 0 && (x == 0 || (alpha && x == 2));
  const bool high_end = y == 0 && (x == 1 || (alpha && x == 3));
  if (l.kind == SampleKind::kFloat) {
    const bool ranged = l.float_high > l.float_low;
    // h % 1537 is 0..1536, so unit runs from -0.25 to 1.25 in steps of 1/1024, which a half float
    // can hold exactly.
    double unit = (h % 1537) / 1024.0 - 0.25;  // a little beyond 0..1 on both sides
    if (low_end) unit = alpha ? 0 : -0.25;
    if (high_end) unit = alpha ? 1 : 1.25;
    return FloatSample(ranged ? l.float_low + (l.float_high - l.float_low) * unit : unit, l.bits);
  }
  const uint64_t half = uint64_t(1) << (l.bits - 1);
  uint64_t raw = h & Mask(l.bits);
  // In two's complement the lowest value has just the top bit set: for 8 bits, half is 0x80, or
  // -128, and half - 1 is 0x7F, or 127.
  if (low_end) raw = l.kind == SampleKind::kSigned ? half : 0;
  if (high_end) raw = l.kind == SampleKind::kSigned ? half - 1 : Mask(l.bits);
  const double value = l.kind == SampleKind::kSigned && raw >= half ? double(raw) - 2.0 * half : double(raw);
  return {raw, value};
}

// L*a*b* samples are made from whole L* (in 0..255 steps of 100/255), a* and b*,
// so that libtiff's integer L*a*b* helper can compute the expected colour.
struct LabValue {
  int l, a, b;
};

// Depends on the position alone, so the expected side can call it again for the source colour
// instead of decoding the stored samples.
LabValue LabAt(const TiffLayout& lay, uint32_t x, uint32_t y) {
  const uint32_t h = Hash(x, y, 99);
  if (lay.photometric == PHOTOMETRIC_ITULAB) {
    // a* = -85 + 2k and b* = -75 + 40m are whole at the stored values 3k and 51m.
    return {int(h % 256), -85 + 2 * int((h >> 8) % 86), -75 + 40 * int((h >> 16) % 6)};
  }
  return {int(h % 256), int((h >> 8) % 256) - 128, int((h >> 16) % 256) - 128};
}

Sample LabSample(const TiffLayout& lay, const LabValue& lab, uint32_t s) {
  const int component = s == 0 ? lab.l : s == 1 ? lab.a : lab.b;
  if (lay.kind == SampleKind::kFloat) {
    const double v = s == 0 ? lab.l * 100.0 / 255 : component;
    return FloatSample(v, lay.bits);
  }
  const bool wide = lay.bits == 16;
  uint64_t raw = 0;
  if (s == 0) {
    // 257 stretches 8 bits over the full 16: 255 * 257 = 65535.
    raw = uint64_t(lab.l) * (wide ? 257 : 1);
  } else if (lay.photometric == PHOTOMETRIC_CIELAB) {
    // CIELab stores a* and b* as two's complement. At 16 bits, -1 becomes -256, which the mask
    // cuts to 0xFF00.
    raw = uint64_t(int64_t(component) * (wide ? 256 : 1)) & Mask(lay.bits);
  } else if (lay.photometric == PHOTOMETRIC_ICCLAB) {
    // ICCLab stores a* and b* unsigned with an offset of 128, so -128 is stored as 0.
    raw = uint64_t(component + 128) * (wide ? 256 : 1);
  } else {  // ITULab
    // The divisions leave no remainder for values from LabAt: a* = 1 gives 86 / 2 * 3 = 129, and
    // b* = 5 gives 80 / 40 * 51 = 102.
    raw = (s == 1 ? uint64_t(component + 85) / 2 * 3 : uint64_t(component + 75) / 40 * 51) * (wide ? 257 : 1);
  }
  return {raw, double(component)};
}

struct AlphaRule {
  // -1 means no alpha, and the picture is then opaque.
  int sample = -1;
  bool associated = false;
};

// Which sample the decoder must take as alpha: see FindAlpha in the decoder, and
// libtiff's own RGBA reader, which it follows.
AlphaRule AlphaOf(const TiffLayout& l) {
  const uint16_t channels = ColourChannels(l.photometric);
  if (l.samples <= channels) return {};
  if (l.extra == EXTRASAMPLE_ASSOCALPHA || l.extra == EXTRASAMPLE_UNASSALPHA) {
    return {channels, l.extra == EXTRASAMPLE_ASSOCALPHA};
  }
  // An unspecified extra counts as premultiplied alpha only with more than three samples: RGB plus
  // one has alpha at sample 3, while grey plus one has none.
  if (l.extra == EXTRASAMPLE_UNSPECIFIED && l.samples > 3) return {channels, true};
  // Without the tag, only four-sample RGB is taken to have alpha.
  if (l.extra == kNoExtraSamplesTag && l.samples == 4 && l.photometric == PHOTOMETRIC_RGB) return {3, true};
  return {};
}

class SampleGrid {
 public:
  SampleGrid(const TiffLayout& l, const TiffWriteOptions& o)
      : l_(l), width_(o.width), height_(o.height), samples_(size_t(o.width) * o.height * l.samples) {
    const AlphaRule alpha = AlphaOf(l);
    for (uint32_t y = 0; y < height_; ++y) {
      for (uint32_t x = 0; x < width_; ++x) {
        // Made once per pixel, so that L*, a* and b* come from one colour.
        const LabValue lab = LabAt(l, x, y);
        for (uint32_t s = 0; s < l.samples; ++s) At(x, y, s) = Make(x, y, s, lab, int(s) == alpha.sample);
      }
    }
  }

  Sample& At(uint32_t x, uint32_t y, uint32_t s) { return samples_[(size_t(y) * width_ + x) * l_.samples + s]; }
  const Sample& At(uint32_t x, uint32_t y, uint32_t s) const {
    return samples_[(size_t(y) * width_ + x) * l_.samples + s];
  }

 private:
  Sample Make(uint32_t x, uint32_t y, uint32_t s, const LabValue& lab, bool alpha) const {
    const bool colour = s < ColourChannels(l_.photometric);
    if (colour && IsLab(l_.photometric)) return LabSample(l_, lab, s);
    if (colour && l_.photometric == PHOTOMETRIC_PALETTE) {
      // The mask keeps the index inside the 2^bits entries of the colour map.
      const uint64_t index = Hash(x, y, s) & Mask(l_.bits);
      return {index, double(index)};
    }
    return IntensitySample(l_, x, y, s, alpha);
  }

  // A reference, not a copy: the layout must outlive the grid.
  const TiffLayout& l_;
  uint32_t width_, height_;
  std::vector<Sample> samples_;
};

// --- writing ------------------------------------------------------------------------

// Appends samples as TIFF stores them: whole bytes in the host's order (libtiff
// swaps them for a file of the other order), other depths packed from the most
// significant bit, each row starting on a byte.
class RowPacker {
 public:
  explicit RowPacker(uint16_t bits) : bits_(bits) {}

  void Put(uint64_t raw, std::vector<uint8_t>& out) {
    if (bits_ % 8 == 0) {
      uint8_t bytes[8];
      if constexpr (std::endian::native == std::endian::little) {
        // Lowest byte first: the 24-bit value 0x123456 becomes 56 34 12.
        for (int i = 0; i < bits_ / 8; ++i) bytes[i] = uint8_t(raw >> (8 * i));
      } else {
        for (int i = 0; i < bits_ / 8; ++i) bytes[i] = uint8_t(raw >> (bits_ - 8 - 8 * i));
      }
      out.insert(out.end(), bytes, bytes + bits_ / 8);
      return;
    }
    for (int b = bits_ - 1; b >= 0; --b) {
      // A new byte starts only when the last one is full. Two 12-bit samples 0xABC and 0xDEF share
      // the middle byte: AB CD EF.
      if (used_ == 0) out.push_back(0);
      if ((raw >> b) & 1) out.back() |= uint8_t(0x80 >> used_);
      used_ = (used_ + 1) % 8;
    }
  }
  // Forgets the bit position, so the next sample opens a new byte. The unused bits of the old one
  // stay zero from push_back(0).
  void EndRow() { used_ = 0; }

 private:
  uint16_t bits_;
  // Bits already taken in the last byte, 0 to 7; 0 means no byte is part-filled.
  int used_ = 0;
};

std::vector<uint8_t> BlockBytes(const TiffLayout& l, const SampleGrid& grid, const TiffWriteOptions& o,
                                uint16_t plane, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  const bool separate = l.planar == PLANARCONFIG_SEPARATE;
  // Separate planes put one sample per pixel in a block; contiguous ones interleave them all.
  const uint16_t first = separate ? plane : 0, count = separate ? 1 : l.samples;
  std::vector<uint8_t> out;
  RowPacker packer(l.bits);
  for (uint32_t y = y0; y < y0 + h; ++y) {
    for (uint32_t x = x0; x < x0 + w; ++x) {
      for (uint16_t s = first; s < first + count; ++s) {
        // Tiles are written whole, so positions outside the picture are zero-filled. At width 37
        // the third tile covers columns 32 to 47, and reading the grid from 37 on would hit
        // another row or run past its end.
        packer.Put(x < o.width && y < o.height ? grid.At(x, y, s).raw : 0, out);
      }
    }
    packer.EndRow();
  }
  return out;
}

void WriteTags(TIFF* tif, const TiffLayout& l, const TiffWriteOptions& o) {
  // Indexed by SampleKind, so the order must match that enum.
  static const uint16_t kFormats[] = {SAMPLEFORMAT_UINT, SAMPLEFORMAT_INT, SAMPLEFORMAT_IEEEFP};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, o.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, o.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, kFormats[int(l.kind)]);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planar);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, o.orientation);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, o.compression);
  // libtiff knows the predictor and WebP tags only once their codec is chosen, so the compression
  // must be set before them.
  if (o.predictor != PREDICTOR_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, o.predictor);
  if (o.compression == COMPRESSION_WEBP) TIFFSetField(tif, TIFFTAG_WEBP_LOSSLESS, 1);
  const uint16_t channels = ColourChannels(l.photometric);
  if (l.samples > channels && l.extra != kNoExtraSamplesTag) {
    // One type per extra sample. libtiff checks the count against SamplesPerPixel, which has to be
    // set by now.
    std::vector<uint16_t> types(l.samples - channels, l.extra);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(types.size()), types.data());
  }
  // The TIFF default is 2 x 2 subsampling, but the blocks hold chroma for each pixel.
  if (l.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
  if (l.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> r(size_t(1) << l.bits), g(r.size()), b(r.size());
    for (uint32_t i = 0; i < r.size(); ++i) {
      // ExpectedPixel repeats these formulas to know the palette; change both together. The cast
      // wraps the products to 16 bits.
      r[i] = uint16_t(i * 40503u + 1234), g[i] = uint16_t(i * 9973u + 77), b[i] = uint16_t(i * 31337u + 4242);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  if (l.float_high > l.float_low) {
    TIFFSetField(tif, TIFFTAG_SMINSAMPLEVALUE, l.float_low);
    TIFFSetField(tif, TIFFTAG_SMAXSAMPLEVALUE, l.float_high);
  }
  if (l.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTileSide);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTileSide);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, o.rows_per_strip);
  }
}

bool WriteBlocks(TIFF* tif, const TiffLayout& l, const SampleGrid& grid, const TiffWriteOptions& o) {
  const uint16_t planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
  for (uint16_t plane = 0; plane < planes; ++plane) {
    if (!l.tiled) {
      for (uint32_t y = 0; y < o.height; y += o.rows_per_strip) {
        // The last strip may be short: 21 rows in strips of 4 leave one row for the sixth.
        // rows_per_strip must not be zero, or the loop would not advance.
        const uint32_t rows = std::min(o.rows_per_strip, o.height - y);
        std::vector<uint8_t> bytes = BlockBytes(l, grid, o, plane, 0, y, o.width, rows);
        if (TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y, plane), bytes.data(), tmsize_t(bytes.size())) < 0) {
          return false;
        }
      }
      continue;
    }
    for (uint32_t y = 0; y < o.height; y += kTileSide) {
      for (uint32_t x = 0; x < o.width; x += kTileSide) {
        std::vector<uint8_t> bytes = BlockBytes(l, grid, o, plane, x, y, kTileSide, kTileSide);
        if (TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, plane), bytes.data(), tmsize_t(bytes.size())) < 0) {
          return false;
        }
      }
    }
  }
  return true;
}

// --- the expected picture -------------------------------------------------------------

// Integer samples over their full range, by exact integer arithmetic.
uint8_t Intensity8(const TiffLayout& l, const Sample& s) {
  if (l.kind == SampleKind::kFloat) {
    const bool ranged = l.float_high > l.float_low;
    const double unit = ranged ? (s.value - l.float_low) / (l.float_high - l.float_low) : s.value;
    return uint8_t(std::floor(std::clamp(unit, 0.0, 1.0) * 255 + 0.5));
  }
  const uint64_t max = Mask(l.bits);
  // Moves signed values up to start at 0: for 8 bits, 128 is added, so -128 becomes 0 and 127
  // becomes 255.
  const uint64_t v = l.kind == SampleKind::kSigned ? uint64_t(int64_t(s.value) + int64_t(max / 2 + 1)) : s.raw;
  // Adding max / 2 before dividing rounds to nearest: the 4-bit value 7 gives (1785 + 7) / 15 =
  // 119.
  return uint8_t((v * 255 + max / 2) / max);
}

// The same scaling as Intensity8 but unrounded, for sums that divide by alpha or multiply inks and
// should round only once.
double Unit(const TiffLayout& l, const Sample& s) {
  if (l.kind == SampleKind::kFloat) {
    const bool ranged = l.float_high > l.float_low;
    return std::clamp(ranged ? (s.value - l.float_low) / (l.float_high - l.float_low) : s.value, 0.0, 1.0);
  }
  const double max = double(Mask(l.bits));
  return l.kind == SampleKind::kSigned ? (s.value + max / 2 + 0.5) / max : s.value / max;
}

uint8_t Round8(double unit) { return uint8_t(std::floor(std::clamp(unit, 0.0, 1.0) * 255 + 0.5)); }

// ITU-R BT.601 with the TIFF defaults (full-range reference black and white).
void YCbCrToRgb(double y, double cb, double cr, uint8_t* rgb) {
  const double r = y + 1.402 * (cr - 128);
  const double b = y + 1.772 * (cb - 128);
  // Green is solved from the luma equation using r and b before clamping; clamped ones would shift
  // it. For y = 100, cb = 128, cr = 228: r = 240.2, b = 100 and g = 28.6, stored as 29.
  const double g = (y - 0.114 * b - 0.299 * r) / 0.587;
  for (const double v : {r, g, b}) *rgb++ = uint8_t(std::floor(std::clamp(v, 0.0, 255.0) + 0.5));
}

// libtiff's sRGB display and the D50 white its default WhitePoint stands for.
void LabToRgb(const LabValue& lab, uint8_t* rgb) {
  static const TIFFDisplay kDisplay = {
      {{3.2410F, -1.5374F, -0.4986F}, {-0.9692F, 1.8760F, 0.0416F}, {0.0556F, -0.2040F, 1.0570F}},
      100.0F, 100.0F, 100.0F, 255, 255, 255, 1.0F, 1.0F, 1.0F, 2.4F, 2.4F, 2.4F};
  // libtiff's conversion tables are built on the first call and kept, as the inner static outlives
  // the lambda.
  static TIFFCIELabToRGB* state = [] {
    static TIFFCIELabToRGB s;
    float white[3] = {96.425F, 100.0F, 82.468F};
    TIFFCIELabToRGBInit(&s, &kDisplay, white);
    return &s;
  }();
  float x, y, z;
  TIFFCIELabToXYZ(state, uint32_t(lab.l), lab.a, lab.b, &x, &y, &z);
  uint32_t r, g, b;
  TIFFXYZToRGB(state, x, y, z, &r, &g, &b);
  rgb[0] = uint8_t(r), rgb[1] = uint8_t(g), rgb[2] = uint8_t(b);
}

void ExpectedPixel(const TiffLayout& l, const SampleGrid& grid, uint32_t x, uint32_t y, uint8_t* rgba) {
  const AlphaRule alpha = AlphaOf(l);
  auto sample = [&](uint32_t s) -> const Sample& { return grid.At(x, y, s); };
  auto colour = [&](uint32_t s) {
    if (!alpha.associated) return Intensity8(l, sample(s));
    const double a = Unit(l, sample(alpha.sample));
    // Undoes premultiplication: 8-bit colour 64 with alpha 128 gives 0.5, so 128. Colour above
    // alpha is clamped to 255, and zero alpha gives black instead of a division by zero.
    return a > 0 ? Round8(Unit(l, sample(s)) / a) : uint8_t(0);
  };
  rgba[3] = alpha.sample >= 0 ? Intensity8(l, sample(alpha.sample)) : 255;
  switch (l.photometric) {
    case PHOTOMETRIC_MINISWHITE: rgba[0] = rgba[1] = rgba[2] = 255 - Intensity8(l, sample(0)); break;
    case PHOTOMETRIC_MINISBLACK: rgba[0] = rgba[1] = rgba[2] = colour(0); break;
    case PHOTOMETRIC_RGB: rgba[0] = colour(0), rgba[1] = colour(1), rgba[2] = colour(2); break;
    case PHOTOMETRIC_PALETTE: {
      const uint32_t i = uint32_t(sample(0).raw);
      rgba[0] = uint8_t((uint16_t(i * 40503u + 1234) * 255u + 32767) / 65535);
      rgba[1] = uint8_t((uint16_t(i * 9973u + 77) * 255u + 32767) / 65535);
      rgba[2] = uint8_t((uint16_t(i * 31337u + 4242) * 255u + 32767) / 65535);
      break;
    }
    case PHOTOMETRIC_SEPARATED: {
      auto ink = [&](uint32_t s) {
        if (!alpha.associated) return Unit(l, sample(s));
        const double a = Unit(l, sample(alpha.sample));
        // Zero alpha means no ink here, so the pixel comes out white, not black.
        return a > 0 ? std::min(1.0, Unit(l, sample(s)) / a) : 0.0;
      };
      // Each ink, and then black, takes away its share of the light: full black ink gives 0
      // whatever the others are.
      for (int c = 0; c < 3; ++c) rgba[c] = Round8((1 - ink(c)) * (1 - ink(3)));
      break;
    }
    case PHOTOMETRIC_YCBCR: YCbCrToRgb(sample(0).value, sample(1).value, sample(2).value, rgba); break;
    // Reached by the L*a*b* kinds, which use the source colour rather than the stored samples.
    default: LabToRgb(LabAt(l, x, y), rgba); break;
  }
}

// TIFF 6.0 Orientation: which side of the picture the file's first row and first
// column are on.
enum class Side { kTop, kBottom, kLeft, kRight };
struct OrientationSides {
  Side row0, column0;
};
// In order of the tag's values 1 to 8, so the index is the value minus one.
constexpr OrientationSides kOrientations[] = {
    {Side::kTop, Side::kLeft},    {Side::kTop, Side::kRight},   {Side::kBottom, Side::kRight},
    {Side::kBottom, Side::kLeft}, {Side::kLeft, Side::kTop},    {Side::kRight, Side::kTop},
    {Side::kRight, Side::kBottom}, {Side::kLeft, Side::kBottom},
};

}  // namespace

std::vector<uint8_t> MakeTiff(const TiffLayout& layout, const TiffWriteOptions& options,
                              const std::filesystem::path& dir) {
  const SampleGrid grid(layout, options);
  const auto path = dir / (std::string(layout.name) + ".tif");
  TIFF* tif = TIFFOpen(path.c_str(), options.big_endian ? "wb" : "wl");
  if (!tif) return {};
  WriteTags(tif, layout, options);
  // Must come before the blocks: libtiff refuses changes to most layout tags once image data is
  // being written.
  if (options.more_tags) options.more_tags(tif);
  const bool written = WriteBlocks(tif, layout, grid, options);
  // Closing writes the directory to disk, so the file can be read back only afterwards. It also
  // runs when a block failed.
  TIFFClose(tif);
  return written ? ReadFile(path) : std::vector<uint8_t>{};
}

Rgba ExpectedTiffPicture(const TiffLayout& layout, const TiffWriteOptions& options) {
  const SampleGrid grid(layout, options);
  // Values outside 1 to 8 are pulled to the nearest end, so 0 is read as top-left.
  const OrientationSides sides = kOrientations[std::clamp<int>(options.orientation, 1, 8) - 1];
  // The file's rows become columns of the picture, so width and height change places.
  const bool across = sides.row0 == Side::kLeft || sides.row0 == Side::kRight;
  Rgba out{across ? options.height : options.width, across ? options.width : options.height, {},
           AlphaOf(layout).sample >= 0};
  out.pixels.resize(size_t(out.width) * out.height * 4);
  for (uint32_t y = 0; y < options.height; ++y) {
    for (uint32_t x = 0; x < options.width; ++x) {
      uint32_t dx = 0, dy = 0;
      if (across) {
        // With orientation 6, a 37 x 21 file gives a 21 x 37 picture, and file pixel (0,0) lands
        // at dx = 20, dy = 0, the top right corner.
        dx = sides.row0 == Side::kLeft ? y : out.width - 1 - y;
        dy = sides.column0 == Side::kTop ? x : out.height - 1 - x;
      } else {
        dy = sides.row0 == Side::kTop ? y : out.height - 1 - y;
        dx = sides.column0 == Side::kLeft ? x : out.width - 1 - x;
      }
      ExpectedPixel(layout, grid, x, y, &out.pixels[(size_t(dy) * out.width + dx) * 4]);
    }
  }
  return out;
}

}  // namespace picodex::kit::test

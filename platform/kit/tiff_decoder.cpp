// TIFF decoding through libtiff, entirely in memory: the first page, in any layout
// libtiff reads. libtiff undoes the compression, the predictor, the fill order and
// the byte order; everything after that is ours: unpacking samples of any depth and
// format from strips or tiles, chunky or planar, reducing them to 8 bits, converting
// the colour model to RGB, keeping an alpha sample and applying the orientation.
//
// Two common layouts skip the general path: 1-bit grey pages (fax and scans) stay
// 1-bit, and 8-bit RGB strips are copied row by row.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tiffio.h>

#include "platform/kit/codec_support.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/signatures.h"
#include "platform/kit/tiff_memory_io.h"

namespace picodex::kit {
namespace {

constexpr std::string_view kDecoder = "DecodeTiff";

// Colour, alpha and ignored samples together. Files with more exist only as
// multi-band science data, which has no colour meaning here anyway.
constexpr uint16_t kMaxSamplesPerPixel = 32;
// A strip or a row of tiles is decoded whole. A file may claim blocks far larger
// than its picture (a 1x1 picture in one 60000x60000 tile); such a block may take
// this much, or twice the picture's own raw size, whichever is larger.
constexpr uint64_t kMinBlockBudgetBytes = 64ull << 20;
// Tiles are at most this wide and long, so that sizes computed from them cannot
// overflow (a real tile is a few hundred pixels on a side).
constexpr uint32_t kMaxTileSide = 1u << 24;

enum class SampleKind { kUnsigned, kSigned, kFloat };

// The first page, validated: everything the unpacking and the conversion need.
struct Page {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  SampleKind kind = SampleKind::kUnsigned;
  bool tiled = false;
  uint32_t block_width = 0, block_height = 0;  // a tile, or the full width by RowsPerStrip
  uint16_t chroma_h = 1, chroma_v = 1;         // subsampling of raw YCbCr data
  uint16_t colour_channels = 1;
  int alpha_sample = -1;  // index among the samples; -1: none
  bool alpha_associated = false;
  double float_low = 0, float_high = 1;  // the range of float samples
};

uint16_t Planes(const Page& p) { return p.planar == PLANARCONFIG_SEPARATE ? p.samples : 1; }
uint16_t SamplesPerPlane(const Page& p) { return p.planar == PLANARCONFIG_SEPARATE ? 1 : p.samples; }
bool HasAlpha(const Page& p) { return p.alpha_sample >= 0; }
// Samples kept per pixel after unpacking: the colour channels, then alpha.
uint32_t Slots(const Page& p) { return p.colour_channels + (HasAlpha(p) ? 1u : 0u); }
bool IsSubsampled(const Page& p) { return p.chroma_h != 1 || p.chroma_v != 1; }

// --- sample values ------------------------------------------------------------------

// Decodes `count` consecutive samples of one row segment, starting at sample index
// `first`, into their numeric values. Rows start on a byte boundary; samples of 8,
// 16, 24, 32 and 64 bits come in the host's byte order (libtiff swaps them), other
// depths are packed most significant bit first.
using SampleDecodeFn = void (*)(const uint8_t* row, size_t first, size_t count, uint16_t bits,
                                double* out);

template <typename T>
T LoadNative(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

uint32_t LoadNative24(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  } else {
    return p[2] | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
  }
}

template <typename T>
void DecodeWhole(const uint8_t* row, size_t first, size_t count, uint16_t, double* out) {
  const uint8_t* p = row + first * sizeof(T);
  for (size_t i = 0; i < count; ++i, p += sizeof(T)) out[i] = static_cast<double>(LoadNative<T>(p));
}

void DecodeUnsigned24(const uint8_t* row, size_t first, size_t count, uint16_t, double* out) {
  const uint8_t* p = row + first * 3;
  for (size_t i = 0; i < count; ++i, p += 3) out[i] = LoadNative24(p);
}

void DecodeSigned24(const uint8_t* row, size_t first, size_t count, uint16_t, double* out) {
  const uint8_t* p = row + first * 3;
  for (size_t i = 0; i < count; ++i, p += 3) {
    out[i] = static_cast<double>(static_cast<int32_t>(LoadNative24(p) << 8) >> 8);
  }
}

// IEEE 754 half precision: 1 sign bit, 5 exponent bits (bias 15), 10 fraction bits.
double HalfToDouble(uint16_t h) {
  const int exponent = (h >> 10) & 0x1F;
  const double fraction = h & 0x3FF;
  double magnitude;
  if (exponent == 0) magnitude = std::ldexp(fraction, -24);
  else if (exponent == 31) magnitude = fraction ? NAN : INFINITY;
  else magnitude = std::ldexp(1024 + fraction, exponent - 25);
  return (h & 0x8000) ? -magnitude : magnitude;
}

// The 24-bit float of floating-point TIFF: 1 sign bit, 7 exponent bits (bias 63),
// 16 fraction bits.
double Float24ToDouble(uint32_t f) {
  const int exponent = (f >> 16) & 0x7F;
  const double fraction = f & 0xFFFF;
  double magnitude;
  if (exponent == 0) magnitude = std::ldexp(fraction, -78);
  else if (exponent == 127) magnitude = fraction ? NAN : INFINITY;
  else magnitude = std::ldexp(65536 + fraction, exponent - 79);
  return (f & 0x800000) ? -magnitude : magnitude;
}

void DecodeHalf(const uint8_t* row, size_t first, size_t count, uint16_t, double* out) {
  const uint8_t* p = row + first * 2;
  for (size_t i = 0; i < count; ++i, p += 2) out[i] = HalfToDouble(LoadNative<uint16_t>(p));
}

void DecodeFloat24(const uint8_t* row, size_t first, size_t count, uint16_t, double* out) {
  const uint8_t* p = row + first * 3;
  for (size_t i = 0; i < count; ++i, p += 3) out[i] = Float24ToDouble(LoadNative24(p));
}

// `bits` (1..32) starting `bit` bits into `row`, most significant bit first.
uint32_t ReadBits(const uint8_t* row, uint64_t bit, uint16_t bits) {
  const uint8_t* p = row + bit / 8;
  const uint32_t skip = bit % 8;
  const uint32_t bytes = (skip + bits + 7) / 8;  // never past the sample's last byte
  uint64_t acc = 0;
  for (uint32_t k = 0; k < bytes; ++k) acc = acc << 8 | p[k];
  return static_cast<uint32_t>((acc >> (bytes * 8 - skip - bits)) & ((uint64_t(1) << bits) - 1));
}

void DecodePackedUnsigned(const uint8_t* row, size_t first, size_t count, uint16_t bits, double* out) {
  for (size_t i = 0; i < count; ++i) out[i] = ReadBits(row, uint64_t(first + i) * bits, bits);
}

void DecodePackedSigned(const uint8_t* row, size_t first, size_t count, uint16_t bits, double* out) {
  const int64_t half = int64_t(1) << (bits - 1);
  for (size_t i = 0; i < count; ++i) {
    const int64_t v = ReadBits(row, uint64_t(first + i) * bits, bits);
    out[i] = static_cast<double>(v >= half ? v - 2 * half : v);
  }
}

// Sample codings with their own routine; other integer depths up to 32 bits are
// unpacked bit by bit.
struct SampleCoding {
  SampleKind kind;
  uint16_t bits;
  SampleDecodeFn decode;
};
constexpr SampleCoding kSampleCodings[] = {
    {SampleKind::kUnsigned, 8, DecodeWhole<uint8_t>},
    {SampleKind::kUnsigned, 16, DecodeWhole<uint16_t>},
    {SampleKind::kUnsigned, 24, DecodeUnsigned24},
    {SampleKind::kUnsigned, 32, DecodeWhole<uint32_t>},
    {SampleKind::kSigned, 8, DecodeWhole<int8_t>},
    {SampleKind::kSigned, 16, DecodeWhole<int16_t>},
    {SampleKind::kSigned, 24, DecodeSigned24},
    {SampleKind::kSigned, 32, DecodeWhole<int32_t>},
    {SampleKind::kFloat, 16, DecodeHalf},
    {SampleKind::kFloat, 24, DecodeFloat24},
    {SampleKind::kFloat, 32, DecodeWhole<float>},
    {SampleKind::kFloat, 64, DecodeWhole<double>},
};

SampleDecodeFn FindSampleDecoder(SampleKind kind, uint16_t bits) {
  for (const SampleCoding& c : kSampleCodings) {
    if (c.kind == kind && c.bits == bits) return c.decode;
  }
  if (kind == SampleKind::kFloat || bits < 1 || bits > 32) return nullptr;
  return kind == SampleKind::kSigned ? DecodePackedSigned : DecodePackedUnsigned;
}

// Maps a sample's value onto 0..1: integers by their full range, floats by
// SMinSampleValue..SMaxSampleValue (0..1 when the file gives none).
struct UnitScale {
  double low = 0, inverse_range = 1;
  double operator()(double v) const {
    const double unit = (v - low) * inverse_range;
    if (!(unit > 0)) return 0;  // NaN too
    return unit < 1 ? unit : 1;
  }
};

UnitScale ScaleFor(const Page& p) {
  const double full = std::ldexp(1.0, p.bits) - 1;  // 2^bits - 1
  switch (p.kind) {
    case SampleKind::kUnsigned: return {0, 1 / full};
    case SampleKind::kSigned: return {-std::ldexp(1.0, p.bits - 1), 1 / full};
    case SampleKind::kFloat: return {p.float_low, 1 / (p.float_high - p.float_low)};
  }
  return {};
}

uint8_t To8(double unit) { return static_cast<uint8_t>(unit * 255 + 0.5); }

// --- colour models ------------------------------------------------------------------

// Reference white and the XYZ -> display conversion of Lab pictures.
struct LabDecoding {
  std::unique_ptr<TIFFCIELabToRGB> cielab;
  double offset[3] = {}, scale[3] = {1, 1, 1};
  bool signed_ab = false;  // a* and b* stored as two's complement in unsigned samples
  uint16_t bits = 8;
};

// Everything a row conversion needs besides the samples.
struct ColourContext {
  UnitScale unit;
  // Integer samples of up to 16 bits: each value's 8-bit level, looked up rather
  // than computed (index: the value minus the lowest one).
  std::vector<uint8_t> levels;
  double lowest_value = 0;
  bool premultiplied = false;
  bool alpha = false;
  uint16_t channels = 1;
  std::vector<RgbQuad> palette;
  std::unique_ptr<uint8_t[]> ycbcr_storage;  // libtiff's YCbCr state and its tables
  TIFFYCbCrToRGB* ycbcr = nullptr;
  LabDecoding lab;
};

// Converts `count` pixels of unpacked samples (`Slots` values each) to blue, green,
// red; the alpha sample, when there is one, goes to `alpha`.
using ConvertRowFn = void (*)(const ColourContext&, const double* samples, uint32_t count,
                              uint8_t* bgr);

// A sample's 8-bit level over its full range.
uint8_t Level(const ColourContext& c, double v) {
  if (!c.levels.empty()) return c.levels[static_cast<size_t>(v - c.lowest_value)];
  return To8(c.unit(v));
}

// Colour units of one pixel, straight (not premultiplied) when the file's alpha is
// associated.
double Colour(const ColourContext& c, const double* px, int channel) {
  const double v = c.unit(px[channel]);
  if (!c.premultiplied) return v;
  const double a = c.unit(px[c.channels]);
  return a > 0 ? std::min(1.0, v / a) : 0;
}

void ConvertGrey(const ColourContext& c, const double* samples, uint32_t count, uint8_t* bgr) {
  const uint32_t stride = c.channels + c.alpha;
  for (uint32_t x = 0; x < count; ++x, samples += stride, bgr += 3) {
    bgr[0] = bgr[1] = bgr[2] = c.premultiplied ? To8(Colour(c, samples, 0)) : Level(c, samples[0]);
  }
}

void ConvertMinIsWhite(const ColourContext& c, const double* samples, uint32_t count, uint8_t* bgr) {
  const uint32_t stride = c.channels + c.alpha;
  for (uint32_t x = 0; x < count; ++x, samples += stride, bgr += 3) {
    // For integers 255 minus the level is the inverted value's level (no value
    // lies halfway between two levels).
    bgr[0] = bgr[1] = bgr[2] = c.levels.empty() ? To8(1 - c.unit(samples[0])) : 255 - Level(c, samples[0]);
  }
}

void ConvertRgb(const ColourContext& c, const double* samples, uint32_t count, uint8_t* bgr) {
  const uint32_t stride = c.channels + c.alpha;
  for (uint32_t x = 0; x < count; ++x, samples += stride, bgr += 3) {
    if (c.premultiplied) {
      bgr[2] = To8(Colour(c, samples, 0));
      bgr[1] = To8(Colour(c, samples, 1));
      bgr[0] = To8(Colour(c, samples, 2));
    } else {
      bgr[2] = Level(c, samples[0]);
      bgr[1] = Level(c, samples[1]);
      bgr[0] = Level(c, samples[2]);
    }
  }
}

void ConvertPalette(const ColourContext& c, const double* samples, uint32_t count, uint8_t* bgr) {
  const uint32_t stride = c.channels + c.alpha;
  for (uint32_t x = 0; x < count; ++x, samples += stride, bgr += 3) {
    const auto index = static_cast<size_t>(samples[0]);  // below 2^bits = palette size
    const RgbQuad colour = index < c.palette.size() ? c.palette[index] : RgbQuad{};
    bgr[0] = colour.blue, bgr[1] = colour.green, bgr[2] = colour.red;
  }
}

// The usual subtractive formula: each ink removes its share of its complement,
// black removes a share of everything.
void ConvertCmyk(const ColourContext& c, const double* samples, uint32_t count, uint8_t* bgr) {
  const uint32_t stride = c.channels + c.alpha;
  for (uint32_t x = 0; x < count; ++x, samples += stride, bgr += 3) {
    const double white = 1 - Colour(c, samples, 3);
    bgr[2] = To8((1 - Colour(c, samples, 0)) * white);
    bgr[1] = To8((1 - Colour(c, samples, 1)) * white);
    bgr[0] = To8((1 - Colour(c, samples, 2)) * white);
  }
}

void ConvertYCbCr(const ColourContext& c, const double* samples, uint32_t count, uint8_t* bgr) {
  const uint32_t stride = c.channels + c.alpha;
  for (uint32_t x = 0; x < count; ++x, samples += stride, bgr += 3) {
    uint32_t r, g, b;  // 8-bit samples only: the values are 0..255
    TIFFYCbCrtoRGB(c.ycbcr, static_cast<uint32_t>(samples[0]), static_cast<int32_t>(samples[1]),
                   static_cast<int32_t>(samples[2]), &r, &g, &b);
    bgr[0] = static_cast<uint8_t>(b), bgr[1] = static_cast<uint8_t>(g), bgr[2] = static_cast<uint8_t>(r);
  }
}

// CIE 1976 L*a*b* to XYZ for the reference white in `cielab` (Y of white = 100).
void LabToXyz(const TIFFCIELabToRGB& cielab, double l, double a, double b, float* xyz) {
  double fy;
  double y;
  if (l < 8.856) {
    y = l * cielab.Y0 / 903.292;
    fy = 7.787 * (y / cielab.Y0) + 16.0 / 116;
  } else {
    fy = (l + 16) / 116;
    y = cielab.Y0 * fy * fy * fy;
  }
  auto inverse = [](double f, double white) {
    return f < 0.2069 ? white * (f - 0.13793) / 7.787 : white * f * f * f;
  };
  xyz[0] = static_cast<float>(inverse(a / 500 + fy, cielab.X0));
  xyz[1] = static_cast<float>(y);
  xyz[2] = static_cast<float>(inverse(fy - b / 200, cielab.Z0));
}

// Floating-point samples may hold anything; L*, a* and b* far beyond their ranges
// (and NaN) are held within reach of the XYZ arithmetic.
double LabComponent(const LabDecoding& lab, double raw, int channel) {
  if (lab.signed_ab && channel > 0 && raw >= std::ldexp(1.0, lab.bits - 1)) raw -= std::ldexp(1.0, lab.bits);
  const double v = lab.offset[channel] + raw * lab.scale[channel];
  return std::isnan(v) ? 0 : std::clamp(v, -1000.0, 1000.0);
}

void ConvertLab(const ColourContext& c, const double* samples, uint32_t count, uint8_t* bgr) {
  const uint32_t stride = c.channels + c.alpha;
  for (uint32_t x = 0; x < count; ++x, samples += stride, bgr += 3) {
    float xyz[3];
    LabToXyz(*c.lab.cielab, LabComponent(c.lab, samples[0], 0), LabComponent(c.lab, samples[1], 1),
             LabComponent(c.lab, samples[2], 2), xyz);
    uint32_t r, g, b;
    TIFFXYZToRGB(c.lab.cielab.get(), xyz[0], xyz[1], xyz[2], &r, &g, &b);
    bgr[0] = static_cast<uint8_t>(b), bgr[1] = static_cast<uint8_t>(g), bgr[2] = static_cast<uint8_t>(r);
  }
}

struct ColourModel {
  uint16_t photometric;
  uint16_t channels;  // colour samples, before any extra samples
  ConvertRowFn convert;
};
// LogL and LogLuv arrive as 8-bit grey and RGB: libtiff's SGILog codec maps them.
constexpr ColourModel kColourModels[] = {
    {PHOTOMETRIC_MINISWHITE, 1, ConvertMinIsWhite},
    {PHOTOMETRIC_MINISBLACK, 1, ConvertGrey},
    {PHOTOMETRIC_RGB, 3, ConvertRgb},
    {PHOTOMETRIC_PALETTE, 1, ConvertPalette},
    {PHOTOMETRIC_SEPARATED, 4, ConvertCmyk},
    {PHOTOMETRIC_YCBCR, 3, ConvertYCbCr},
    {PHOTOMETRIC_CIELAB, 3, ConvertLab},
    {PHOTOMETRIC_ICCLAB, 3, ConvertLab},
    {PHOTOMETRIC_ITULAB, 3, ConvertLab},
    {PHOTOMETRIC_LOGL, 1, ConvertGrey},
    {PHOTOMETRIC_LOGLUV, 3, ConvertRgb},
};
static_assert(std::ranges::is_sorted(kColourModels, {}, &ColourModel::photometric));

const ColourModel* FindColourModel(uint16_t photometric) {
  const auto* it = std::ranges::lower_bound(kColourModels, photometric, {}, &ColourModel::photometric);
  return it != std::end(kColourModels) && it->photometric == photometric ? it : nullptr;
}

bool IsLab(uint16_t photometric) {
  return photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB ||
         photometric == PHOTOMETRIC_ITULAB;
}

// --- reading the page ---------------------------------------------------------------

// The codecs that can hand over a colour model other than the stored one are told
// to, before anything else is asked: JPEG converts YCbCr to RGB itself (it knows
// the subsampling and the JPEG colour transform), SGILog tone-maps to 8 bits.
uint16_t SelectCodecOutput(TIFF* tif, uint16_t photometric, uint16_t planar) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR &&
      planar == PLANARCONFIG_CONTIG && TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) {
    return PHOTOMETRIC_RGB;
  }
  const bool sgilog = compression == COMPRESSION_SGILOG || compression == COMPRESSION_SGILOG24;
  if (sgilog && (photometric == PHOTOMETRIC_LOGLUV || photometric == PHOTOMETRIC_LOGL)) {
    TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_8BIT);
  }
  return photometric;
}

// A file without the tag is read as libtiff reads it: grey (white on black unless
// fax-coded) or RGB by the number of samples.
uint16_t GuessPhotometric(TIFF* tif, uint16_t samples) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (samples >= 3) return PHOTOMETRIC_RGB;
  const bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                   compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
  return fax ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
}

std::optional<SampleKind> ReadSampleKind(TIFF* tif) {
  uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  switch (format) {
    case SAMPLEFORMAT_UINT:
    case SAMPLEFORMAT_VOID: return SampleKind::kUnsigned;
    case SAMPLEFORMAT_INT: return SampleKind::kSigned;
    case SAMPLEFORMAT_IEEEFP: return SampleKind::kFloat;
    default: return std::nullopt;  // complex samples
  }
}

// Which extra sample is alpha. As libtiff's own RGBA reader: the first extra
// sample marked as alpha; an unmarked first extra sample of a picture with more
// than three samples, and the fourth sample of RGB without ExtraSamples, are
// taken as associated alpha, as the programs that write them mean it.
void FindAlpha(TIFF* tif, Page& p) {
  uint16_t count = 0;
  uint16_t* types = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &types)) count = 0;
  const int extras = p.samples - p.colour_channels;
  for (int i = 0; i < count && i < extras; ++i) {
    if (types[i] == EXTRASAMPLE_ASSOCALPHA || types[i] == EXTRASAMPLE_UNASSALPHA) {
      p.alpha_sample = p.colour_channels + i;
      p.alpha_associated = types[i] == EXTRASAMPLE_ASSOCALPHA;
      return;
    }
  }
  const bool unmarked = count > 0 && types[0] == EXTRASAMPLE_UNSPECIFIED && p.samples > 3;
  const bool rgb_plus_one = count == 0 && p.samples == 4 && p.photometric == PHOTOMETRIC_RGB;
  if (extras > 0 && (unmarked || rgb_plus_one)) {
    p.alpha_sample = p.colour_channels;
    p.alpha_associated = true;
  }
}

bool ReadFloatRange(TIFF* tif, Page& p, std::string& why) {
  double low = 0, high = 1;
  if (p.kind != SampleKind::kFloat) return true;
  if (TIFFGetField(tif, TIFFTAG_SMINSAMPLEVALUE, &low) && TIFFGetField(tif, TIFFTAG_SMAXSAMPLEVALUE, &high)) {
    if (!(high > low) || !std::isfinite(high - low)) {
      why = "the sample value range is empty";
      return false;
    }
    p.float_low = low, p.float_high = high;
  }
  return true;
}

bool CheckSampleLayout(const Page& p, std::string& why) {
  if (!FindSampleDecoder(p.kind, p.bits)) {
    why = std::to_string(p.bits) + (p.kind == SampleKind::kFloat ? "-bit floating-point" : "-bit") +
          " samples are not supported";
    return false;
  }
  if (p.samples < 1 || p.samples > kMaxSamplesPerPixel) {
    why = std::to_string(p.samples) + " samples per pixel are not supported";
    return false;
  }
  if (p.samples < p.colour_channels) {
    why = "the colour model needs " + std::to_string(p.colour_channels) + " samples per pixel, the file has " +
          std::to_string(p.samples);
    return false;
  }
  return true;
}

bool CheckColourModel(TIFF* tif, const Page& p, std::string& why) {
  const bool integer = p.kind != SampleKind::kFloat;
  if (p.photometric == PHOTOMETRIC_PALETTE && (p.kind != SampleKind::kUnsigned || p.bits > 16)) {
    why = "palette indices must be unsigned and at most 16 bits";
    return false;
  }
  if (p.photometric == PHOTOMETRIC_SEPARATED) {
    uint16_t inkset = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
    if (inkset != INKSET_CMYK) {
      why = "separations other than CMYK are not supported";
      return false;
    }
  }
  if (p.photometric == PHOTOMETRIC_YCBCR && (p.kind != SampleKind::kUnsigned || p.bits != 8)) {
    why = "YCbCr is supported with unsigned 8-bit samples only";
    return false;
  }
  if (IsLab(p.photometric) && integer && p.bits != 8 && p.bits != 16) {
    why = "L*a*b* is supported with 8-bit, 16-bit and floating-point samples only";
    return false;
  }
  if ((p.photometric == PHOTOMETRIC_LOGL || p.photometric == PHOTOMETRIC_LOGLUV) && p.bits != 8) {
    why = "LogL and LogLuv need the SGILog compression";
    return false;
  }
  return true;
}

bool ReadSubsampling(TIFF* tif, Page& p, std::string& why) {
  if (p.photometric != PHOTOMETRIC_YCBCR) return true;
  TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &p.chroma_h, &p.chroma_v);
  auto valid = [](uint16_t s) { return s == 1 || s == 2 || s == 4; };
  if (!valid(p.chroma_h) || !valid(p.chroma_v)) {
    why = "invalid YCbCr subsampling";
    return false;
  }
  if (IsSubsampled(p) && (p.planar != PLANARCONFIG_CONTIG || p.samples != 3)) {
    why = "subsampled YCbCr is supported in three interleaved samples only";
    return false;
  }
  return true;
}

bool ReadBlockShape(TIFF* tif, Page& p, std::string& why) {
  p.tiled = TIFFIsTiled(tif) != 0;
  if (p.tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &p.block_width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &p.block_height);
    if (p.block_width == 0 || p.block_height == 0 || p.block_width > kMaxTileSide || p.block_height > kMaxTileSide) {
      why = "invalid tile size";
      return false;
    }
  } else {
    // A missing RowsPerStrip means one strip (libtiff's default is 2^32 - 1).
    uint32_t rows_per_strip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    p.block_width = p.width;
    p.block_height = std::clamp<uint32_t>(rows_per_strip, 1, p.height);
  }
  if (p.block_height % p.chroma_v != 0 && p.block_height < p.height) {
    why = "strips or tiles split YCbCr subsampling blocks";
    return false;
  }
  return true;
}

std::optional<Page> ReadPage(TIFF* tif, const DecodeLimits& limits, std::string& why) {
  Page p;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
  if (!detail::FitsLimits(p.width, p.height, limits)) {
    why = "image size out of range";
    return std::nullopt;
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric)) p.photometric = GuessPhotometric(tif, p.samples);
  p.photometric = SelectCodecOutput(tif, p.photometric, p.planar);
  // Depth and sample count are read after the codec's choice: SGILog changes them.
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &p.orientation);
  const std::optional<SampleKind> kind = ReadSampleKind(tif);
  const ColourModel* model = FindColourModel(p.photometric);
  if (!kind || !model) {
    why = !kind ? "complex samples are not supported"
                : "photometric interpretation " + std::to_string(p.photometric) + " is not supported";
    return std::nullopt;
  }
  // L*a*b* integer samples are taken as raw bits whatever SampleFormat says: a* and
  // b* are signed even in files that call their samples unsigned, L* never is.
  p.kind = IsLab(p.photometric) && *kind == SampleKind::kSigned ? SampleKind::kUnsigned : *kind;
  p.colour_channels = model->channels;
  if (!CheckSampleLayout(p, why) || !CheckColourModel(tif, p, why) ||
      !ReadFloatRange(tif, p, why) || !ReadSubsampling(tif, p, why) || !ReadBlockShape(tif, p, why)) {
    return std::nullopt;
  }
  FindAlpha(tif, p);
  return p;
}

// --- colour context -------------------------------------------------------------------

bool PreparePalette(TIFF* tif, const Page& p, ColourContext& c, std::string& why) {
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) {
    why = "the colour map is missing";
    return false;
  }
  const size_t count = size_t(1) << p.bits;  // libtiff holds exactly this many entries
  // Old writers stored 8-bit values in the 16-bit entries; libtiff's own reader
  // takes a map without any value above 255 to be one of those.
  bool eight_bit = true;
  for (size_t i = 0; i < count && eight_bit; ++i) eight_bit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
  auto to8 = [eight_bit](uint16_t v) {
    return static_cast<uint8_t>(eight_bit ? v : detail::ScaleTo8(v, 65535));
  };
  c.palette.resize(count);
  for (size_t i = 0; i < count; ++i) c.palette[i] = {to8(blue[i]), to8(green[i]), to8(red[i]), 0};
  return true;
}

bool PrepareYCbCr(TIFF* tif, ColourContext& c, std::string& why) {
  float* luma = nullptr;
  float* reference = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRCOEFFICIENTS, &luma);
  TIFFGetFieldDefaulted(tif, TIFFTAG_REFERENCEBLACKWHITE, &reference);
  bool valid = std::isfinite(luma[0]) && std::isfinite(luma[1]) && std::isfinite(luma[2]) && luma[1] != 0;
  for (int i = 0; i < 6; ++i) valid = valid && std::isfinite(reference[i]) && std::fabs(reference[i]) < 1e9f;
  if (!valid) {
    why = "invalid YCbCr coefficients or reference black and white";
    return false;
  }
  // The state is followed by its lookup tables, sized as libtiff's documentation
  // asks: clamp table, then the Cr/Cb to R/B and Cr/Cb to G tables.
  const size_t state = (sizeof(TIFFYCbCrToRGB) + sizeof(long) - 1) / sizeof(long) * sizeof(long);
  const size_t bytes = state + 4 * 256 * sizeof(TIFFRGBValue) + 2 * 256 * sizeof(int) + 3 * 256 * sizeof(int32_t);
  c.ycbcr_storage.reset(new uint8_t[bytes]());
  c.ycbcr = reinterpret_cast<TIFFYCbCrToRGB*>(c.ycbcr_storage.get());
  if (TIFFYCbCrToRGBInit(c.ycbcr, luma, reference) < 0) {
    why = "invalid YCbCr coefficients";
    return false;
  }
  return true;
}

// sRGB primaries and a 2.4 gamma, with the white and black levels libtiff's own
// reader uses for L*a*b* pictures.
constexpr TIFFDisplay kSrgbDisplay = {
    {{3.2410F, -1.5374F, -0.4986F}, {-0.9692F, 1.8760F, 0.0416F}, {0.0556F, -0.2040F, 1.0570F}},
    100.0F, 100.0F, 100.0F,
    255, 255, 255,
    1.0F, 1.0F, 1.0F,
    2.4F, 2.4F, 2.4F,
};

// How stored samples become L* (0..100), a* and b*:
//   CIELab: L* unsigned over the full range; a*, b* two's complement, 8 integer bits.
//   ICCLab: as CIELab, but a* and b* offset by half the range instead of signed.
//   ITULab: each over its default range of ITU-T T.42: L* 0..100, a* -85..85, b* -75..125.
//   Floating-point samples hold L*, a* and b* themselves.
void ChooseLabDecoding(const Page& p, LabDecoding& lab) {
  lab.bits = p.bits;
  if (p.kind == SampleKind::kFloat) return;
  const double full = std::ldexp(1.0, p.bits) - 1;
  const double ab_unit = std::ldexp(1.0, 8 - p.bits);  // 1 for 8 bits, 1/256 for 16
  lab.offset[0] = 0, lab.scale[0] = 100 / full;
  switch (p.photometric) {
    case PHOTOMETRIC_CIELAB:
      lab.signed_ab = true;
      lab.scale[1] = lab.scale[2] = ab_unit;
      break;
    case PHOTOMETRIC_ICCLAB:
      lab.offset[1] = lab.offset[2] = -128;
      lab.scale[1] = lab.scale[2] = ab_unit;
      break;
    default:  // ITULab
      lab.offset[1] = -85, lab.scale[1] = 170 / full;
      lab.offset[2] = -75, lab.scale[2] = 200 / full;
      break;
  }
}

bool PrepareLab(TIFF* tif, const Page& p, ColourContext& c, std::string& why) {
  float* white_point = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_WHITEPOINT, &white_point);
  // Chromaticities: x and y between 0 and 1.
  auto chromaticity = [](float v) { return v > 0 && v < 1; };
  if (!chromaticity(white_point[0]) || !chromaticity(white_point[1])) {
    why = "invalid white point";
    return false;
  }
  // The white point's chromaticity x, y as XYZ with Y = 100.
  float reference_white[3] = {white_point[0] / white_point[1] * 100, 100,
                              (1 - white_point[0] - white_point[1]) / white_point[1] * 100};
  c.lab.cielab = std::make_unique<TIFFCIELabToRGB>();
  if (TIFFCIELabToRGBInit(c.lab.cielab.get(), &kSrgbDisplay, reference_white) < 0) {
    why = "invalid white point";
    return false;
  }
  ChooseLabDecoding(p, c.lab);
  return true;
}

void PrepareLevels(const Page& p, ColourContext& c) {
  if (p.kind == SampleKind::kFloat || p.bits > 16) return;
  c.lowest_value = p.kind == SampleKind::kSigned ? -std::ldexp(1.0, p.bits - 1) : 0;
  c.levels.resize(size_t(1) << p.bits);
  for (size_t i = 0; i < c.levels.size(); ++i) c.levels[i] = To8(c.unit(c.lowest_value + double(i)));
}

bool PrepareColour(TIFF* tif, const Page& p, ColourContext& c, std::string& why) {
  c.unit = ScaleFor(p);
  PrepareLevels(p, c);
  c.alpha = HasAlpha(p);
  c.premultiplied = c.alpha && p.alpha_associated;
  c.channels = p.colour_channels;
  if (p.photometric == PHOTOMETRIC_PALETTE) return PreparePalette(tif, p, c, why);
  if (p.photometric == PHOTOMETRIC_YCBCR) return PrepareYCbCr(tif, c, why);
  if (IsLab(p.photometric)) return PrepareLab(tif, p, c, why);
  return true;
}

// --- blocks ---------------------------------------------------------------------------

// Strips or tiles as a grid of blocks. A row group is the rows that share their
// bytes: one row, or a row of YCbCr subsampling blocks.
struct BlockGrid {
  uint32_t across = 1, down = 1;
  uint32_t group_rows = 1;
  uint64_t group_bytes = 0;  // one row group of one block in one plane
  uint64_t block_bytes = 0;  // one block in one plane
};

BlockGrid MakeGrid(const Page& p) {
  BlockGrid g;
  g.across = static_cast<uint32_t>((uint64_t(p.width) + p.block_width - 1) / p.block_width);
  g.down = static_cast<uint32_t>((uint64_t(p.height) + p.block_height - 1) / p.block_height);
  if (IsSubsampled(p)) {
    // Each unit holds chroma_h x chroma_v luma samples, then Cb and Cr.
    const uint64_t units = (uint64_t(p.block_width) + p.chroma_h - 1) / p.chroma_h;
    g.group_rows = p.chroma_v;
    g.group_bytes = units * (p.chroma_h * p.chroma_v + 2);
  } else {
    g.group_bytes = (uint64_t(p.block_width) * SamplesPerPlane(p) * p.bits + 7) / 8;
  }
  g.block_bytes = (uint64_t(p.block_height) + g.group_rows - 1) / g.group_rows * g.group_bytes;
  return g;
}

bool FitsBlockBudget(const Page& p, const BlockGrid& g) {
  const double raw_picture = double(p.height) * double((uint64_t(p.width) * p.samples * p.bits + 7) / 8);
  const double budget = std::max(double(kMinBlockBudgetBytes), 2 * raw_picture);
  const double blocks = double(g.across) * Planes(p);
  return double(g.block_bytes) * blocks <= budget;
}

// Holds the decoded bytes of one row of blocks, every plane.
class BlockRow {
 public:
  BlockRow(const Page& page, const BlockGrid& grid)
      : page_(page), grid_(grid), buffers_(size_t(grid.across) * Planes(page)) {}

  bool Read(TIFF* tif, uint32_t block_row) {
    const uint32_t y = block_row * page_.block_height;
    for (uint16_t plane = 0; plane < Planes(page_); ++plane) {
      for (uint32_t column = 0; column < grid_.across; ++column) {
        std::vector<uint8_t>& buffer = buffers_[size_t(plane) * grid_.across + column];
        buffer.resize(grid_.block_bytes);
        const tmsize_t size = static_cast<tmsize_t>(grid_.block_bytes);
        const tmsize_t got =
            page_.tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, column * page_.block_width, y, 0, plane),
                                              buffer.data(), size)
                        : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, plane), buffer.data(), size);
        if (got < 0) return false;
      }
    }
    return true;
  }

  // Row group `group` (counted within the block) of block `column` in `plane`.
  const uint8_t* Group(uint16_t plane, uint32_t column, uint32_t group) const {
    return buffers_[size_t(plane) * grid_.across + column].data() + uint64_t(group) * grid_.group_bytes;
  }

 private:
  const Page& page_;
  const BlockGrid& grid_;
  std::vector<std::vector<uint8_t>> buffers_;
};

// Unpacks one row of one block segment into the row's slots: `pixels` pixels of
// `plane` starting at pixel `x0`, keeping colour and alpha samples only.
class RowUnpacker {
 public:
  explicit RowUnpacker(const Page& page)
      : page_(page), decode_(FindSampleDecoder(page.kind, page.bits)), slots_(Slots(page)),
        slot_of_sample_(page.samples, -1) {
    for (int s = 0; s < page.colour_channels; ++s) slot_of_sample_[s] = s;
    if (HasAlpha(page)) slot_of_sample_[page.alpha_sample] = page.colour_channels;
    keeps_every_sample_ = page.samples == slots_ && (!HasAlpha(page) || page.alpha_sample == page.colour_channels);
  }

  void Unpack(const uint8_t* row, uint16_t plane, uint32_t x0, uint32_t pixels, double* slots) {
    const uint16_t per_pixel = SamplesPerPlane(page_);
    const uint16_t first_sample = page_.planar == PLANARCONFIG_SEPARATE ? plane : 0;
    constexpr uint32_t kChunk = 256;  // pixels decoded at a time, whatever the sample count
    scratch_.resize(size_t(kChunk) * per_pixel);
    for (uint32_t done = 0; done < pixels; done += kChunk) {
      const uint32_t n = std::min(kChunk, pixels - done);
      decode_(row, size_t(done) * per_pixel, size_t(n) * per_pixel, page_.bits, scratch_.data());
      for (uint32_t i = 0; i < n; ++i) {
        double* out = slots + size_t(x0 + done + i) * slots_;
        for (uint16_t s = 0; s < per_pixel; ++s) {
          const int slot = slot_of_sample_[first_sample + s];
          if (slot >= 0) out[slot] = scratch_[size_t(i) * per_pixel + s];
        }
      }
    }
  }

  // As Unpack, but each kept sample becomes its 8-bit level at once (integer
  // samples of 8 or 16 bits only; see TakesLevelsDirectly).
  void UnpackLevels(const uint8_t* row, uint16_t plane, uint32_t x0, uint32_t pixels, uint8_t* levels) const {
    const uint16_t per_pixel = SamplesPerPlane(page_);
    const int* slot_of = slot_of_sample_.data() + (page_.planar == PLANARCONFIG_SEPARATE ? plane : 0);
    uint8_t* out = levels + size_t(x0) * slots_;
    const bool is_signed = page_.kind == SampleKind::kSigned;
    if (page_.bits == 8) {
      if (is_signed) LevelsOf<int8_t, 128>(row, pixels, per_pixel, slot_of, out);
      else LevelsOf<uint8_t, 0>(row, pixels, per_pixel, slot_of, out);
    } else {
      if (is_signed) LevelsOf<int16_t, 32768>(row, pixels, per_pixel, slot_of, out);
      else LevelsOf<uint16_t, 0>(row, pixels, per_pixel, slot_of, out);
    }
  }

  // Subsampled YCbCr: one row of units gives `rows` pixel rows, chroma repeated
  // over each unit.
  void UnpackYCbCr(const uint8_t* units, uint32_t x0, uint32_t pixels, uint32_t rows, double* slots,
                   size_t slots_per_row) const {
    const uint32_t h = page_.chroma_h, v = page_.chroma_v;
    for (uint32_t ux = 0; ux * h < pixels; ++ux, units += h * v + 2) {
      const uint8_t cb = units[h * v], cr = units[h * v + 1];
      for (uint32_t dy = 0; dy < std::min(v, rows); ++dy) {
        for (uint32_t dx = 0; dx < h && ux * h + dx < pixels; ++dx) {
          double* out = slots + dy * slots_per_row + size_t(x0 + ux * h + dx) * slots_;
          out[0] = units[dy * h + dx], out[1] = cb, out[2] = cr;
        }
      }
    }
  }

 private:
  // The level of a `T` sample moved up by `kOffset` onto 0 .. 2^bits - 1: the
  // nearest of 0..255 to value * 255 / max, by integer arithmetic (the compiler
  // turns the division by a constant into a multiplication).
  template <typename T, int32_t kOffset>
  static uint8_t LevelOf(T v) {
    constexpr uint32_t kMax = sizeof(T) == 1 ? 255 : 65535;
    const uint32_t u = static_cast<uint32_t>(int32_t(v) + kOffset);
    if constexpr (kMax == 255) return static_cast<uint8_t>(u);
    return static_cast<uint8_t>((u * 255 + kMax / 2) / kMax);
  }

  template <typename T, int32_t kOffset>
  void LevelsOf(const uint8_t* row, uint32_t pixels, uint16_t per_pixel, const int* slot_of, uint8_t* out) const {
    if (per_pixel == slots_ && keeps_every_sample_) {  // chunky, nothing to skip
      for (size_t i = 0; i < size_t(pixels) * per_pixel; ++i) {
        out[i] = LevelOf<T, kOffset>(LoadNative<T>(row + i * sizeof(T)));
      }
      return;
    }
    for (uint32_t i = 0; i < pixels; ++i, out += slots_) {
      for (uint16_t s = 0; s < per_pixel; ++s, row += sizeof(T)) {
        if (slot_of[s] >= 0) out[slot_of[s]] = LevelOf<T, kOffset>(LoadNative<T>(row));
      }
    }
  }

  const Page& page_;
  SampleDecodeFn decode_;
  uint32_t slots_;
  std::vector<int> slot_of_sample_;
  bool keeps_every_sample_ = false;  // every sample has the slot of its own index
  std::vector<double> scratch_;
};

// The common deep layouts stay out of floating point: integer samples of 8 or 16
// bits, grey or RGB, without premultiplied alpha, go from their stored bytes to
// their levels and from there into the row.
bool TakesLevelsDirectly(const Page& p, const ColourContext& c) {
  const bool model = p.photometric == PHOTOMETRIC_MINISBLACK || p.photometric == PHOTOMETRIC_MINISWHITE ||
                     p.photometric == PHOTOMETRIC_RGB || p.photometric == PHOTOMETRIC_LOGL ||
                     p.photometric == PHOTOMETRIC_LOGLUV;
  return model && !c.premultiplied && !c.levels.empty() && (p.bits == 8 || p.bits == 16);
}

// Levels (colour channels, then alpha, per pixel) to blue, green, red and alpha.
void LevelsToRow(const ColourContext& c, bool inverted, const uint8_t* levels, uint32_t count, uint8_t* bgr,
                 uint8_t* alpha) {
  const uint32_t stride = c.channels + c.alpha;
  for (uint32_t x = 0; x < count; ++x, levels += stride, bgr += 3) {
    if (c.channels == 3) {
      bgr[0] = levels[2], bgr[1] = levels[1], bgr[2] = levels[0];
    } else {
      bgr[0] = bgr[1] = bgr[2] = inverted ? 255 - levels[0] : levels[0];
    }
    if (c.alpha) alpha[x] = levels[c.channels];
  }
}

// --- placing rows ---------------------------------------------------------------------

// Where the file's rows and columns go on screen. Transposed orientations swap
// width and height; flips apply in display coordinates after the transpose.
struct Placement {
  bool transpose, flip_x, flip_y;
};
constexpr Placement kPlacements[] = {
    {false, false, false},  // 1 top left (also used for values outside 1..8)
    {false, true, false},   // 2 top right
    {false, true, true},    // 3 bottom right
    {false, false, true},   // 4 bottom left
    {true, false, false},   // 5 left top
    {true, true, false},    // 6 right top
    {true, true, true},     // 7 right bottom
    {true, false, true},    // 8 left bottom
};

Placement PlacementFor(uint16_t orientation) {
  return orientation >= 1 && orientation <= 8 ? kPlacements[orientation - 1] : kPlacements[0];
}

// Stores file row `y` (blue, green, red and alpha per pixel) into the picture.
void PlaceRow(const Placement& place, uint32_t y, const uint8_t* bgr, const uint8_t* alpha, uint32_t count,
              Image& out) {
  const uint32_t w = out.Width(), h = out.Height();
  if (!place.transpose) {
    const uint32_t stored = detail::StoredRow(out, place.flip_y ? h - 1 - y : y);
    uint8_t* dst = out.Row(stored);
    uint8_t* dst_alpha = alpha ? out.AlphaRow(stored) : nullptr;
    if (!place.flip_x) {
      std::memcpy(dst, bgr, size_t(count) * 3);
      if (dst_alpha) std::memcpy(dst_alpha, alpha, count);
      return;
    }
    for (uint32_t x = 0; x < count; ++x) {
      const uint32_t dx = place.flip_x ? w - 1 - x : x;
      std::memcpy(dst + size_t(dx) * 3, bgr + size_t(x) * 3, 3);
      if (dst_alpha) dst_alpha[dx] = alpha[x];
    }
    return;
  }
  const uint32_t dx = place.flip_x ? w - 1 - y : y;
  for (uint32_t x = 0; x < count; ++x) {
    const uint32_t stored = detail::StoredRow(out, place.flip_y ? h - 1 - x : x);
    std::memcpy(out.Row(stored) + size_t(dx) * 3, bgr + size_t(x) * 3, 3);
    if (alpha) out.AlphaRow(stored)[dx] = alpha[x];
  }
}

// --- the general path -----------------------------------------------------------------

class PageDecoder {
 public:
  PageDecoder(TIFF* tif, const Page& page, const ColourContext& colour, const ColourModel& model)
      : tif_(tif), page_(page), colour_(colour), model_(model), grid_(MakeGrid(page)),
        block_row_(page, grid_), unpacker_(page), direct_(TakesLevelsDirectly(page, colour)) {}

  bool Decode(Image& out, const DecodeLimits& limits, std::string& why) {
    if (!FitsBlockBudget(page_, grid_)) {
      why = "strips or tiles too large for the picture";
      return false;
    }
    const Placement place = PlacementFor(page_.orientation);
    const uint32_t w = place.transpose ? page_.height : page_.width;
    const uint32_t h = place.transpose ? page_.width : page_.height;
    if (!out.Create(w, h, 24, limits)) return false;
    if (colour_.alpha) {
      out.AlphaCreate();
      if (!out.HasAlpha()) return false;
    }
    const size_t slots_per_row = size_t(page_.width) * Slots(page_);
    if (direct_) levels_.assign(size_t(page_.width) * Slots(page_), 0);
    else slots_.assign(slots_per_row * grid_.group_rows, 0.0);
    bgr_.resize(size_t(page_.width) * 3);
    alpha_.resize(colour_.alpha ? page_.width : 0);
    for (uint32_t block_row = 0; block_row < grid_.down; ++block_row) {
      if (!block_row_.Read(tif_, block_row)) return block_row > 0;  // the rows above stand
      DecodeBlockRow(block_row, place, slots_per_row, out);
    }
    return true;
  }

 private:
  void DecodeBlockRow(uint32_t block_row, const Placement& place, size_t slots_per_row, Image& out) {
    const uint32_t y0 = block_row * page_.block_height;
    const uint32_t rows = std::min(page_.block_height, page_.height - y0);
    if (direct_) {
      for (uint32_t r = 0; r < rows; ++r) DecodeRowDirectly(r, y0, place, out);
      return;
    }
    for (uint32_t r = 0; r < rows; r += grid_.group_rows) {
      const uint32_t group_rows = std::min(grid_.group_rows, rows - r);
      UnpackGroup(r / grid_.group_rows, group_rows, slots_per_row);
      for (uint32_t g = 0; g < group_rows; ++g) {
        const double* samples = slots_.data() + g * slots_per_row;
        model_.convert(colour_, samples, page_.width, bgr_.data());
        if (colour_.alpha) {
          const uint32_t stride = Slots(page_);
          for (uint32_t x = 0; x < page_.width; ++x) {
            alpha_[x] = Level(colour_, samples[size_t(x) * stride + page_.colour_channels]);
          }
        }
        PlaceRow(place, y0 + r + g, bgr_.data(), colour_.alpha ? alpha_.data() : nullptr, page_.width, out);
      }
    }
  }

  void DecodeRowDirectly(uint32_t r, uint32_t y0, const Placement& place, Image& out) {
    for (uint16_t plane = 0; plane < Planes(page_); ++plane) {
      for (uint32_t column = 0; column < grid_.across; ++column) {
        const uint32_t x0 = column * page_.block_width;
        const uint32_t pixels = std::min(page_.block_width, page_.width - x0);
        unpacker_.UnpackLevels(block_row_.Group(plane, column, r), plane, x0, pixels, levels_.data());
      }
    }
    const bool inverted = page_.photometric == PHOTOMETRIC_MINISWHITE;
    if (!place.transpose && !place.flip_x && !place.flip_y) {  // straight into the picture
      const uint32_t stored = detail::StoredRow(out, y0 + r);
      LevelsToRow(colour_, inverted, levels_.data(), page_.width, out.Row(stored),
                  colour_.alpha ? out.AlphaRow(stored) : nullptr);
      return;
    }
    LevelsToRow(colour_, inverted, levels_.data(), page_.width, bgr_.data(), alpha_.data());
    PlaceRow(place, y0 + r, bgr_.data(), colour_.alpha ? alpha_.data() : nullptr, page_.width, out);
  }

  void UnpackGroup(uint32_t group, uint32_t rows, size_t slots_per_row) {
    for (uint16_t plane = 0; plane < Planes(page_); ++plane) {
      for (uint32_t column = 0; column < grid_.across; ++column) {
        const uint32_t x0 = column * page_.block_width;
        const uint32_t pixels = std::min(page_.block_width, page_.width - x0);
        const uint8_t* bytes = block_row_.Group(plane, column, group);
        if (IsSubsampled(page_)) {
          unpacker_.UnpackYCbCr(bytes, x0, pixels, rows, slots_.data(), slots_per_row);
        } else {
          unpacker_.Unpack(bytes, plane, x0, pixels, slots_.data());
        }
      }
    }
  }

  TIFF* tif_;
  const Page& page_;
  const ColourContext& colour_;
  const ColourModel& model_;
  BlockGrid grid_;
  BlockRow block_row_;
  RowUnpacker unpacker_;
  bool direct_;
  std::vector<double> slots_;
  std::vector<uint8_t> levels_, bgr_, alpha_;
};

// --- the two direct paths -------------------------------------------------------------

bool IsPlainStrips(const Page& p) {
  return !p.tiled && p.orientation == ORIENTATION_TOPLEFT && p.planar == PLANARCONFIG_CONTIG;
}

// 1-bit pages (fax and scans) stay 1-bit: the rows match the kit's packed rows.
bool IsBilevel(const Page& p) {
  return IsPlainStrips(p) && p.bits == 1 && p.samples == 1 && p.kind == SampleKind::kUnsigned &&
         (p.photometric == PHOTOMETRIC_MINISWHITE || p.photometric == PHOTOMETRIC_MINISBLACK);
}

bool IsRgb8(const Page& p) {
  return IsPlainStrips(p) && p.bits == 8 && p.samples == 3 && p.kind == SampleKind::kUnsigned &&
         p.photometric == PHOTOMETRIC_RGB;
}

// Rows of plain strips in order. Small strips are decoded whole (every codec can,
// and JBIG can do nothing else); a picture stored as one huge strip goes row by row
// through libtiff instead, so that it is not held twice.
class StripRows {
 public:
  StripRows(TIFF* tif, const Page& p)
      : tif_(tif), rows_per_strip_(p.block_height),
        row_bytes_(std::max<uint64_t>(TIFFScanlineSize64(tif), (uint64_t(p.width) * p.samples * p.bits + 7) / 8)),
        whole_strips_(row_bytes_ * rows_per_strip_ <= kWholeStripBytes),
        buffer_(whole_strips_ ? row_bytes_ * rows_per_strip_ : row_bytes_) {}

  // Row `y`; rows must be asked for in order. Null when libtiff fails.
  const uint8_t* Row(uint32_t y) {
    if (!whole_strips_) return TIFFReadScanline(tif_, buffer_.data(), y, 0) < 0 ? nullptr : buffer_.data();
    if (y % rows_per_strip_ == 0 &&
        TIFFReadEncodedStrip(tif_, TIFFComputeStrip(tif_, y, 0), buffer_.data(), tmsize_t(buffer_.size())) < 0) {
      return nullptr;
    }
    return buffer_.data() + uint64_t(y % rows_per_strip_) * row_bytes_;
  }

 private:
  static constexpr uint64_t kWholeStripBytes = 16ull << 20;

  TIFF* tif_;
  uint32_t rows_per_strip_;
  uint64_t row_bytes_;
  bool whole_strips_;
  std::vector<uint8_t> buffer_;
};

bool ReadBilevel(TIFF* tif, const Page& p, Image& out, const DecodeLimits& limits) {
  if (!out.Create(p.width, p.height, 1, limits)) return false;
  const RgbQuad black{0, 0, 0, 0}, white{255, 255, 255, 0};
  const bool min_is_white = p.photometric == PHOTOMETRIC_MINISWHITE;
  out.Palette() = {min_is_white ? white : black, min_is_white ? black : white};
  StripRows rows(tif, p);
  const size_t copy = std::min<size_t>(out.RowBytes(), (p.width + 7) / 8);
  for (uint32_t y = 0; y < p.height; ++y) {
    const uint8_t* row = rows.Row(y);
    if (!row) return y > 0;  // the rows above stand
    std::memcpy(out.Row(detail::StoredRow(out, y)), row, copy);
  }
  return true;
}

bool ReadRgb8(TIFF* tif, const Page& p, Image& out, const DecodeLimits& limits) {
  if (!out.Create(p.width, p.height, 24, limits)) return false;
  StripRows rows(tif, p);
  for (uint32_t y = 0; y < p.height; ++y) {
    const uint8_t* rgb = rows.Row(y);
    if (!rgb) return y > 0;  // the rows above stand
    uint8_t* bgr = out.Row(detail::StoredRow(out, y));
    for (uint32_t x = 0; x < p.width; ++x, rgb += 3, bgr += 3) {
      bgr[0] = rgb[2], bgr[1] = rgb[1], bgr[2] = rgb[0];
    }
  }
  return true;
}

// --- the page -------------------------------------------------------------------------

void ReadResolution(TIFF* tif, const Page& p, Image& out) {
  float x = 0, y = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER) return;
  const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
  auto to_dpi = [scale](float v) {
    const double dpi = v * scale;
    return dpi > 0 && dpi < 1e6 ? static_cast<int32_t>(dpi + 0.5) : 0;
  };
  const bool swap = PlacementFor(p.orientation).transpose;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x)) swap ? out.SetYDpi(to_dpi(x)) : out.SetXDpi(to_dpi(x));
  if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y)) swap ? out.SetXDpi(to_dpi(y)) : out.SetYDpi(to_dpi(y));
}

bool DecodePage(TIFF* tif, Image& out, const DecodeLimits& limits, std::string& why) {
  const std::optional<Page> page = ReadPage(tif, limits, why);
  if (!page) return false;
  bool ok = false;
  if (IsBilevel(*page)) {
    ok = ReadBilevel(tif, *page, out, limits);
  } else if (IsRgb8(*page)) {
    ok = ReadRgb8(tif, *page, out, limits);
  } else {
    ColourContext colour;
    if (!PrepareColour(tif, *page, colour, why)) return false;
    PageDecoder decoder(tif, *page, colour, *FindColourModel(page->photometric));
    ok = decoder.Decode(out, limits, why);
  }
  if (ok) ReadResolution(tif, *page, out);
  return ok;
}

}  // namespace

bool DecodeTiff(Bytes data, Image& out, const DecodeLimits& limits) {
  if (!StartsLikeTiff(data, out)) return false;
  detail::TiffMemoryFile file{data};
  detail::TiffErrorText error;
  // No single allocation beyond what the largest allowed picture needs at 16 bits
  // per sample and four samples; libtiff would otherwise trust strip sizes.
  const uint64_t max_alloc = std::max<uint64_t>(uint64_t(64) << 20, limits.max_pixels * 8);
  detail::TiffPtr tif = detail::OpenTiffMemory(file, "rm", error, max_alloc);
  if (!tif) return detail::Fail(out, kDecoder, error.text.empty() ? "cannot open" : error.text);
  std::string why;
  if (!DecodePage(tif.get(), out, limits, why)) {
    // Our own reason first; then libtiff's, then the picture's (allocation limits).
    std::string text = !why.empty() ? why : !error.text.empty() ? error.text : out.LastError();
    out.Destroy();
    return detail::Fail(out, kDecoder, text.empty() ? "cannot decode" : text);
  }
  // A strip or tile cut short or undecodable is an error to libtiff, but the rows
  // before it are good: the readers stop there and the picture stands, marked as
  // damaged, with the rest left black.
  if (!error.text.empty()) out.NoteDamage(error.text);
  return true;
}

}  // namespace picodex::kit

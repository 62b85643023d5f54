// Every layout of bits per plane and planes a PCX file can have, each with the palette
// its layout takes. The files are written here from the format's description (header,
// plane order, bit order, run-length code), and the expected picture is worked out
// from the same description; decoded pictures are compared after blending over white.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kit/codecs.h"
#include "platform/kit/image.h"
#include "tests/kit/kit_test_util.h"

namespace picodex::kit {
namespace {

using testing::SamePixels;

struct Rgb {
  uint8_t red, green, blue;
};
struct Rgba {
  uint8_t red, green, blue, alpha;
};

// Sixteen header palette colours, all different.
constexpr std::array<Rgb, 16> kHeaderColours = {{
    {0x10, 0xF0, 0x03}, {0x21, 0xE3, 0x0A}, {0x32, 0xD6, 0x11}, {0x43, 0xC9, 0x18},
    {0x54, 0xBC, 0x1F}, {0x65, 0xAF, 0x26}, {0x76, 0xA2, 0x2D}, {0x87, 0x95, 0x34},
    {0x98, 0x88, 0x3B}, {0xA9, 0x7B, 0x42}, {0xBA, 0x6E, 0x49}, {0xCB, 0x61, 0x50},
    {0xDC, 0x54, 0x57}, {0xED, 0x47, 0x5E}, {0xFE, 0x3A, 0x65}, {0x0F, 0x2D, 0x6C},
}};

Rgb TrailerColour(uint32_t i) { return {uint8_t(255 - i), uint8_t(i * 7), uint8_t(i ^ 0x5A)}; }

// The CGA colours a CGA file's header selects (background 1, the bright palette 0):
// blue, light green, light red, yellow.
constexpr uint8_t kCgaPaletteByte0 = 1 << 4, kCgaPaletteByte3 = 0x20;
constexpr std::array<Rgb, 4> kCgaColours = {{
    {0x00, 0x00, 0xAA}, {0x55, 0xFF, 0x55}, {0xFF, 0x55, 0x55}, {0xFF, 0xFF, 0x55}}};

enum class Colours { kBlackWhite, kHeader, kCga, kTrailer, kTrueColour, kTrueColourAlpha };

struct Layout {
  const char* name;
  uint8_t bits;
  uint8_t planes;
  Colours colours;
  // ImageMagick reads the layout the same way. It takes a monochrome picture's and a
  // CGA picture's colours from the header palette instead.
  bool tool_agrees;
};

const Layout kLayouts[] = {
    {"mono_1x1", 1, 1, Colours::kBlackWhite, false},  {"four_1x2", 1, 2, Colours::kHeader, true},
    {"eight_1x3", 1, 3, Colours::kHeader, true},       {"sixteen_1x4", 1, 4, Colours::kHeader, true},
    {"cga_2x1", 2, 1, Colours::kCga, false},           {"sixteen_4x1", 4, 1, Colours::kHeader, true},
    {"palette_8x1", 8, 1, Colours::kTrailer, true},    {"rgb_8x3", 8, 3, Colours::kTrueColour, true},
    {"rgba_8x4", 8, 4, Colours::kTrueColourAlpha, true},
};

// Palette entries a layout can index (true colour layouts use `colour` instead).
uint32_t IndexCount(const Layout& l) { return l.bits == 8 ? 256 : 1u << (l.bits * l.planes); }

// What a pixel is: an index for palette layouts, a colour (and alpha) for true colour.
struct Pixel {
  uint32_t index = 0;
  Rgba colour{};
};

// Run-length codes the whole scan data as one stream: runs go on over the end of a
// plane and of a line wherever the bytes there are equal, as some writers do.
// `crossed` tells whether a run spanned a plane boundary.
std::vector<uint8_t> RunLengthCode(const std::vector<uint8_t>& scan, size_t plane_bytes, bool& crossed) {
  std::vector<uint8_t> out;
  crossed = false;
  for (size_t i = 0; i < scan.size();) {
    size_t run = 1;
    while (i + run < scan.size() && run < 63 && scan[i + run] == scan[i]) ++run;
    if ((i / plane_bytes) != ((i + run - 1) / plane_bytes)) crossed = true;
    if (run > 1 || scan[i] >= 0xC0) out.push_back(uint8_t(0xC0 | run));
    out.push_back(scan[i]);
    i += run;
  }
  return out;
}

struct PcxFile {
  std::vector<uint8_t> bytes;
  bool run_crossed_planes = false;
};

// Writes a PCX file of `l` holding `pixel(x, y)`, y counted from the top.
template <typename PixelAt>
PcxFile WritePcx(const Layout& l, uint32_t w, uint32_t h, bool rle, PixelAt pixel) {
  const uint32_t needed = (w * l.bits + 7) / 8;
  const uint32_t bpl = needed | 1;  // odd on purpose: writers are told to pad to even, not all do
  std::vector<uint8_t> header(128, 0);
  header[0] = 0x0A, header[1] = 5, header[2] = rle ? 1 : 0, header[3] = l.bits;
  header[8] = uint8_t(w - 1), header[9] = uint8_t((w - 1) >> 8);
  header[10] = uint8_t(h - 1), header[11] = uint8_t((h - 1) >> 8);
  header[12] = 75, header[14] = 75;
  for (size_t i = 0; i < 16; ++i) {
    header[16 + 3 * i] = kHeaderColours[i].red;
    header[17 + 3 * i] = kHeaderColours[i].green;
    header[18 + 3 * i] = kHeaderColours[i].blue;
  }
  if (l.colours == Colours::kCga) header[16] = kCgaPaletteByte0, header[19] = kCgaPaletteByte3;
  header[65] = l.planes;
  header[66] = uint8_t(bpl), header[67] = uint8_t(bpl >> 8);

  std::vector<uint8_t> scan(size_t(bpl) * l.planes * h, 0);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t p = 0; p < l.planes; ++p) {
      uint8_t* line = scan.data() + (size_t(y) * l.planes + p) * bpl;
      for (uint32_t x = 0; x < w; ++x) {
        const Pixel px = pixel(x, y);
        if (l.bits == 8 && l.planes >= 3) {
          const uint8_t channel[4] = {px.colour.red, px.colour.green, px.colour.blue, px.colour.alpha};
          line[x] = channel[p];
        } else if (l.bits == 8) {
          line[x] = uint8_t(px.index);
        } else if (l.planes > 1) {  // bit p of the index, leftmost pixel in the high bit
          line[x / 8] |= uint8_t(((px.index >> p) & 1) << (7 - x % 8));
        } else {  // packed, leftmost pixel in the high bits
          const uint32_t per_byte = 8 / l.bits;
          line[x / per_byte] |= uint8_t(px.index << (8 - l.bits * (x % per_byte + 1)));
        }
      }
    }
  }
  PcxFile file;
  file.bytes = header;
  const std::vector<uint8_t> coded = rle ? RunLengthCode(scan, bpl, file.run_crossed_planes) : scan;
  file.bytes.insert(file.bytes.end(), coded.begin(), coded.end());
  if (l.colours == Colours::kTrailer) {
    file.bytes.push_back(0x0C);
    for (uint32_t i = 0; i < 256; ++i) {
      const Rgb c = TrailerColour(i);
      file.bytes.insert(file.bytes.end(), {c.red, c.green, c.blue});
    }
  }
  return file;
}

Rgba ExpectedColour(const Layout& l, const Pixel& px) {
  switch (l.colours) {
    case Colours::kBlackWhite:
      return px.index ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
    case Colours::kHeader: {
      const Rgb c = kHeaderColours[px.index];
      return {c.red, c.green, c.blue, 255};
    }
    case Colours::kCga: {
      const Rgb c = kCgaColours[px.index];
      return {c.red, c.green, c.blue, 255};
    }
    case Colours::kTrailer: {
      const Rgb c = TrailerColour(px.index);
      return {c.red, c.green, c.blue, 255};
    }
    case Colours::kTrueColour:
      return {px.colour.red, px.colour.green, px.colour.blue, 255};
    case Colours::kTrueColourAlpha:
      return px.colour;
  }
  return {};
}

// The expected picture, blended over white by hand; stored rows are bottom-up.
template <typename PixelAt>
Image ExpectedOverWhite(const Layout& l, uint32_t w, uint32_t h, PixelAt pixel) {
  Image image;
  EXPECT_TRUE(image.Create(w, h, 24));
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = image.Row(h - 1 - y);
    for (uint32_t x = 0; x < w; ++x) {
      const Rgba c = ExpectedColour(l, pixel(x, y));
      const uint8_t channel[3] = {c.blue, c.green, c.red};
      for (int k = 0; k < 3; ++k) row[3 * x + k] = uint8_t((channel[k] * c.alpha + 255 * (255 - c.alpha) + 127) / 255);
    }
  }
  return image;
}

Image DecodedOverWhite(const std::vector<uint8_t>& bytes) {
  Image image;
  EXPECT_TRUE(DecodePcx(bytes, image, {})) << image.LastError();
  image.SetBackground(RgbQuad{255, 255, 255, 0});
  image.AlphaStrip();
  return image;
}

class PcxLayout : public ::testing::TestWithParam<Layout> {};

// A picture whose neighbouring pixels differ, 13 pixels wide so that every layout has
// a part-filled last byte; written raw and run-length coded.
TEST_P(PcxLayout, DecodesEveryPixelWithItsPalette) {
  const Layout& l = GetParam();
  const uint32_t w = 13, h = 5, colours = IndexCount(l);
  auto pixel = [&](uint32_t x, uint32_t y) {
    Pixel p;
    p.index = (x * 5 + y * 3 + x * y) % colours;
    p.colour = Rgba{uint8_t(x * 19 + y), uint8_t(200 - y * 31), uint8_t(x * y * 7), uint8_t(x * 20 + y * 9)};
    return p;
  };
  const Image expected = ExpectedOverWhite(l, w, h, pixel);
  for (const bool rle : {false, true}) {
    SCOPED_TRACE(rle ? "run-length coded" : "raw");
    const std::vector<uint8_t> file = WritePcx(l, w, h, rle, pixel).bytes;
    const Image decoded = DecodedOverWhite(file);
    EXPECT_TRUE(SamePixels(decoded, expected));
    EXPECT_EQ(decoded.XDpi(), 75);
    // The hand-made reference, checked against an independent reader (whose blend
    // over white rounds differently).
    Image tool;
    if (rle && l.tool_agrees && testing::ToolAvailable(testing::kConvert)) {
      ASSERT_TRUE(testing::ToolReadsOverWhite(file, std::string("pcx_") + l.name, "pcx", tool));
      EXPECT_TRUE(SamePixels(tool, expected, false, 1)) << "ImageMagick";
    }
  }
}

// Horizontal stripes: the planes of a line often hold equal bytes, so runs go on from
// one plane into the next and from one line into the next.
TEST_P(PcxLayout, RunsCrossingPlanesAndLines) {
  const Layout& l = GetParam();
  const uint32_t w = 21, h = 9, colours = IndexCount(l);
  auto pixel = [&](uint32_t, uint32_t y) {
    Pixel p;
    p.index = (y / 2) % colours;
    const uint8_t v = uint8_t(y / 3 * 60);
    p.colour = Rgba{v, v, v, v};
    return p;
  };
  const PcxFile file = WritePcx(l, w, h, true, pixel);
  if (l.planes > 1) {
    EXPECT_TRUE(file.run_crossed_planes);
  }
  EXPECT_TRUE(SamePixels(DecodedOverWhite(file.bytes), ExpectedOverWhite(l, w, h, pixel)));
}

// Every proper prefix of a layout's file is refused (the 256-colour trailer aside,
// whose absence leaves the grey ramp).
TEST_P(PcxLayout, TruncatedScanDataIsRefused) {
  const Layout& l = GetParam();
  const PcxFile file =
      WritePcx(l, 13, 5, true, [&](uint32_t x, uint32_t y) { return Pixel{(x + y) % IndexCount(l), {}}; });
  const size_t scan_end = file.bytes.size() - (l.colours == Colours::kTrailer ? 769 : 0);
  for (size_t size = 0; size < scan_end; ++size) {
    Image image;
    ASSERT_FALSE(DecodePcx(Bytes(file.bytes.data(), size), image, {})) << size << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, PcxLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// The header's CGA bytes: background (any of the 16 colours) in the high nibble of the
// first palette byte; colour burst, palette and intensity in the top bits of the
// fourth. The rest of the header palette is noise the decoder must not use.
struct CgaCase {
  const char* name;
  uint8_t byte0, byte3;
  std::array<Rgb, 4> colours;
};

const CgaCase kCgaCases[] = {
    {"black_green_red_brown", 0x00, 0x00, {{{0, 0, 0}, {0, 0xAA, 0}, {0xAA, 0, 0}, {0xAA, 0x55, 0}}}},
    {"white_bright_palette0", 0xF0, 0x20, {{{0xFF, 0xFF, 0xFF}, {0x55, 0xFF, 0x55}, {0xFF, 0x55, 0x55}, {0xFF, 0xFF, 0x55}}}},
    {"blue_cyan_magenta_grey", 0x1F, 0x40, {{{0, 0, 0xAA}, {0, 0xAA, 0xAA}, {0xAA, 0, 0xAA}, {0xAA, 0xAA, 0xAA}}}},
    {"dark_grey_bright_palette1", 0x80, 0x7F, {{{0x55, 0x55, 0x55}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}}}},
    {"burst_off_cyan_red_grey", 0x40, 0x80, {{{0xAA, 0, 0}, {0, 0xAA, 0xAA}, {0xAA, 0, 0}, {0xAA, 0xAA, 0xAA}}}},
    {"burst_off_bright", 0xE0, 0xE0, {{{0xFF, 0xFF, 0x55}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0x55}, {0xFF, 0xFF, 0xFF}}}},
};

class PcxCgaPalette : public ::testing::TestWithParam<CgaCase> {};

TEST_P(PcxCgaPalette, ComesFromTheHeaderBytesTheCgaWay) {
  const CgaCase& c = GetParam();
  const Layout cga{"cga", 2, 1, Colours::kCga, false};
  std::vector<uint8_t> file = WritePcx(cga, 4, 1, false, [](uint32_t x, uint32_t) { return Pixel{x, {}}; }).bytes;
  file[16] = c.byte0;
  file[19] = c.byte3;
  Image decoded;
  ASSERT_TRUE(DecodePcx(file, decoded, {})) << decoded.LastError();
  for (uint32_t x = 0; x < 4; ++x) {
    const RgbQuad got = decoded.GetPixelColor(x, 0);
    const Rgb want = c.colours[x];
    EXPECT_TRUE(got.red == want.red && got.green == want.green && got.blue == want.blue)
        << "pixel value " << x << ": rgb(" << int(got.red) << "," << int(got.green) << "," << int(got.blue) << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(HeaderBytes, PcxCgaPalette, ::testing::ValuesIn(kCgaCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace picodex::kit

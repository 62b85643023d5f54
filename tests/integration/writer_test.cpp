// Writing host images through the real plug-in's eight writers, checked with the
// plug-in's readers and with independent tools (ImageMagick, libtiff's and
// OpenJPEG's programs) or by parsing the file by hand.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "picture_helpers.h"

namespace picodex::testing {
namespace {

// Runs shared checks over the writers listed in kWriters, then looks into the bytes of a BMP and a
// GIF. EveryWriter takes one table row as its parameter; its tests cover failures and their status
// texts, the saver's interfaces, a round trip through a reader and the recorded resolution. A row
// holds what its writer is expected to report and how much it may lose, so a writer whose status
// lines or losses change needs its row changed too. For the GIF, ParseGif splits the file, and the
// test then walks the code stream bit by bit.
constexpr int32_t kW = 40, kH = 30;

ComPtr<host::HostImage> GradientImage() { return MakeHostImage(kW, kH, Gradient); }

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// an int. The bytes 13 0B 00 00 give 2835. Callers check the size first.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

struct Writer {
  const char* ext;
  int32_t index;
  const char* factory_unit;
  // The line a status names when CreateSaver gets no place for the saver; the unit above it comes
  // from the same status.
  int32_t create_saver_line;
  const char* item_unit;
  // The line named for a null file name or a null image; write_line is the one named once writing
  // itself fails.
  int32_t null_line;
  int32_t write_line;
  bool configurable;
  int tolerance;       // round trip through a reader, default options
  bool holds_dpi;      // the format records a resolution
};

const Writer kWriters[] = {
    {"bmp", kBmpWriter, "BmpTargetFactory", 110, "BmpTargetItem", 79, 98, false, 0, true},
    {"gif", kGifWriter, "GifTargetFactory", 110, "GifTargetItem", 79, 108, false, 80, false},
    {"jp2", kJp2Writer, "JP2TargetFactory", 111, "JP2TargetItem", 115, 149, true, 60, false},
    {"jpg", kJpegWriter, "JpegTargetFactory", 110, "JpegTargetItem", 139, 176, true, 40, true},
    {"pcx", kPcxWriter, "PcxTargetFactory", 110, "PcxTargetItem", 79, 108, false, 0, true},
    {"png", kPngWriter, "PngTargetFactory", 117, "PngTargetItem", 114, 147, true, 0, true},
    {"tga", kTargaWriter, "TargaTargetFactory", 110, "TargaTargetItem", 79, 107, false, 0, false},
    {"tif", kTiffWriter, "TiffTargetFactory", 117, "TiffTargetItem", 128, 190, true, 0, true},
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.ext; }

class EveryWriter : public ::testing::TestWithParam<Writer> {
 protected:
  // Gives an empty pointer when the factory or the saver cannot be made, so callers assert the
  // result before using it.
  ComPtr<IImageSaver> NewSaver() {
    auto factory = Initialized<IImageSaverFactory>(GetParam().index, IID_IImageSaverFactory);
    ComPtr<IImageSaver> saver;
    if (factory) factory->CreateSaver(saver.Put(), nullptr);
    return saver;
  }
  // Builds the text expected from StatusText, code first: the BMP factory's refusal reads "5
  // BmpTargetFactory 110".
  std::string Unit(const char* unit, int32_t line, int code) {
    return std::to_string(code) + " " + unit + " " + std::to_string(line);
  }
  // GoogleTest makes a new fixture object for each test, so no two tests share this folder object.
  TempDir dir_;
};

TEST_P(EveryWriter, StatusPlaces) {
  const Writer& w = GetParam();
  auto factory = Initialized<IImageSaverFactory>(w.index, IID_IImageSaverFactory);
  ASSERT_TRUE(factory);
  IStatus* status = nullptr;
  EXPECT_FALSE(factory->CreateSaver(nullptr, &status));
  EXPECT_EQ(StatusText(status), Unit(w.factory_unit, w.create_saver_line, 5));
  if (status) status->Release();
  // The status is optional: without a place for it the call still has to fail in the ordinary way.
  EXPECT_FALSE(factory->CreateSaver(nullptr, nullptr));

  ComPtr<IImageSaver> saver = NewSaver();
  ASSERT_TRUE(saver);
  ComPtr<host::HostImage> image = GradientImage();
  const std::string target = dir_ / (std::string("x.") + w.ext);
  struct Case {
    const char* what;
    const char16_t* file;
    IImage* image;
    int code;
    int32_t line;
    int32_t system_error;  // the cause a host can name
  };
  // The cases below keep bare pointers into this string and the next, so both have to outlive the
  // loop.
  const std::u16string file = U16(target);
  const std::u16string in_missing_folder = U16(dir_ / "no-such-folder/x.out");
  ComPtr<host::HostImage> empty = host::HostImage::Create();  // no pixel buffer
  const Case cases[] = {
      {"null file name", nullptr, image.Get(), 5, w.null_line, 0},
      {"null image", file.c_str(), nullptr, 5, w.null_line, 0},
      {"folder that does not exist", in_missing_folder.c_str(), image.Get(), 11, w.write_line, ENOENT},
      {"host image without pixels", file.c_str(), empty.Get(), 11, w.write_line, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so that a save that sets no status cannot pass with the pointer left
    // from the case before.
    status = nullptr;
    EXPECT_FALSE(saver->Save(c.file, c.image, &status));
    EXPECT_EQ(StatusText(status), Unit(w.item_unit, c.line, c.code));
    if (status) {
      EXPECT_EQ(status->GetSystemError(), c.system_error);
      status->Release();
    }
    EXPECT_FALSE(saver->Save(c.file, c.image, nullptr));
  }
  // None of the failed saves may leave a file behind or create the missing folder.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
}

TEST_P(EveryWriter, ConfigurableFace) {
  const Writer& w = GetParam();
  ComPtr<IImageSaver> saver = NewSaver();
  ASSERT_TRUE(saver);
  IConfigurable* config = nullptr;
  const HRESULT hr = saver->QueryInterface(IID_IConfigurable, reinterpret_cast<void**>(&config));
  if (!w.configurable) {
    EXPECT_EQ(hr, E_NOINTERFACE);
    EXPECT_EQ(config, nullptr);
    return;
  }
  ASSERT_EQ(hr, S_OK);
  // Both faces count the one object: 2 references now, the last release frees it.
  EXPECT_EQ(config->AddRef(), 3u);
  EXPECT_EQ(config->Release(), 2u);
  // This gives back the reference QueryInterface took, so config is not used after it; the one
  // left belongs to saver.
  EXPECT_EQ(config->Release(), 1u);
  IObject* object = nullptr;
  EXPECT_EQ(saver->QueryInterface(IID_IObject, reinterpret_cast<void**>(&object)), S_OK);
  // Compared as plain addresses: asking for IObject has to give the very pointer of the saver
  // face.
  EXPECT_EQ(static_cast<void*>(object), static_cast<void*>(saver.Get()));
  object->Release();
}

TEST_P(EveryWriter, RoundTripsAndReplacesAnExistingFile) {
  const Writer& w = GetParam();
  const std::string path = dir_ / (std::string("round.") + w.ext);
  WriteBytes(path, std::vector<uint8_t>(5000, 0xEE));  // an older file in the way
  ComPtr<host::HostImage> image = GradientImage();
  IStatus* status = nullptr;
  ASSERT_TRUE(SaveThrough(w.index, image.Get(), path, &status)) << StatusText(status);
  const std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_FALSE(bytes.empty());
  // The old file is all 0xEE, so another first byte shows that its start was replaced.
  EXPECT_NE(bytes[0], 0xEE);
  // Any reader reads it back (the PNG reader here, whatever the format).
  ComPtr<host::HostImage> back = ReadThrough(kPngReader, path, &status);
  ASSERT_TRUE(back) << StatusText(status);
  // The size is settled first, so the channel comparison below runs on pictures of equal
  // dimensions.
  ASSERT_EQ(back->Width(), kW);
  ASSERT_EQ(back->Height(), kH);
  EXPECT_LE(MaxChannelDifference(*back.Get(), *image.Get()), w.tolerance);
}

// The resolution as ImageMagick reads it, in dots per inch.
std::pair<long, long> IdentifyDpi(const std::string& path) {
  std::istringstream in(RunCommand("/usr/bin/identify -units PixelsPerInch -format '%x %y' " + path));
  // Output that holds no numbers leaves zeros, which match neither expected resolution.
  double x = 0, y = 0;
  in >> x >> y;
  // Formats that count in metres do not give whole inches back: 2835 per metre is 72.009 dpi,
  // which rounds to 72.
  return {std::lround(x), std::lround(y)};
}

TEST_P(EveryWriter, RecordsTheHostResolutionOr72) {
  const Writer& w = GetParam();
  if (!w.holds_dpi) GTEST_SKIP() << w.ext << " records no resolution";
  PICODEX_REQUIRE_TOOL("/usr/bin/identify");
  ComPtr<host::HostImage> image = GradientImage();
  const std::string plain = dir_ / (std::string("plain.") + w.ext);
  ASSERT_FALSE(image->HasResolution());
  ASSERT_TRUE(SaveThrough(w.index, image.Get(), plain));
  EXPECT_EQ(IdentifyDpi(plain), std::make_pair(72L, 72L));

  // Two different values, so a writer that swaps the axes or uses one for both fails.
  image->SetResolution(300, 150);
  const std::string fine = dir_ / (std::string("fine.") + w.ext);
  ASSERT_TRUE(SaveThrough(w.index, image.Get(), fine));
  EXPECT_EQ(IdentifyDpi(fine), std::make_pair(300L, 150L));
}

INSTANTIATE_TEST_SUITE_P(Writers, EveryWriter, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.ext); });

// --- BMP ---------------------------------------------------------------------------

TEST(BmpWriter, KeepsTheFourthByteAsAlpha) {
  TempDir dir;
  // Fourth bytes 0 everywhere, as a host that does not use them leaves them.
  ComPtr<host::HostImage> image = GradientImage();
  ASSERT_TRUE(SaveThrough(kBmpWriter, image.Get(), dir / "a.bmp"));
  const std::vector<uint8_t> b = ReadBytes(dir / "a.bmp");
  // 54 bytes are the file header of 14 and the info header of 40; the fixed offsets read below all
  // lie inside them.
  ASSERT_GT(b.size(), 54u);
  ASSERT_EQ(b[0], 'B');
  ASSERT_EQ(b[1], 'M');
  const uint32_t offset = Le32(b, 10);
  // Read as signed, because a negative height marks rows stored from the top down.
  const int32_t height = static_cast<int32_t>(Le32(b, 22));
  EXPECT_EQ(static_cast<int32_t>(Le32(b, 18)), kW);
  EXPECT_EQ(std::abs(height), kH);
  EXPECT_EQ(Le16(b, 28), 32);
  EXPECT_EQ(Le32(b, 38), 2835u);  // 72 dpi in pixels per metre
  ASSERT_GE(b.size(), offset + size_t(kW) * kH * 4);
  for (int32_t row = 0; row < kH; ++row) {
    // Rows are stored bottom-up unless the height is negative.
    const int32_t y_from_top = height > 0 ? kH - 1 - row : row;
    for (int32_t x = 0; x < kW; ++x) {
      // Rows of 32-bit pixels are already a multiple of four bytes, so no padding comes between
      // them and a row takes 40 * 4 = 160 bytes.
      const uint32_t stored = Le32(b, offset + (size_t(row) * kW + x) * 4);
      // All four bytes are compared, so a writer that filled in 255 for alpha would fail on the
      // first pixel.
      ASSERT_EQ(stored, image->PixelAt(x, y_from_top)) << "pixel " << x << "," << y_from_top;
    }
  }
}

// --- GIF ---------------------------------------------------------------------------

struct GifParts {
  std::vector<uint8_t> palette;  // global or local colour table, 3 bytes per entry
  uint8_t min_code_size = 0;
  std::vector<uint8_t> data;  // the image's code stream, sub-blocks joined
};

// Each sub-block is a length byte and that many bytes; a length of 0 ends the chain and leaves at
// just behind it. 02 AA BB 01 CC 00 appends AA BB CC. Data that runs out before the 0 gives false.
// A null into only skips.
bool SkipSubBlocks(const std::vector<uint8_t>& b, size_t& at, std::vector<uint8_t>* into) {
  while (at < b.size()) {
    const size_t n = b[at++];
    if (n == 0) return true;
    if (at + n > b.size()) return false;
    if (into) into->insert(into->end(), b.begin() + long(at), b.begin() + long(at + n));
    at += n;
  }
  return false;
}

// Splits a GIF into its palette and first image's code stream (GIF89a, section 18ff).
bool ParseGif(const std::vector<uint8_t>& b, GifParts& out) {
  // 13 bytes are the signature of 6 and the screen descriptor of 7. Comparing four characters
  // accepts both GIF87a and GIF89a.
  if (b.size() < 13 || std::memcmp(b.data(), "GIF8", 4) != 0) return false;
  size_t at = 13;
  if (b[10] & 0x80) {
    // The low three bits give the table size as a power of two: 7 means 2 << 7 = 256 entries, or
    // 768 bytes.
    const size_t n = size_t(2) << (b[10] & 7);
    out.palette.assign(b.begin() + 13, b.begin() + long(13 + 3 * n));
    at += 3 * n;
  }
  while (at < b.size()) {
    const uint8_t kind = b[at++];
    // An extension: its label is passed over and its sub-blocks are dropped.
    if (kind == 0x21) {
      ++at;  // label
      if (!SkipSubBlocks(b, at, nullptr)) return false;
    } else if (kind == 0x2C) {
      // The image descriptor has nine bytes after its separator: four 16-bit values for place and
      // size, then these flags.
      const uint8_t packed = b[at + 8];
      at += 9;
      if (packed & 0x80) {
        const size_t n = size_t(2) << (packed & 7);
        // A local table takes the place of the global one, since it is the one this image's codes
        // refer to.
        out.palette.assign(b.begin() + long(at), b.begin() + long(at + 3 * n));
        at += 3 * n;
      }
      out.min_code_size = b[at++];
      return SkipSubBlocks(b, at, &out.data);
    } else {
      // Any other byte, the trailer included, means that no image was found.
      return false;
    }
  }
  return false;
}

TEST(GifWriter, FixedPaletteDitheringAndARunLengthStream) {
  PICODEX_REQUIRE_TOOL("/usr/bin/convert");
  TempDir dir;
  // A colour off the palette's grid, flat: only dithering makes it a pattern.
  ComPtr<host::HostImage> flat = MakeHostImage(16, 16, [](int32_t, int32_t) { return Bgrx(100, 150, 200); });
  ComPtr<host::HostImage> gradient = GradientImage();
  ASSERT_TRUE(SaveThrough(kGifWriter, flat.Get(), dir / "flat.gif"));
  ASSERT_TRUE(SaveThrough(kGifWriter, gradient.Get(), dir / "gradient.gif"));
  GifParts a, b;
  ASSERT_TRUE(ParseGif(ReadBytes(dir / "flat.gif"), a));
  ASSERT_TRUE(ParseGif(ReadBytes(dir / "gradient.gif"), b));
  EXPECT_EQ(a.palette.size(), 256u * 3);
  EXPECT_EQ(a.palette, b.palette);  // the same palette whatever the picture

  // Raw output has three bytes per pixel and no header, so the string's length gives the pixel
  // count.
  const std::string rgb = RunCommand("/usr/bin/convert " + (dir / "flat.gif") + " -depth 8 rgb:-");
  ASSERT_EQ(rgb.size(), 16u * 16 * 3);
  std::set<std::string> colours;
  long sum[3] = {0, 0, 0};
  for (size_t i = 0; i < rgb.size(); i += 3) {
    colours.insert(rgb.substr(i, 3));
    for (int c = 0; c < 3; ++c) sum[c] += uint8_t(rgb[i + c]);
  }
  EXPECT_GE(colours.size(), 2u) << "a flat colour between palette entries must be dithered";
  // Error diffusion keeps the average colour.
  EXPECT_NEAR(sum[0] / 256.0, 100, 6);
  EXPECT_NEAR(sum[1] / 256.0, 150, 6);
  EXPECT_NEAR(sum[2] / 256.0, 200, 6);

  // The run-length stream keeps codes at min_code_size + 1 bits throughout: a CLEAR
  // first and before the decoder's table would need a wider code, EOI last.
  for (const GifParts* g : {&a, &b}) {
    ASSERT_EQ(g->min_code_size, 8);
    // With 8-bit symbols, 256 and 257 are the control codes and 258 is the first free entry. A
    // decoder adds an entry for every code after the first, so after 254 codes the next free one
    // is 511, the last that fits 9 bits; one more code would widen the codes to 10.
    const uint32_t width = 9, clear = 256, eoi = 257, limit = 254;
    uint64_t bit = 0;
    const uint64_t total_bits = uint64_t(g->data.size()) * 8;
    auto next = [&] {
      uint32_t code = 0;
      // Codes are packed from the lowest bit up and may cross bytes: the bytes 00 01 start with
      // eight zero bits and then a one, which gives 256.
      for (uint32_t k = 0; k < width; ++k, ++bit) code |= uint32_t((g->data[bit / 8] >> (bit % 8)) & 1) << k;
      return code;
    };
    ASSERT_EQ(next(), clear);
    uint32_t since_clear = 0;
    bool ended = false;
    // Stops when fewer than 9 bits are left, so a stream without an end code leaves ended false
    // and does not read past the data.
    while (bit + width <= total_bits) {
      const uint32_t code = next();
      if (code == eoi) {
        ended = true;
        break;
      }
      if (code == clear) {
        since_clear = 0;
        continue;
      }
      // Counts the codes since the last clear; the 254th passes and the 255th fails.
      ASSERT_LT(++since_clear, limit + 1) << "the code table would have grown past 9 bits";
    }
    EXPECT_TRUE(ended);
    // Only the unused bits of the last byte may follow the end code, at most 7.
    EXPECT_LT(total_bits - bit, 8u) << "data after the end of the stream";
  }
}

}  // namespace
}  // namespace picodex::testing

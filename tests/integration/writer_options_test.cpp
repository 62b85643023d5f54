// The configurable writers with their persisted options: what each choice puts in
// the file, read back with the codec's own tool or ImageMagick.
#include <gtest/gtest.h>

#include <sstream>

#include "picture_helpers.h"

namespace picodex::testing {
namespace {

// Saves generated pictures through the TIFF, PNG, JPEG 2000 and JPEG writers and checks how a
// persisted option shows in the file. A test stores options with a WriterValues object, saves
// while that object lives, then compares a tool's report, the file size or the bytes themselves
// with what the option should give. The object deletes its values when it goes out of scope, so a
// save that is to show the defaults has to run before the first Set or outside that scope.
constexpr int32_t kW = 64, kH = 48;

ComPtr<host::HostImage> GradientImage() { return MakeHostImage(kW, kH, Gradient); }

// "Key: value" lines of a tool's report, the value of the first line naming `key`.
std::string ReportValue(const std::string& report, const std::string& key) {
  // A report without the key gives an empty string, which the comparisons then show as a mismatch.
  const size_t at = report.find(key + ":");
  if (at == std::string::npos) return {};
  size_t begin = at + key.size() + 1;
  while (begin < report.size() && report[begin] == ' ') ++begin;
  // On a last line without a newline, find gives npos and the count exceeds what is left, so
  // substr stops at the end of the report. "Bits/Sample: 8" gives "8".
  return report.substr(begin, report.find('\n', begin) - begin);
}

struct TiffCase {
  const char* name;
  // Stored as TIFFComprMode. The row with 9 lies past the highest scheme in the table, 5, and has
  // to give what 1 gives.
  uint32_t index;
  const char* scheme;  // as tiffinfo names it
  // The CCITT schemes code two-level pictures, so for them the gradient has to come out at 1 bit
  // per sample.
  const char* bits_per_sample;
};

const TiffCase kTiffCases[] = {
    {"None", 0, "None", "8"},
    {"Lzw", 1, "LZW", "8"},
    {"Jpeg", 2, "JPEG", "8"},
    {"Group3Fax", 3, "CCITT Group 3", "1"},
    {"Group4Fax", 4, "CCITT Group 4", "1"},
    {"CcittRle", 5, "CCITT RLE", "1"},
    {"OutOfRangeUsesTheDefault", 9, "LZW", "8"},
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of TiffCase;
// without it a failure would print the struct's raw bytes.
void PrintTo(const TiffCase& c, std::ostream* os) { *os << c.name; }

class TiffCompression : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffCompression, WritesTheChosenScheme) {
  PICODEX_REQUIRE_TOOL("/usr/bin/tiffinfo");
  const TiffCase& c = GetParam();
  WriterValues values;
  ASSERT_TRUE(values.Set(u"TIFFComprMode", c.index));
  TempDir dir;
  ComPtr<host::HostImage> image = GradientImage();
  IStatus* status = nullptr;
  ASSERT_TRUE(SaveThrough(kTiffWriter, image.Get(), dir / "c.tif", &status)) << StatusText(status);
  const std::string report = RunCommand("/usr/bin/tiffinfo " + (dir / "c.tif") + " 2>&1");
  EXPECT_EQ(ReportValue(report, "Compression Scheme"), c.scheme) << report;
  EXPECT_EQ(ReportValue(report, "Bits/Sample"), c.bits_per_sample) << report;
  // Every scheme decodes, in the plug-in and in libtiff.
  EXPECT_TRUE(ReadThrough(kBmpReader, dir / "c.tif"));
  int rc = 0;
  // With -D tiffinfo also reads the image data; without it only the directory is read, and a
  // broken strip would go unnoticed.
  RunCommand("/usr/bin/tiffinfo -D " + (dir / "c.tif") + " >/dev/null 2>&1", &rc);
  EXPECT_EQ(rc, 0);
}

// GoogleTest wants these names unique and made of letters, digits and underscores, which limits
// what a new row may be called.
INSTANTIATE_TEST_SUITE_P(Schemes, TiffCompression, ::testing::ValuesIn(kTiffCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TiffWriter, JpegQualityMattersOnlyForJpegCompression) {
  TempDir dir;
  ComPtr<host::HostImage> image = MakeHostImage(256, 256, [](int32_t x, int32_t y) {
    return Bgrx(uint8_t(x ^ y), uint8_t(x * y), uint8_t(x + 3 * y));  // busy, so quality shows
  });
  // The values are deleted when the lambda returns, so one call leaves nothing to the next and the
  // order in which an expectation evaluates its two calls does not matter.
  auto size_at = [&](uint32_t index, uint32_t quality, const std::string& name) {
    WriterValues values;
    values.Set(u"TIFFComprMode", index);
    values.Set(u"TiffJpegQuality", quality);
    // EXPECT and not ASSERT: a failed ASSERT returns void, which a lambda returning a size cannot
    // do.
    EXPECT_TRUE(SaveThrough(kTiffWriter, image.Get(), dir / name));
    return ReadBytes(dir / name).size();
  };
  EXPECT_LT(size_at(2, 30, "q30.tif"), size_at(2, 90, "q90.tif"));
  EXPECT_EQ(size_at(1, 30, "lzw30.tif"), size_at(1, 90, "lzw90.tif"));
}

TEST(PngWriter, TrueColourByDefaultPaletteOnRequest) {
  PICODEX_REQUIRE_TOOL("/usr/bin/identify");
  TempDir dir;
  ComPtr<host::HostImage> image = GradientImage();
  // The single quotes keep the shell from splitting the format at its space.
  const char* kFormat = "'%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]'";
  ASSERT_TRUE(SaveThrough(kPngWriter, image.Get(), dir / "rgb.png"));
  EXPECT_EQ(RunCommand("/usr/bin/identify -format " + std::string(kFormat) + " " + (dir / "rgb.png")),
            "2 8");  // truecolour, 8 bits per sample, no alpha
  ComPtr<host::HostImage> back = ReadThrough(kPngReader, dir / "rgb.png");
  ASSERT_TRUE(back);
  EXPECT_EQ(MaxChannelDifference(*back.Get(), *image.Get()), 0);

  WriterValues values;
  ASSERT_TRUE(values.Set(u"PngConvert256", 1));
  ASSERT_TRUE(SaveThrough(kPngWriter, image.Get(), dir / "pal.png"));
  EXPECT_EQ(RunCommand("/usr/bin/identify -format " + std::string(kFormat) + " " + (dir / "pal.png")),
            "3 8");  // palette, 8 bits per index
}

TEST(Jp2Writer, QualityHundredIsLossless) {
  PICODEX_REQUIRE_TOOL("/usr/bin/opj_decompress");
  TempDir dir;
  ComPtr<host::HostImage> image = GradientImage();
  WriterValues values;
  ASSERT_TRUE(values.Set(u"Jp2Quality", 100));
  ASSERT_TRUE(SaveThrough(kJp2Writer, image.Get(), dir / "lossless.jp2"));
  int rc = 0;
  RunCommand("/usr/bin/opj_decompress -i " + (dir / "lossless.jp2") + " -o " + (dir / "out.ppm") +
                 " >/dev/null 2>&1", &rc);
  ASSERT_EQ(rc, 0);
  // OpenJPEG's own decoder, then the PPM read by hand: every sample exact.
  const std::vector<uint8_t> ppm = ReadBytes(dir / "out.ppm");
  // The first 200 bytes are taken for the header, so the text parsing does not copy the whole
  // picture; min covers a shorter file.
  std::istringstream header(std::string(ppm.begin(), ppm.begin() + long(std::min<size_t>(ppm.size(), 200))));
  std::string magic, token;
  std::vector<int> numbers;  // width, height, maximum
  header >> magic;
  while (numbers.size() < 3 && header >> token) {
    if (token[0] == '#') {
      std::getline(header, token);  // a comment runs to the end of its line
      continue;
    }
    numbers.push_back(std::stoi(token));
  }
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(numbers, (std::vector<int>{kW, kH, 255}));
  // Reading the last token stops just behind it. For "P6\n64 48\n255\n" that is offset 12, so the
  // pixels start at 13.
  const size_t pixels_at = size_t(header.tellg()) + 1;  // one whitespace byte follows
  // Checked before the loop, which walks the samples with a bare pointer and no bounds test.
  ASSERT_EQ(ppm.size(), pixels_at + size_t(kW) * kH * 3);
  const uint8_t* rgb = ppm.data() + pixels_at;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x, rgb += 3) {
      ASSERT_EQ(Bgrx(rgb[0], rgb[1], rgb[2]), image->PixelAt(x, y)) << x << "," << y;
    }
  }
}

TEST(Jp2Writer, DefaultQualityAimsAtAFifthOfTheRawSize) {
  TempDir dir;
  ComPtr<host::HostImage> image = MakeHostImage(256, 256, [](int32_t x, int32_t y) {
    return Bgrx(uint8_t(x ^ y), uint8_t(x * y), uint8_t(x + 3 * y));
  });
  ASSERT_TRUE(SaveThrough(kJp2Writer, image.Get(), dir / "q20.jp2"));
  const double raw = 256.0 * 256 * 3;
  // With 196608 raw bytes, files from 29492 to 49152 bytes pass.
  EXPECT_NEAR(double(ReadBytes(dir / "q20.jp2").size()) / raw, 0.2, 0.05);
}

// The markers of a JPEG file up to the first scan.
bool HasMarker(const std::vector<uint8_t>& jpeg, uint8_t marker) {
  // Starts behind the two-byte start-of-image marker, which has no length field.
  for (size_t i = 2; i + 4 <= jpeg.size();) {
    if (jpeg[i] != 0xFF) return false;
    // Tested before the stop at the scan, so asking for 0xDA itself gives true.
    if (jpeg[i + 1] == marker) return true;
    if (jpeg[i + 1] == 0xDA) return false;  // start of scan
    // The big-endian length counts its own two bytes but not the marker: a length of 00 10 moves
    // on by 2 + 16 = 18.
    i += 2 + size_t(jpeg[i + 2] << 8 | jpeg[i + 3]);
  }
  return false;
}

TEST(JpegWriter, QualityAndProgressiveMode) {
  PICODEX_REQUIRE_TOOL("/usr/bin/identify");
  TempDir dir;
  ComPtr<host::HostImage> image = GradientImage();
  ASSERT_TRUE(SaveThrough(kJpegWriter, image.Get(), dir / "default.jpg"));
  // ImageMagick estimates %Q from the quantization tables, so this checks what was coded and not a
  // stored setting.
  EXPECT_EQ(RunCommand("/usr/bin/identify -format %Q " + (dir / "default.jpg")), "80");
  EXPECT_TRUE(HasMarker(ReadBytes(dir / "default.jpg"), 0xC0));  // baseline frame

  WriterValues values;
  ASSERT_TRUE(values.Set(u"JpegQuality", 356));  // taken as its low byte: 100
  ASSERT_TRUE(values.Set(u"JpegComprMode", 7));  // any non-zero value: progressive
  ASSERT_TRUE(SaveThrough(kJpegWriter, image.Get(), dir / "progressive.jpg"));
  EXPECT_EQ(RunCommand("/usr/bin/identify -format %Q " + (dir / "progressive.jpg")), "100");
  EXPECT_TRUE(HasMarker(ReadBytes(dir / "progressive.jpg"), 0xC2));  // progressive frame
}

TEST(ConfigurableSaver, ReloadsTheOptionsAtEverySave) {
  PICODEX_REQUIRE_TOOL("/usr/bin/identify");
  TempDir dir;
  auto factory = Initialized<IImageSaverFactory>(kJpegWriter, IID_IImageSaverFactory);
  ComPtr<IImageSaver> early;
  ASSERT_TRUE(factory->CreateSaver(early.Put(), nullptr));
  // Stored after the saver was made, as another saver's dialog would.
  WriterValues values;
  ASSERT_TRUE(values.Set(u"JpegQuality", 35));
  ComPtr<host::HostImage> image = GradientImage();
  ASSERT_TRUE(early->Save(U16(dir / "late.jpg").c_str(), image.Get(), nullptr));
  // A saver that read its options when it was created would give the default, 80, here.
  EXPECT_EQ(RunCommand("/usr/bin/identify -format %Q " + (dir / "late.jpg")), "35");
}

}  // namespace
}  // namespace picodex::testing

// Pictures straight into and out of 32-bit rows of the caller's: the pixels,
// resolution, damage note and file bytes must be those of the way through a kit
// picture.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kit/codecs.h"
#include "platform/kit/kit.h"
#include "platform/kit/pixel_rows.h"
#include "platform/last_error.h"
#include "tests/kit/kit_test_util.h"

namespace picodex::kit {
namespace {

using testing::ScopedThreadCount;

// Bytes past each row's pixels, so that a pitch other than 4 * width is used.
constexpr size_t kPadding = 12;
constexpr uint8_t kUntouched = 0xEE;

struct Rows {
  std::vector<uint8_t> bytes;
  BgrxRows rows;
  int asked = 0;
};

// Rows as a host would hand them: padded, every byte set to a value no decoder writes.
BgrxRows Allocate(Rows& r, uint32_t width, uint32_t height) {
  ++r.asked;
  const size_t pitch = size_t(width) * 4 + kPadding;
  r.bytes.assign(pitch * height, kUntouched);
  r.rows = {r.bytes.data(), width, height, pitch};
  return r.rows;
}

std::vector<uint8_t> Encoded(const Image& image) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(EncodeJpeg(image, bytes, error)) << error;
  return bytes;
}

Image Settings(uint8_t quality, bool progressive, int32_t dpi) {
  Image settings;
  settings.SetJpegQuality(quality);
  settings.SetQuality(quality);
  if (progressive) settings.SetCodecOption(kJpegCodecProgressive, Format::kJpeg);
  settings.SetXDpi(dpi);
  settings.SetYDpi(dpi);
  return settings;
}

TEST(JpegRows, DecodeGivesWhatLoadGives) {
  const std::string dir = testing::FreshTempDir("jpeg_rows_decode");
  // 37 x 29: rows that are not a whole number of strips or blocks.
  const Image colour = testing::MakeColourImage(37, 29, 5);
  Image fine = colour;
  fine.SetJpegQuality(95);  // full chroma
  Image progressive = colour;
  progressive.SetCodecOption(kJpegCodecProgressive, Format::kJpeg);
  progressive.SetXDpi(300);
  progressive.SetYDpi(300);
  Image grey = testing::MakeUniformImage(37, 29, 90, 90, 90);
  for (uint32_t y = 0; y < 29; ++y) std::memset(grey.Row(y), int(y * 8), 37 * 3);
  std::vector<uint8_t> cut = Encoded(colour);
  cut.resize(cut.size() * 2 / 3);
  // Rows enough for the pages to be made ready on a second thread while it decodes.
  const ScopedThreadCount threads("2");
  const Image large = testing::MakeColourImage(1100, 1000, 3);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool damaged;
  };
  std::vector<Case> cases = {
      {"colour", Encoded(colour), false},
      {"full chroma", Encoded(fine), false},
      {"progressive with resolution", Encoded(progressive), false},
      {"one grey component", Encoded(grey), false},
      {"cut short", cut, true},
      {"large", Encoded(large), false},
  };
  // CMYK as Adobe's writers store it (inverted), made by an independent tool.
  const std::string bmp = dir + "/source.bmp", cmyk = dir + "/cmyk.jpg";
  std::vector<uint8_t> bmp_bytes;
  std::string error;
  ASSERT_TRUE(EncodeBmp(colour, bmp_bytes, error));
  testing::WriteFileBytes(bmp, bmp_bytes);
  if (testing::ToolAvailable(testing::kConvert) &&
      testing::RunQuietly(std::string(testing::kConvert) + " " + bmp + " -colorspace CMYK " + cmyk)) {
    cases.push_back({"CMYK", testing::ReadFileBytes(cmyk), false});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/picture.jpg";
    testing::WriteFileBytes(path, c.bytes);
    Image loaded;
    ASSERT_TRUE(Load(loaded, testing::ToU16(path))) << loaded.LastError();
    ASSERT_EQ(loaded.Bpp(), 24u);

    Rows r;
    RowsLoad found;
    ASSERT_TRUE(LoadJpegIntoRows(
        testing::ToU16(path), [&](uint32_t w, uint32_t h) { return Allocate(r, w, h); }, found));
    EXPECT_EQ(r.asked, 1);
    ASSERT_EQ(r.rows.width, loaded.Width());
    ASSERT_EQ(r.rows.height, loaded.Height());
    std::vector<uint8_t> expected(size_t(loaded.Width()) * 4);
    for (uint32_t y = 0; y < loaded.Height(); ++y) {
      const uint8_t* row = r.rows.bits + y * r.rows.pitch;
      for (uint32_t x = 0; x < loaded.Width(); ++x) {
        std::memcpy(&expected[4 * x], loaded.Row(y) + 3 * x, 3);
        expected[4 * x + 3] = 0;
      }
      if (std::memcmp(row, expected.data(), expected.size()) != 0) {
        for (uint32_t x = 0; x < loaded.Width(); ++x) {
          ASSERT_EQ(std::memcmp(row + 4 * x, &expected[4 * x], 4), 0) << "pixel " << x << ", stored row " << y;
        }
      }
      for (size_t i = size_t(loaded.Width()) * 4; i < r.rows.pitch; ++i) {
        ASSERT_EQ(row[i], kUntouched) << "padding of stored row " << y;
      }
    }
    EXPECT_EQ(found.x_dpi, loaded.XDpi());
    EXPECT_EQ(found.y_dpi, loaded.YDpi());
    EXPECT_EQ(found.damage, loaded.Damage());
    EXPECT_EQ(!found.damage.empty(), c.damaged);
  }
}

// Whatever is not a JPEG the decoder completes is left to the usual load, which
// says what is wrong; rows the caller cannot give stop the decode.
TEST(JpegRows, DecodeLeavesEverythingElseToLoad) {
  const std::string dir = testing::FreshTempDir("jpeg_rows_refused");
  const Image colour = testing::MakeColourImage(20, 10);
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(EncodePng(colour, png, error));
  std::vector<uint8_t> header_only = Encoded(colour);
  for (size_t i = 2; i + 1 < header_only.size(); ++i) {
    if (header_only[i] == 0xFF && header_only[i + 1] == 0xDA) {  // start of scan
      header_only.resize(i + 2 + (size_t(header_only[i + 2]) << 8 | header_only[i + 3]));
      break;
    }
  }
  testing::WriteFileBytes(dir + "/png.jpg", png);
  testing::WriteFileBytes(dir + "/header_only.jpg", header_only);
  testing::WriteFileBytes(dir + "/good.jpg", Encoded(colour));
  struct Case {
    const char* name;
    std::string file;
    bool give_rows;
    bool asks_for_rows;
  };
  const Case cases[] = {
      {"PNG content", "/png.jpg", true, false},
      {"no scan data", "/header_only.jpg", true, true},
      {"missing file", "/absent.jpg", true, false},
      {"no rows given", "/good.jpg", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows r;
    RowsLoad found;
    EXPECT_FALSE(LoadJpegIntoRows(
        testing::ToU16(dir + c.file),
        [&](uint32_t w, uint32_t h) { return c.give_rows ? Allocate(r, w, h) : (++r.asked, BgrxRows{}); },
        found));
    EXPECT_EQ(r.asked > 0, c.asks_for_rows);
  }
}

// JPEG, JPEG 2000, BMP with the fourth bytes as alpha and PNG without them, straight
// from the rows.
TEST(SaveFromRows, WritesTheBytesOfTheKitPicture) {
  const std::string dir = testing::FreshTempDir("rows_encode");
  const uint32_t w = 45, h = 21;
  // Host-like rows: fourth bytes that are anything, and a pitch of 4 * w or longer.
  auto make_rows = [&](bool grey, size_t pitch) {
    std::vector<uint8_t> bytes(pitch * h);
    uint32_t state = 7;
    for (uint8_t& b : bytes) {
      state = state * 1103515245u + 12345u;
      b = static_cast<uint8_t>(state >> 23);
    }
    for (uint32_t y = 0; grey && y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* p = bytes.data() + y * pitch + 4 * x;
        p[1] = p[2] = p[0];
      }
    }
    return bytes;
  };
  struct Case {
    const char* name;
    Format format;
    FourthByte fourth_byte;
    bool grey;
    uint8_t quality;
    bool progressive;
    int32_t dpi;
    size_t padding;
  };
  const Case cases[] = {
      {"JPEG colour", Format::kJpeg, FourthByte::kIgnored, false, 80, false, 72, kPadding},
      {"JPEG full chroma, progressive", Format::kJpeg, FourthByte::kIgnored, false, 95, true, 300, 0},
      {"JPEG grey", Format::kJpeg, FourthByte::kIgnored, true, 80, false, 0, kPadding},
      {"JPEG of rows with alpha", Format::kJpeg, FourthByte::kAlpha, false, 80, false, 72, 0},
      {"JPEG 2000 lossless", Format::kJp2, FourthByte::kIgnored, false, 100, false, 72, kPadding},
      {"JPEG 2000 at a rate", Format::kJp2, FourthByte::kIgnored, false, 20, false, 72, 0},
      {"BMP", Format::kBmp, FourthByte::kAlpha, false, 0, false, 96, 0},
      {"BMP of padded rows", Format::kBmp, FourthByte::kAlpha, false, 0, false, 72, kPadding},
      {"PNG", Format::kPng, FourthByte::kIgnored, false, 0, false, 96, kPadding},
      {"PNG without a resolution", Format::kPng, FourthByte::kIgnored, false, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pixels = make_rows(c.grey, w * 4 + c.padding);
    const BgrxRows rows{pixels.data(), w, h, w * 4 + c.padding};

    Image picture = Settings(c.quality, c.progressive, c.dpi);
    ASSERT_TRUE(CreateFromArray(picture, rows.bits, w, h, 32, static_cast<uint32_t>(rows.pitch), false,
                                c.fourth_byte));
    ASSERT_TRUE(Save(picture, testing::ToU16(dir + "/kit"), c.format));

    Image settings = Settings(c.quality, c.progressive, c.dpi);
    ASSERT_TRUE(SavesFromRows(c.format, c.fourth_byte));
    ASSERT_TRUE(SaveFromRows(rows, settings, testing::ToU16(dir + "/rows"), c.format, c.fourth_byte))
        << settings.LastError();
    EXPECT_EQ(testing::ReadFileBytes(dir + "/rows"), testing::ReadFileBytes(dir + "/kit"));
    if (c.format == Format::kJp2) {
      // Both files went to the disk as they were coded; they hold what the encoder
      // gives when it keeps the whole file in memory.
      std::vector<uint8_t> in_memory;
      std::string error;
      ASSERT_TRUE(EncodeJp2(picture, in_memory, error)) << error;
      EXPECT_EQ(testing::ReadFileBytes(dir + "/kit"), in_memory);
    }
  }
  // A 24-bit BMP (no alpha), PNG with alpha and the other formats take the way
  // through a kit picture.
  EXPECT_FALSE(SavesFromRows(Format::kBmp, FourthByte::kIgnored));
  EXPECT_FALSE(SavesFromRows(Format::kJp2, FourthByte::kAlpha));
  EXPECT_FALSE(SavesFromRows(Format::kPng, FourthByte::kAlpha));
  EXPECT_FALSE(SavesFromRows(Format::kTiff, FourthByte::kIgnored));
}

// A JPEG 2000 file goes to the disk while it is coded. When the disk refuses the
// rest part-way (here: the process's file size limit), the save reports the cause,
// leaves the file it was to replace as it was, and leaves no part-written file.
TEST(SaveFromRows, JpegTwoThousandWriteFailingPartWayLeavesNoFile) {
  const std::string dir = testing::FreshTempDir("rows_jp2_write_failure");
  const uint32_t w = 64, h = 48;
  std::vector<uint8_t> pixels(size_t(w) * 4 * h);
  uint32_t state = 3;
  for (uint8_t& b : pixels) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 23);
  const BgrxRows rows{pixels.data(), w, h, size_t(w) * 4};
  const std::vector<uint8_t> old_content{'o', 'l', 'd'};
  testing::WriteFileBytes(dir + "/kept.jp2", old_content);
  for (const char* name : {"/kept.jp2", "/new.jp2"}) {
    SCOPED_TRACE(name);
    // In a child process: the size limit and its signal are the whole process's.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{1000, 1000};  // the header and a little of the code stream
      ::setrlimit(RLIMIT_FSIZE, &limit);
      Image settings;
      settings.SetQuality(100);
      const bool saved = SaveFromRows(rows, settings, testing::ToU16(dir + name), Format::kJp2,
                                      FourthByte::kIgnored);
      const bool told = settings.LastError().find(std::strerror(EFBIG)) != std::string::npos;
      ::_exit(saved ? 1 : !told ? 2 : LastSystemError() != EFBIG ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved, 2: cause not told, 3: last error not EFBIG";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"kept.jp2"});
    EXPECT_EQ(testing::ReadFileBytes(dir + "/kept.jp2"), old_content);
  }
}

// Tiles taken from the rows: every tile, the ragged ones at the right and bottom
// edges too, holds the samples it holds when taken from the kit picture.
TEST(SaveFromRows, JpegTwoThousandTilesComeFromTheirPlaceInTheRows) {
  const uint32_t w = 45, h = 37;
  Image picture = testing::MakeColourImage(w, h, 3);
  std::vector<uint8_t> pixels(size_t(w * 4 + kPadding) * h, 0xAB);
  const BgrxRows rows{pixels.data(), w, h, w * 4 + kPadding};
  for (uint32_t y = 0; y < h; ++y) ExpandBgrRow(picture.Row(y), pixels.data() + y * rows.pitch, w);
  picture.SetQuality(100);
  std::vector<uint8_t> from_picture, from_rows;
  std::string error;
  ASSERT_TRUE(EncodeJp2Tiled(picture, from_picture, error, 0, 32)) << error;
  ASSERT_TRUE(EncodeJp2FromRows(rows, picture, from_rows, error, 0, 32)) << error;
  EXPECT_EQ(from_rows, from_picture);
}

// A PNG goes into its file as it is coded. A write that fails half-way (here: past
// the file size limit) reports the system's reason and leaves the old file whole
// and no temporary file beside it.
TEST(SaveFromRows, PngWriteFailingHalfWayKeepsTheOldFile) {
  const std::string dir = testing::FreshTempDir("rows_png_full");
  const std::string target = dir + "/out.png";
  const std::vector<uint8_t> old_file(1000, 0x5A);
  testing::WriteFileBytes(target, old_file);
  const uint32_t w = 300, h = 300;
  std::vector<uint8_t> pixels(size_t(w) * 4 * h);
  uint32_t state = 3;
  for (uint8_t& b : pixels) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 23);
  const BgrxRows rows{pixels.data(), w, h, size_t(w) * 4};

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const sighandler_t saved_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 64 * 1024;  // the file is some 270 KB of noise
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  Image settings = Settings(0, false, 72);
  const bool written = SaveFromRows(rows, settings, testing::ToU16(target), Format::kPng, FourthByte::kIgnored);
  const int cause = LastSystemError();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);

  EXPECT_FALSE(written);
  EXPECT_EQ(cause, EFBIG);
  EXPECT_EQ(settings.LastError(), std::string("Save: cannot write file: ") + std::strerror(EFBIG));
  EXPECT_EQ(testing::ReadFileBytes(target), old_file);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

  // Without the limit the same save goes through.
  ASSERT_TRUE(SaveFromRows(rows, settings, testing::ToU16(target), Format::kPng, FourthByte::kIgnored))
      << settings.LastError();
  Image back;
  ASSERT_TRUE(Load(back, testing::ToU16(target)));
  EXPECT_EQ(back.Width(), w);
}

}  // namespace
}  // namespace picodex::kit

// The true-colour PNG writer against libpng: the same bytes for the same picture,
// with the vector filters and with the portable loops, and files that the kit's
// decoder and ImageMagick read back exactly. Written from a host's 32-bit rows, the
// file is the one written of the kit picture made of them, on any number of threads.
#include "platform/kit/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/kit/codecs.h"
#include "platform/kit/pixel_rows.h"
#include "tests/kit/kit_test_util.h"

namespace picodex::kit {
namespace {

constexpr const char* kConvert = "/usr/bin/convert";

uint8_t Hash(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return static_cast<uint8_t>(h >> 24);
}

enum class Pattern { kFlat, kNoise, kBands };

// Bands of four rows, each made for one filter to win: near-zero values (None),
// a horizontal ramp on random row offsets (Sub), random columns rising by one per
// row (Up), x - y (Average: Sub and Up miss by one, Average and Paeth tie at zero),
// vertical stripes beside horizontal ones (Paeth alone is exact on both), then noise.
uint8_t BandSample(uint32_t x, uint32_t y, uint32_t channel, uint32_t width) {
  switch ((y / 4) % 6) {
    case 0: return Hash(x, y, channel) % 3;
    case 1: return static_cast<uint8_t>(x + Hash(0, y, channel));
    case 2: return static_cast<uint8_t>(Hash(x, 1, channel) + y);
    case 3: return static_cast<uint8_t>(128 + x % 64 - y % 64);
    case 4: return x < width / 2 ? Hash(x, 7, channel) : Hash(9, y, channel);
    default: return Hash(x, y, channel + 3);
  }
}

Image MakePicture(uint32_t width, uint32_t height, Pattern pattern, int32_t dpi) {
  Image image;
  EXPECT_TRUE(image.Create(width, height, 24));
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* bgr = image.Row(height - 1 - y);  // top-down y
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t channel = 0; channel < 3; ++channel) {
        uint8_t v = 77;
        if (pattern == Pattern::kNoise) v = Hash(x, y, channel);
        if (pattern == Pattern::kBands) v = BandSample(x, y, channel, width);
        bgr[3 * x + channel] = v;
      }
    }
  }
  image.SetXDpi(dpi);
  image.SetYDpi(dpi);
  return image;
}

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

std::vector<Chunk> Chunks(const std::vector<uint8_t>& file) {
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= file.size();) {
    const size_t size = size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
    if (at + 12 + size > file.size()) break;
    chunks.push_back({std::string(file.begin() + at + 4, file.begin() + at + 8),
                      std::vector<uint8_t>(file.begin() + at + 8, file.begin() + at + 8 + size)});
    at += 12 + size;
  }
  return chunks;
}

// The filter type byte of each row, from the inflated image data.
std::vector<uint8_t> RowFilters(const std::vector<Chunk>& chunks, uint32_t width, uint32_t height) {
  std::vector<uint8_t> compressed;
  for (const Chunk& c : chunks) {
    if (c.type == "IDAT") compressed.insert(compressed.end(), c.data.begin(), c.data.end());
  }
  const size_t row = size_t(width) * 3 + 1;
  std::vector<uint8_t> raw(row * height);
  uLongf raw_size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &raw_size, compressed.data(), compressed.size()), Z_OK);
  EXPECT_EQ(raw_size, raw.size());
  std::vector<uint8_t> filters;
  for (uint32_t y = 0; y < height; ++y) filters.push_back(raw[row * y]);
  return filters;
}

std::vector<uint8_t> Encode(const Image& image, bool through_libpng) {
  std::vector<uint8_t> file;
  std::string error;
  const bool ok = through_libpng ? EncodePngThroughLibpng(image, file, error) : EncodeTrueColourPng(image, file, error);
  EXPECT_TRUE(ok) << error;
  return file;
}

// Raw RGB rows, top down, as ImageMagick reads the file.
void ExpectToolReadsBack(const std::vector<uint8_t>& file, const Image& image, const std::string& name) {
  const std::string dir = testing::FreshTempDir("png_writer_" + name);
  testing::WriteFileBytes(dir + "/x.png", file);
  ASSERT_TRUE(testing::RunQuietly(std::string(kConvert) + " " + dir + "/x.png -depth 8 rgb:" + dir + "/x.rgb"));
  const std::vector<uint8_t> rgb = testing::ReadFileBytes(dir + "/x.rgb");
  ASSERT_EQ(rgb.size(), size_t(image.Width()) * image.Height() * 3);
  for (uint32_t y = 0; y < image.Height(); ++y) {
    const uint8_t* bgr = image.Row(image.Height() - 1 - y);
    for (uint32_t i = 0; i < image.Width() * 3; i += 3) {
      const uint8_t* got = &rgb[(size_t(y) * image.Width() * 3) + i];
      ASSERT_TRUE(got[0] == bgr[i + 2] && got[1] == bgr[i + 1] && got[2] == bgr[i]) << "pixel " << i / 3 << ", row " << y;
    }
  }
}

struct Case {
  const char* name;
  uint32_t width, height;
  Pattern pattern;
  int32_t dpi;  // 0: no resolution, so no pHYs
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Widths around the 32-byte vector step (a pixel is 3 bytes), the one-row and
// one-column pictures libpng filters with fewer types, and pictures big enough for
// several IDAT chunks and the full deflate window.
const Case kCases[] = {
    {"w1", 1, 37, Pattern::kBands, 0},         {"w2", 2, 37, Pattern::kBands, 96},
    {"w15", 15, 37, Pattern::kBands, 0},       {"w16", 16, 37, Pattern::kBands, 300},
    {"w17", 17, 37, Pattern::kBands, 0},       {"w33", 33, 37, Pattern::kBands, 72},
    {"w100", 100, 37, Pattern::kBands, 0},     {"one_pixel", 1, 1, Pattern::kNoise, 0},
    {"one_row", 100, 1, Pattern::kBands, 96},  {"flat", 16, 16, Pattern::kFlat, 0},
    {"noise", 100, 100, Pattern::kNoise, 150}, {"large", 641, 123, Pattern::kBands, 0},
};

class PngWriterTest : public ::testing::TestWithParam<std::tuple<Case, bool>> {
 protected:
  void TearDown() override { png_filters::UseVectorFiltersForTesting(true); }
};

TEST_P(PngWriterTest, WritesLibpngsBytesAndReadsBackExactly) {
  const auto& [c, vectors] = GetParam();
  png_filters::UseVectorFiltersForTesting(vectors);
  const Image image = MakePicture(c.width, c.height, c.pattern, c.dpi);
  const std::vector<uint8_t> ours = Encode(image, false);
  ASSERT_EQ(ours, Encode(image, true));

  Image decoded;
  ASSERT_TRUE(DecodePng(ours, decoded, {}));
  EXPECT_TRUE(testing::SamePixels(decoded, image));
  EXPECT_EQ(decoded.XDpi(), c.dpi);
  if (!vectors) return;  // the same bytes as above: one tool run per picture
  if (!testing::ToolAvailable(kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  ExpectToolReadsBack(ours, image, c.name);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngWriterTest, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_vector" : "_portable");
                         });

// The comparison above only proves something if the pictures make every filter
// win somewhere and the stream spans several chunks.
TEST(PngWriterCoverage, BandsUseEveryFilterAndNoiseSpansSeveralChunks) {
  const Image bands = MakePicture(100, 37, Pattern::kBands, 0);
  const std::vector<uint8_t> filters = RowFilters(Chunks(Encode(bands, false)), 100, 37);
  EXPECT_EQ(std::set<uint8_t>(filters.begin(), filters.end()), (std::set<uint8_t>{0, 1, 2, 3, 4}));

  const std::vector<Chunk> chunks = Chunks(Encode(MakePicture(100, 100, Pattern::kNoise, 0), false));
  std::vector<size_t> idat_sizes;
  for (const Chunk& c : chunks) {
    if (c.type == "IDAT") idat_sizes.push_back(c.data.size());
  }
  ASSERT_GE(idat_sizes.size(), 3u);
  for (size_t i = 0; i + 1 < idat_sizes.size(); ++i) EXPECT_EQ(idat_sizes[i], 8192u);
}

// The filter sums and rows of the vector code equal the portable loops', row by
// row, for every length up to three vector steps past the row margin.
TEST(PngWriterFilters, VectorAndPortableAgreeOnEveryLength) {
  using namespace png_filters;
  for (size_t bytes = 3; bytes <= 3 * 40; bytes += 3) {
    std::vector<uint8_t> buffer(2 * (kRowMargin + bytes), 0);
    uint8_t* row = buffer.data() + kRowMargin;
    uint8_t* above = row + bytes + kRowMargin;
    for (size_t i = 0; i < bytes; ++i) {
      row[i] = Hash(uint32_t(i), uint32_t(bytes), 1);
      above[i] = i % 7 == 0 ? row[i] : Hash(uint32_t(i), uint32_t(bytes), 2);
    }
    uint64_t sums[2][kFilterCount];
    std::vector<uint8_t> out[2][kFilterCount];
    for (int v = 0; v < 2; ++v) {
      UseVectorFiltersForTesting(v == 1);
      FilterSums(row, above, bytes, sums[v]);
      for (int t = 0; t < kFilterCount; ++t) {
        out[v][t].resize(bytes);
        FilterRow(static_cast<FilterType>(t), row, above, bytes, out[v][t].data());
      }
    }
    UseVectorFiltersForTesting(true);
    for (int t = 0; t < kFilterCount; ++t) {
      EXPECT_EQ(sums[0][t], sums[1][t]) << "filter " << t << ", " << bytes << " bytes";
      EXPECT_EQ(out[0][t], out[1][t]) << "filter " << t << ", " << bytes << " bytes";
    }
  }
}

// A host's rows of `image`: 32-bit words with fourth bytes that are anything, and
// padding after each row.
struct HostRows {
  std::vector<uint8_t> bytes;
  BgrxRows rows;
};
HostRows RowsOf(const Image& image) {
  constexpr size_t kPadding = 20;
  HostRows host;
  const uint32_t w = image.Width(), h = image.Height();
  const size_t pitch = size_t(w) * 4 + kPadding;
  host.bytes.assign(pitch * h, 0xEE);
  for (uint32_t r = 0; r < h; ++r) {
    uint8_t* row = host.bytes.data() + r * pitch;
    ExpandBgrRow(image.Row(r), row, w);
    for (uint32_t x = 0; x < w; ++x) row[4 * x + 3] = Hash(x, r, 11);
  }
  host.rows = {host.bytes.data(), w, h, pitch};
  return host;
}

struct Pieces {
  std::vector<std::vector<uint8_t>> pieces;
  size_t refuse_at = SIZE_MAX;  // the piece the sink refuses
  ByteSink Sink() {
    return [this](std::span<const uint8_t> bytes) {
      if (pieces.size() == refuse_at) return false;
      pieces.emplace_back(bytes.begin(), bytes.end());
      return true;
    };
  }
  std::vector<uint8_t> Joined() const {
    std::vector<uint8_t> all;
    for (const auto& p : pieces) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
};

// A picture of one deflate segment (1 MB of filtered rows) is libpng's file; a
// larger one is coded in segments side by side, which gives other bytes for the same
// pixels. Either way the bytes are the same from the rows as from the kit picture,
// whatever the fourth bytes and the number of threads.
TEST(PngWriterFromRows, WritesTheFileOfTheKitPictureOnAnyNumberOfThreads) {
  struct RowsCase {
    const char* name;
    uint32_t width, height;
    int32_t dpi;
    bool one_segment;
  };
  // The narrow ones take fewer filters; "large" spans several IDAT chunks; the last
  // ones are three segments (291 rows each) and two of a row each.
  const RowsCase cases[] = {{"one column", 1, 37, 0, true},
                            {"w17", 17, 37, 300, true},
                            {"one row", 100, 1, 96, true},
                            {"large", 641, 123, 72, true},
                            {"three_segments", 1200, 600, 72, false},
                            {"two_segments_of_a_row", 350000, 2, 0, false}};
  for (const RowsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = MakePicture(c.width, c.height, Pattern::kBands, c.dpi);
    const HostRows host = RowsOf(image);
    const std::vector<uint8_t> libpng = Encode(image, true);
    std::vector<uint8_t> expected = libpng;
    if (!c.one_segment) {
      testing::ScopedThreadCount one_thread("1");
      expected = Encode(image, false);
      EXPECT_NE(expected, libpng);
      // Segments cost a few bytes each, nothing more.
      EXPECT_LT(expected.size(), libpng.size() + libpng.size() / 1000 + 64);
      Image decoded;
      ASSERT_TRUE(DecodePng(expected, decoded, {}));
      EXPECT_TRUE(testing::SamePixels(decoded, image));
      EXPECT_EQ(decoded.XDpi(), c.dpi);
      // (ImageMagick's policy here refuses pictures wider than 16K pixels.)
      if (testing::ToolAvailable(kConvert) && c.width <= 16384) ExpectToolReadsBack(expected, image, c.name);
    }
    // The portable loops only where they are quick.
    for (const bool vectors : {true, false}) {
      if (!vectors && !c.one_segment) continue;
      png_filters::UseVectorFiltersForTesting(vectors);
      for (const char* threads : {"1", "2", "3"}) {
        SCOPED_TRACE(std::string(threads) + " threads" + (vectors ? "" : ", portable loops"));
        testing::ScopedThreadCount thread_count(threads);
        Pieces out;
        std::string error;
        ASSERT_TRUE(EncodeTrueColourPngFromRows(host.rows, image, out.Sink(), error)) << error;
        EXPECT_EQ(out.Joined(), expected);
        if (c.one_segment || threads[0] == '3') {
          EXPECT_EQ(Encode(image, false), expected);
        }
      }
    }
    png_filters::UseVectorFiltersForTesting(true);
  }
}

// The file goes to the sink in pieces as it is made, not held whole; a sink that
// refuses a piece ends the encode.
TEST(PngWriterFromRows, HandsTheFileOverInPiecesAndStopsWhenRefused) {
  const Image image = MakePicture(400, 400, Pattern::kNoise, 0);  // about 480 KB of file
  const HostRows host = RowsOf(image);
  std::string error;
  Pieces out;
  ASSERT_TRUE(EncodeTrueColourPngFromRows(host.rows, image, out.Sink(), error)) << error;
  EXPECT_EQ(out.Joined(), Encode(image, false));
  ASSERT_GE(out.pieces.size(), 2u);
  for (const auto& piece : out.pieces) EXPECT_LE(piece.size(), 300u * 1024);

  Pieces refusing;
  refusing.refuse_at = 1;
  EXPECT_FALSE(EncodeTrueColourPngFromRows(host.rows, image, refusing.Sink(), error));
  EXPECT_EQ(refusing.pieces.size(), 1u);
  EXPECT_NE(error.find("EncodePng"), std::string::npos) << error;

  const BgrxRows short_pitch{host.rows.bits, host.rows.width, host.rows.height, host.rows.width * 3};
  EXPECT_FALSE(EncodeTrueColourPngFromRows(short_pitch, image, out.Sink(), error));
}

}  // namespace
}  // namespace picodex::kit

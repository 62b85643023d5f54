// Truncated and corrupted files of every library-backed format: each decode ends
// with a clean error or a valid picture, never a crash, hang or leak (the sanitizer
// build runs these).
#include <gtest/gtest.h>

#include <functional>

#include "platform/kit/codecs.h"
#include "tests/kit_libs/test_images.h"
#include "tests/kit_libs/tiff_test_files.h"

namespace picodex::kit::test {
namespace {

using DecodeFn = bool (*)(Bytes, Image&, const DecodeLimits&);

// Bitwise CRC-32 as PNG chunks use it. The value is inverted on entry and on exit, so a returned
// CRC can be passed back in as crc to continue over more bytes, and empty input returns crc
// unchanged.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Appends one chunk in the layout PNG and MNG share: big-endian length, four type letters, data,
// big-endian CRC. 28 data bytes give the length bytes 00 00 00 1C.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(data.size() >> shift));
  // Taken after the length is written, because the CRC covers the type and the data but not the
  // length.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uint32_t crc = Crc32(out.data() + start, out.size() - start);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(crc >> shift));
}

// A single-frame MNG: signature, MHDR, the chunks of a PNG (its IHDR..IEND), MEND.
std::vector<uint8_t> MakeMng(const Image& image) {
  const std::vector<uint8_t> png = Encode(image, EncodePng);
  std::vector<uint8_t> mng = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // MHDR holds seven 32-bit fields. Those left at zero, such as the frame count and play time,
  // count as unspecified.
  std::vector<uint8_t> mhdr(28, 0);
  for (int i = 0; i < 4; ++i) {
    mhdr[i] = uint8_t(image.Width() >> (24 - 8 * i));
    mhdr[4 + i] = uint8_t(image.Height() >> (24 - 8 * i));
  }
  mhdr[11] = 1;  // ticks per second
  mhdr[27] = 1;  // simplicity profile: valid, no advanced features
  PutChunk(mng, "MHDR", mhdr);
  // The first 8 bytes are the PNG signature, which must not appear inside an MNG. The remaining
  // chunks already carry their own lengths and CRCs.
  mng.insert(mng.end(), png.begin() + 8, png.end());
  PutChunk(mng, "MEND", {});
  return mng;
}

// A TIFF in one of the layouts beyond 8-bit RGB, 48 x 40 like the other files.
std::vector<uint8_t> MakeDeepTiff(const TiffLayout& layout, uint16_t compression, uint16_t predictor) {
  TiffWriteOptions options;
  options.width = 48, options.height = 40;
  options.compression = compression, options.predictor = predictor;
  return MakeTiff(layout, options, TestDir());
}

// The make function builds the file when a test asks for it, so no encoder runs while the static
// table is being initialised.
struct FormatCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  DecodeFn decode;
};

// Takes the picture by value and returns it, so a table entry can set the quality within a single
// expression.
Image Quality(Image image, uint8_t q) {
  image.SetQuality(q);
  image.SetJpegQuality(q);
  return image;
}

// Each file must decode to 48 x 40, which IntactFileDecodes checks. The names become test names,
// so they must be unique and hold only letters, digits and underscores.
const FormatCase kFormats[] = {
    {"jpeg", [] { return Encode(MakePhoto(48, 40), EncodeJpeg); }, DecodeJpeg},
    {"jpeg_progressive", [] {
       Image i = MakePhoto(48, 40);
       i.SetCodecOption(kJpegCodecProgressive, Format::kJpeg);
       return Encode(i, EncodeJpeg);
     }, DecodeJpeg},
    {"png", [] { return Encode(MakePhoto(48, 40), EncodePng); }, DecodePng},
    {"png_palette", [] { return Encode(MakePalette(48, 40, 4), EncodePng); }, DecodePng},
    {"tiff_lzw", [] { return Encode(MakePhoto(48, 40), EncodeTiff); }, DecodeTiff},
    {"tiff_jpeg", [] {
       Image i = MakePhoto(48, 40);
       i.SetCodecOption(7, Format::kTiff);
       return Encode(i, EncodeTiff);
     }, DecodeTiff},
    {"tiff_g4", [] {
       Image i = MakeGrey(48, 40, 1);
       i.SetCodecOption(4, Format::kTiff);
       return Encode(i, EncodeTiff);
     }, DecodeTiff},
    {"tiff_rgba16_planar_tiles_deflate", [] {
       return MakeDeepTiff({"rgba16", PHOTOMETRIC_RGB, 16, SampleKind::kUnsigned, 4, EXTRASAMPLE_ASSOCALPHA,
                            PLANARCONFIG_SEPARATE, true},
                           COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL);
     }, DecodeTiff},
    {"tiff_cielab16_lzw", [] {
       return MakeDeepTiff({"lab16", PHOTOMETRIC_CIELAB, 16, SampleKind::kUnsigned, 3}, COMPRESSION_LZW,
                           PREDICTOR_NONE);
     }, DecodeTiff},
    {"tiff_grey12_tiles", [] {
       return MakeDeepTiff({"grey12", PHOTOMETRIC_MINISBLACK, 12, SampleKind::kUnsigned, 1, EXTRASAMPLE_UNSPECIFIED,
                            PLANARCONFIG_CONTIG, true},
                           COMPRESSION_NONE, PREDICTOR_NONE);
     }, DecodeTiff},
    {"tiff_float_zstd", [] {
       return MakeDeepTiff({"float", PHOTOMETRIC_MINISBLACK, 32, SampleKind::kFloat, 1}, COMPRESSION_ZSTD,
                           PREDICTOR_FLOATINGPOINT);
     }, DecodeTiff},
    {"gif", [] { return Encode(MakePalette(48, 40, 8), EncodeGif); }, DecodeGif},
    {"jp2", [] { return Encode(Quality(MakePhoto(48, 40), 30), EncodeJp2); }, DecodeJpeg2000},
    {"jp2_lossless", [] { return Encode(Quality(MakePhoto(48, 40), 100), EncodeJp2); }, DecodeJpeg2000},
    {"mng", [] { return MakeMng(MakePhoto(48, 40)); }, DecodeMng},
};

class Malformed : public testing::TestWithParam<FormatCase> {};

// Accepts either outcome but ties it to a condition: success needs a valid picture with a nonzero
// area, failure needs an error message.
void ExpectCleanResult(DecodeFn decode, const std::vector<uint8_t>& bytes, const std::string& what) {
  Image image;
  DecodeLimits limits;
  limits.max_pixels = 1 << 22;  // corrupted sizes must not cost more than this
  if (decode(bytes, image, limits)) {
    EXPECT_TRUE(image.IsValid()) << what;
    EXPECT_GT(image.Width() * image.Height(), 0u) << what;
  } else {
    EXPECT_FALSE(image.LastError().empty()) << what;
  }
}

// The control for the other two tests: if the undamaged file did not decode, a failure on a
// damaged one would prove nothing.
TEST_P(Malformed, IntactFileDecodes) {
  const FormatCase& c = GetParam();
  Image image;
  ASSERT_TRUE(c.decode(c.make(), image, {})) << image.LastError();
  EXPECT_EQ(image.Width(), 48u);
  EXPECT_EQ(image.Height(), 40u);
}

TEST_P(Malformed, TruncatedFilesFailCleanlyAndHeadersAloneFail) {
  const FormatCase& c = GetParam();
  const std::vector<uint8_t> bytes = c.make();
  // At these lengths success is not accepted, unlike the longer cuts below. The min keeps the
  // length within the file.
  for (size_t length : {size_t(0), size_t(1), size_t(7), size_t(16), size_t(40)}) {
    Image image;
    EXPECT_FALSE(c.decode(Bytes(bytes.data(), std::min(length, bytes.size())), image, {}))
        << "cut at " << length;
  }
  // Each cut is copied into a vector of its own, so a read past the cut leaves the allocation,
  // where a sanitizer can see it.
  for (size_t length : {bytes.size() / 4, bytes.size() / 2, bytes.size() * 3 / 4, bytes.size() - 1}) {
    ExpectCleanResult(c.decode, std::vector<uint8_t>(bytes.begin(), bytes.begin() + length),
                      "cut at " + std::to_string(length));
  }
}

TEST_P(Malformed, CorruptedBytesFailCleanly) {
  const FormatCase& c = GetParam();
  const std::vector<uint8_t> bytes = c.make();
  // The fixed seed repeats the same damage on every run, so a reported trial number can be
  // reproduced. The state carries over between trials, so a trial run alone would get different
  // damage.
  uint32_t state = 12345;
  for (int trial = 0; trial < 150; ++trial) {
    std::vector<uint8_t> damaged = bytes;
    const int flips = 1 + trial % 4;
    for (int f = 0; f < flips; ++f) {
      state = state * 1103515245u + 12345u;
      // Half the damage lands in the first 64 bytes, where the headers are.
      const size_t span = trial % 2 ? damaged.size() : std::min<size_t>(64, damaged.size());
      // The position skips the low 8 bits, which repeat quickly in this kind of generator. The
      // mask is 1 to 255, never 0, so each XOR changes its byte: a top byte of 255 gives 1 + 0 =
      // 1.
      damaged[(state >> 8) % span] ^= static_cast<uint8_t>(1 + (state >> 24) % 255);
    }
    ExpectCleanResult(c.decode, damaged, "trial " + std::to_string(trial));
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, Malformed, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace picodex::kit::test

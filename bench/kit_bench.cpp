// The imaging kit on a 24-megapixel photograph-like picture: decoding and encoding
// of the formats the plug-in writes, and every pixel operation the plug-in uses.
// Sizes of the encoded files are reported as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_picture.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit.h"
#include "platform/kit/tiff_lzw.h"

namespace picodex::bench {
namespace {

using kit::Bytes;
using kit::Image;
using EncodeFn = bool (*)(const Image&, std::vector<uint8_t>&, std::string&);
using DecodeFn = bool (*)(Bytes, Image&, const kit::DecodeLimits&);

// Built on the first call and shared from then on. Callers fetch it before their timed loop, so
// generating the picture is never measured; in-place operations must work on a copy.
const Image& Photo() {
  static const Image photo = MakePhotograph();
  return photo;
}

// The picture as the GIF writer hands it over: 8 bits, dithered to the standard palette.
const Image& Photo8() {
  static const Image photo8 = [] {
    Image image = Photo();
    kit::DecreaseBpp(image, 8, true);
    image.SetCodecOption(kit::kGifCodecRle, kit::Format::kGif);
    return image;
  }();
  return photo8;
}

// One row of the format table: the encoder and decoder to time, and which of the two shared
// pictures they work on.
struct Codec {
  const char* name;
  EncodeFn encode;
  DecodeFn decode;
  bool palette;  // encodes the 8-bit picture
};
const Codec kCodecs[] = {
    {"jpeg_q80", kit::EncodeJpeg, kit::DecodeJpeg, false},
    {"png", kit::EncodePng, kit::DecodePng, false},
    {"tiff_lzw", kit::EncodeTiff, kit::DecodeTiff, false},
    {"bmp", kit::EncodeBmp, kit::DecodeBmp, false},
    {"gif_rle", kit::EncodeGif, kit::DecodeGif, true},
};

// Returns a private copy, so the shared pictures keep their own settings. The JPEG and TIFF
// options are set whatever the codec is.
Image Prepared(const Codec& c) {
  Image image = c.palette ? Photo8() : Photo();
  image.SetJpegQuality(80);
  image.SetCodecOption(5, kit::Format::kTiff);
  return image;
}

// Encodes each format once and keeps the file under the codec's name. The returned reference stays
// valid when other formats are added, because std::map does not move its elements. An entry that
// is still empty is encoded again on the next call.
const std::vector<uint8_t>& EncodedFile(const Codec& c) {
  static std::map<std::string, std::vector<uint8_t>> files;
  auto& file = files[c.name];
  if (file.empty()) {
    std::string error;
    c.encode(Prepared(c), file, error);
  }
  return file;
}

void BM_Encode(benchmark::State& state, const Codec& c) {
  const Image image = Prepared(c);
  std::vector<uint8_t> out;
  std::string error;
  for (auto _ : state) {
    // clear() keeps the capacity, so later iterations can write into memory that is already
    // allocated.
    out.clear();
    if (!c.encode(image, out, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(out.data());
  }
  // The buffer still holds the last iteration's file; the counter is in units of 1,000,000 bytes.
  state.counters["MB"] = double(out.size()) / 1e6;
}

void BM_Decode(benchmark::State& state, const Codec& c) {
  // Any encoding this needs happens here, ahead of the timed loop.
  const std::vector<uint8_t>& file = EncodedFile(c);
  for (auto _ : state) {
    // Each iteration decodes into a new image, so allocating and releasing the pixels is part of
    // the measured time.
    Image image;
    if (!c.decode(file, image, {})) state.SkipWithError(image.LastError().c_str());
    benchmark::DoNotOptimize(image.Pixels().data());
  }
  state.counters["MB"] = double(file.size()) / 1e6;
}

// In-place operations work on a fresh copy each time; the copy is not timed.
template <typename Op>
void TimeOnCopy(benchmark::State& state, const Image& source, Op op) {
  for (auto _ : state) {
    state.PauseTiming();
    Image image = source;
    // The copy is destroyed at the end of the loop body with the timer running, so its release is
    // counted although its making is not.
    state.ResumeTiming();
    if (!op(image)) state.SkipWithError("operation failed");
    benchmark::DoNotOptimize(image.Pixels().data());
  }
}

void BM_Filter3x3(benchmark::State& state) {
  // Static storage lets the lambda use the kernel without capturing it. The nine weights add up to
  // zero.
  static constexpr int32_t kEmboss[] = {-1, -1, 0, -1, 0, 1, 0, 1, 1};
  TimeOnCopy(state, Photo(), [](Image& i) { return kit::Filter(i, kEmboss, 3, 1, 128); });
}
void BM_GrayScale(benchmark::State& state) {
  TimeOnCopy(state, Photo(), [](Image& i) { return kit::GrayScale(i); });
}
void BM_DecreaseBpp8Dither(benchmark::State& state) {
  TimeOnCopy(state, Photo(), [](Image& i) { return kit::DecreaseBpp(i, 8, true); });
}
void BM_AlphaStrip(benchmark::State& state) {
  Image with_alpha = Photo();
  // The plane is added once to the source, so each copy brings it along and only its removal is
  // timed.
  with_alpha.AlphaCreate(200);
  TimeOnCopy(state, with_alpha, [](Image& i) {
    i.AlphaStrip();
    // Success is judged by the plane being gone afterwards.
    return !i.HasAlpha();
  });
}
void BM_CreateFromArray(benchmark::State& state) {
  const Image& photo = Photo();
  const uint32_t pitch = photo.Width() * 4;
  // Builds a 32-bit buffer from the 24-bit picture before timing starts. The loop below copies
  // three bytes per pixel, so the fourth keeps the 255 set here. At the default size a row is 6000
  // * 4 = 24,000 bytes.
  std::vector<uint8_t> host(size_t(pitch) * photo.Height(), 255);
  for (uint32_t y = 0; y < photo.Height(); ++y) {
    const uint8_t* src = photo.Row(y);
    uint8_t* dst = host.data() + size_t(y) * pitch;
    for (uint32_t x = 0; x < photo.Width(); ++x) std::memcpy(dst + x * 4, src + x * 3, 3);
  }
  for (auto _ : state) {
    Image image;
    if (!kit::CreateFromArray(image, host.data(), photo.Width(), photo.Height(), 32, pitch, false)) {
      state.SkipWithError("CreateFromArray failed");
    }
    benchmark::DoNotOptimize(image.Pixels().data());
  }
}

// The TIFF writer's LZW coder alone: the photograph's rows after the horizontal
// predictor, in strips of three rows (64 KB at most) as the writer cuts them.
void BM_TiffLzwStrips(benchmark::State& state) {
  const Image& photo = Photo();
  const size_t row_bytes = size_t(photo.Width()) * 3;
  // Rows are packed without padding, so a strip is one contiguous range. At 6000 x 4000 a row is
  // 18,000 bytes and the buffer 72,000,000.
  std::vector<uint8_t> rows(row_bytes * photo.Height());
  for (uint32_t y = 0; y < photo.Height(); ++y) {
    kit::HorizontalDifference8(photo.Row(y), photo.Width(), 3, rows.data() + y * row_bytes);
  }
  const size_t strip_bytes = row_bytes * 3;
  // One coder serves all strips and iterations, so its construction is not timed.
  kit::TiffLzwEncoder coder;
  size_t coded_bytes = 0;
  for (auto _ : state) {
    // Reset for each pass, so that the counter reports one coded picture rather than the sum over
    // iterations.
    coded_bytes = 0;
    for (size_t offset = 0; offset < rows.size(); offset += strip_bytes) {
      // The last strip may be shorter: 4000 rows make 1333 strips of 54,000 bytes and one of a
      // single row, 18,000 bytes.
      coded_bytes += coder.EncodeStrip({rows.data() + offset, std::min(strip_bytes, rows.size() - offset)}).size();
    }
  }
  // Throughput is counted in bytes before coding, not in coded bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rows.size()));
  state.counters["MB"] = double(coded_bytes) / 1e6;
}

// Names are built from the table, such as Encode/png, so a new codec row gets both benchmarks
// without changes here.
void RegisterAll() {
  for (const Codec& c : kCodecs) {
    benchmark::RegisterBenchmark((std::string("Encode/") + c.name).c_str(), BM_Encode, c)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Decode/") + c.name).c_str(), BM_Decode, c)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Op/Filter3x3", BM_Filter3x3)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Op/GrayScale", BM_GrayScale)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Op/DecreaseBpp8Dither", BM_DecreaseBpp8Dither)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Op/CreateFromArray", BM_CreateFromArray)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Op/AlphaStrip", BM_AlphaStrip)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Coder/TiffLzwStrips", BM_TiffLzwStrips)->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace picodex::bench

int main(int argc, char** argv) {
  picodex::bench::RegisterAll();
  // Initialize removes the flags it knows from argv, so whatever the next check finds is unknown
  // and ends the run with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

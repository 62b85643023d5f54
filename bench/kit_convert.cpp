// A small converter over the imaging kit, for timing beside other tools:
//   kit_convert --photo OUT.jpg        writes the generated 24 MP picture (JPEG q92)
//   kit_convert IN OUT jpg|png|tif|bmp|bmp32|gif [grayscale|emboss|edges]
// The second form decodes IN with recognition by content, runs the kit operation of
// the named filter if one is given (as the plug-in's filters call it), and encodes
// the picture the way the plug-in's writers do (JPEG q80, PNG, TIFF LZW, BMP (bmp32: with
// the all-zero alpha plane a host picture brings, so 32 bits as the plug-in writes), GIF
// reduced to the standard palette with dithering and the run-length stream); it
// prints the decode, filter and encode times in milliseconds on stderr.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_picture.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit.h"

namespace {

using picodex::kit::Format;
using picodex::kit::Image;

struct Target {
  std::string_view name;
  Format format;
  bool with_alpha = false;  // an alpha plane of zeros, as host pictures hand over
};
constexpr Target kTargets[] = {
    {"bmp", Format::kBmp},   {"bmp32", Format::kBmp, true}, {"gif", Format::kGif},
    {"jpg", Format::kJpeg},  {"png", Format::kPng},         {"tif", Format::kTiff},
    {"jp2", Format::kJp2},
};

struct FilterOp {
  std::string_view name;
  bool (*run)(Image&);
};
// The kernels, factors and offsets of the plug-in's emboss and find-edges filters.
constexpr int32_t kEmboss[] = {0, 0, -1, 0, 0, 0, 1, 0, 0};
constexpr int32_t kFindEdges[] = {-1, -1, -1, -1, 8, -1, -1, -1, -1};
constexpr FilterOp kFilters[] = {
    {"grayscale", [](Image& i) { return picodex::kit::GrayScale(i); }},
    {"emboss", [](Image& i) { return picodex::kit::Filter(i, kEmboss, 3, 0, 127); }},
    {"edges", [](Image& i) { return picodex::kit::Filter(i, kFindEdges, 3, -1, 255); }},
};

// The whole file in one read; an empty vector when it cannot be read.
std::vector<uint8_t> ReadBytes(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return in ? bytes : std::vector<uint8_t>{};
}

bool WriteBytes(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void PrepareFor(Format format, Image& image) {
  image.SetJpegQuality(80);
  image.SetQuality(100);  // JPEG 2000: lossless
  image.SetCodecOption(5, Format::kTiff);
  if (format == Format::kGif) {
    picodex::kit::DecreaseBpp(image, 8, true);
    image.SetCodecOption(picodex::kit::kGifCodecRle, Format::kGif);
  }
}

int WritePhoto(const char* path) {
  Image photo = picodex::bench::MakePhotograph();
  photo.SetJpegQuality(92);
  std::vector<uint8_t> bytes;
  std::string error;
  if (!picodex::kit::EncodeJpeg(photo, bytes, error) || !WriteBytes(path, bytes)) {
    std::fprintf(stderr, "kit_convert: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--photo") return WritePhoto(argv[2]);
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: kit_convert --photo OUT.jpg | kit_convert IN OUT jpg|png|tif|bmp|bmp32|gif "
                         "[grayscale|emboss|edges]\n");
    return 2;
  }
  const Target* target = nullptr;
  for (const Target& t : kTargets) {
    if (t.name == argv[3]) target = &t;
  }
  const FilterOp* filter = nullptr;
  for (const FilterOp& f : kFilters) {
    if (argc == 5 && f.name == argv[4]) filter = &f;
  }
  if (!target || (argc == 5 && !filter)) return 2;
  const std::vector<uint8_t> data = ReadBytes(argv[1]);
  const auto start = std::chrono::steady_clock::now();
  Image image;
  if (!picodex::kit::LoadFromMemory(image, data)) {
    std::fprintf(stderr, "kit_convert: %s\n", image.LastError().c_str());
    return 1;
  }
  const double decode_ms = MillisecondsSince(start);
  const auto filter_start = std::chrono::steady_clock::now();
  if (filter && !filter->run(image)) {
    std::fprintf(stderr, "kit_convert: %s failed\n", argv[4]);
    return 1;
  }
  const double filter_ms = MillisecondsSince(filter_start);
  const auto encode_start = std::chrono::steady_clock::now();
  if (target->with_alpha) image.AlphaCreate(0);
  PrepareFor(target->format, image);
  std::vector<uint8_t> bytes;
  std::string error;
  if (!picodex::kit::Encode(image, target->format, bytes, error) || !WriteBytes(argv[2], bytes)) {
    std::fprintf(stderr, "kit_convert: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "decode %.0f ms, filter %.0f ms, encode %.0f ms\n", decode_ms, filter_ms,
               MillisecondsSince(encode_start));
  return 0;
}

// A small converter over the imaging kit, for timing beside other tools:
//   kit_convert --photo OUT.jpg        writes the generated 24 MP picture (JPEG q92)
//   kit_convert IN OUT jpg|png|tif|bmp|gif
// The second form decodes IN with recognition by content and encodes it the way the
// plug-in's writers do (JPEG q80, PNG, TIFF LZW, BMP, GIF reduced to the standard
// palette with dithering and the run-length stream); it prints the decode and
// encode times in milliseconds on stderr.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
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
};
constexpr Target kTargets[] = {
    {"bmp", Format::kBmp}, {"gif", Format::kGif}, {"jpg", Format::kJpeg},
    {"png", Format::kPng}, {"tif", Format::kTiff},
};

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
  if (argc != 4) {
    std::fprintf(stderr, "usage: kit_convert --photo OUT.jpg | kit_convert IN OUT jpg|png|tif|bmp|gif\n");
    return 2;
  }
  const Target* target = nullptr;
  for (const Target& t : kTargets) {
    if (t.name == argv[3]) target = &t;
  }
  if (!target) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), {}};
  const auto start = std::chrono::steady_clock::now();
  Image image;
  if (!picodex::kit::LoadFromMemory(image, data)) {
    std::fprintf(stderr, "kit_convert: %s\n", image.LastError().c_str());
    return 1;
  }
  const double decode_ms = MillisecondsSince(start);
  const auto encode_start = std::chrono::steady_clock::now();
  PrepareFor(target->format, image);
  std::vector<uint8_t> bytes;
  std::string error;
  if (!picodex::kit::Encode(image, target->format, bytes, error) || !WriteBytes(argv[2], bytes)) {
    std::fprintf(stderr, "kit_convert: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "decode %.0f ms, encode %.0f ms\n", decode_ms, MillisecondsSince(encode_start));
  return 0;
}

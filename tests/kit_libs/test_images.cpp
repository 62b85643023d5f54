/*
 * Generates deterministic pictures, turns them and the files of outside tools into one top-down
 * RGBA form, and compares the two. An Image goes through ToRgba and a Netpbm file through
 * ReadNetpbm; either result can then be handed to CompareRgba for an exact or bounded match, or to
 * Psnr for lossy codecs. Generators and Encode report failures as gtest expectations instead of
 * returning them. Scratch files live in one directory per process with a subdirectory per test,
 * and a static object removes the whole tree at exit.
 */
#include "tests/kit_libs/test_images.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace picodex::kit::test {
namespace {

// xorshift32: the same noise on every machine.
uint32_t Next(uint32_t& state) {
  // The state is advanced in place, so a picture depends on the order of the calls. Zero maps to
  // zero here, so a generator must start from a nonzero state.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

uint8_t Clamp8(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

Image MakePhoto(uint32_t width, uint32_t height, uint32_t seed) {
  Image image;
  EXPECT_TRUE(image.Create(width, height, 24));
  // The added 1 gives seed 0 a nonzero start, without which Next would return nothing but zeros.
  uint32_t state = seed * 2654435761u + 1;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* p = image.Row(y);
    for (uint32_t x = 0; x < width; ++x, p += 3) {
      // The remainder 0 to 8 becomes -4 to 4. One draw serves all three channels of the pixel, so
      // the noise changes brightness more than hue.
      const int noise = int(Next(state) % 9) - 4;
      const double fx = double(x) / width, fy = double(y) / height;
      // The noise can push a sample below 0 or above 255, as at x = 0 where the ramp is 0, hence
      // the clamp.
      p[0] = Clamp8(int(255 * fx) + noise);
      p[1] = Clamp8(int(128 + 100 * std::sin(6.0 * fx + 3.0 * fy)) + noise);
      p[2] = Clamp8(int(255 * fy * (1 - fx)) + 40 + noise);
    }
  }
  // Unequal values let a test notice resolutions that were swapped or merged.
  image.SetXDpi(300);
  image.SetYDpi(150);
  return image;
}

Image MakePalette(uint32_t width, uint32_t height, uint32_t bpp, uint32_t seed) {
  Image image;
  EXPECT_TRUE(image.Create(width, height, bpp));
  uint32_t state = seed * 747796405u + 7;
  const uint32_t colours = 1u << bpp;
  for (uint32_t i = 0; i < colours; ++i) {
    const uint32_t r = Next(state);
    // One draw fills three channels from its low 24 bits.
    image.Palette()[i] = RgbQuad{uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), 0};
  }
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Runs of equal indices (blocks) and single pixels (noise) both occur.
      const uint32_t index = (x / 5 + y / 3) % 7 == 0 ? Next(state) : (x / 9 + 2 * (y / 4));
      // The remainder brings both the 32-bit draws and the block numbers into the palette's range.
      // Pixel (0,0) takes a draw because (0 + 0) % 7 is 0, while (5,0) gives 1 and takes block
      // index 0.
      image.SetPixelIndex(x, y, index % colours);
    }
  }
  return image;
}

Image MakeGrey(uint32_t width, uint32_t height, uint32_t bpp) {
  Image image;
  EXPECT_TRUE(image.Create(width, height, bpp));  // Create gives the grey ramp
  const uint32_t levels = 1u << bpp;
  for (uint32_t y = 0; y < height; ++y) {
    // The largest x + 3 * y is width + 3 * height - 4, so the index stays below levels. For 16 x
    // 16 at 8 bits the last pixel gets 60 * 256 / 64 = 240.
    for (uint32_t x = 0; x < width; ++x) image.SetPixelIndex(x, y, (x + 3 * y) * levels / (width + 3 * height));
  }
  return image;
}

Image MakeWithAlpha(uint32_t width, uint32_t height) {
  Image image = MakePhoto(width, height, 5);
  image.AlphaCreate();
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The cap comes before the narrowing cast. At width 100, x = 24 gives 0, x = 25 gives 63 +
      // 40 = 103, and x = 99 gives 292, which is cut to 255 instead of wrapping to 36.
      image.AlphaRow(y)[x] = x < width / 4 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, x * 255 / width + 40));
    }
  }
  return image;
}

Rgba ToRgba(const Image& image) {
  Rgba out{image.Width(), image.Height(), {}, image.HasAlpha()};
  out.pixels.resize(size_t(image.Width()) * image.Height() * 4);
  for (uint32_t y = 0; y < image.Height(); ++y) {
    for (uint32_t x = 0; x < image.Width(); ++x) {
      // Image counts rows from the bottom and Rgba from the top, so the row is mirrored.
      const RgbQuad c = image.GetPixelColor(x, image.Height() - 1 - y);
      uint8_t* p = &out.pixels[(size_t(y) * image.Width() + x) * 4];
      p[0] = c.red, p[1] = c.green, p[2] = c.blue;
      // The reserved byte carries alpha only if the image has an alpha plane; otherwise the pixel
      // is made opaque.
      p[3] = image.HasAlpha() ? c.reserved : 255;
    }
  }
  return out;
}

namespace {

// Reads whitespace-separated header tokens of PGM/PPM, skipping comments.
bool ReadToken(std::istream& in, std::string& token) {
  token.clear();
  int c;
  while ((c = in.get()) != EOF) {
    if (c == '#') {
      while ((c = in.get()) != EOF && c != '\n') {}
      continue;
    }
    if (std::isspace(c)) {
      // The whitespace that ends a token is consumed with it. After the last header token the
      // stream therefore stands on the first sample byte.
      if (!token.empty()) return true;
      continue;
    }
    token += char(c);
  }
  return !token.empty();
}

}  // namespace

std::optional<Rgba> ReadNetpbm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic, token;
  if (!ReadToken(in, magic)) return std::nullopt;
  uint32_t width = 0, height = 0, depth = 0, maxval = 0;
  if (magic == "P7") {
    std::string line;
    // Keys not listed here are ignored, and a missing one leaves its zero for the range check
    // below. Without ENDHDR the stream ends up failed, so the later read fails too.
    while (std::getline(in, line) && line != "ENDHDR") {
      std::istringstream fields(line);
      std::string key;
      fields >> key;
      if (key == "WIDTH") fields >> width;
      if (key == "HEIGHT") fields >> height;
      if (key == "DEPTH") fields >> depth;
      if (key == "MAXVAL") fields >> maxval;
    }
  } else if (magic == "P5" || magic == "P6") {
    depth = magic == "P5" ? 1 : 3;
    if (!ReadToken(in, token)) return std::nullopt;
    width = std::stoul(token);
    if (!ReadToken(in, token)) return std::nullopt;
    height = std::stoul(token);
    if (!ReadToken(in, token)) return std::nullopt;  // consumes the single whitespace after it
    maxval = std::stoul(token);
  } else {
    return std::nullopt;
  }
  // The depth limit keeps the index into s in bounds, and the maxval limit matches samples of at
  // most two bytes.
  if (width == 0 || height == 0 || depth == 0 || depth > 4 || maxval == 0 || maxval > 65535) return std::nullopt;
  const uint32_t bytes = maxval > 255 ? 2 : 1;
  std::vector<uint8_t> raw(size_t(width) * height * depth * bytes);
  if (!in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()))) return std::nullopt;
  Rgba out{width, height, {}, depth == 2 || depth == 4};
  out.pixels.resize(size_t(width) * height * 4);
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    uint8_t s[4] = {0, 0, 0, 255};
    for (uint32_t d = 0; d < depth; ++d) {
      const size_t at = (i * depth + d) * bytes;
      // Two-byte Netpbm samples are stored high byte first.
      const uint32_t v = bytes == 2 ? (uint32_t(raw[at]) << 8) | raw[at + 1] : raw[at];
      // Adding half of maxval rounds to nearest: with maxval 15, a 7 becomes (1785 + 7) / 15 =
      // 119.
      s[d] = static_cast<uint8_t>((uint64_t(v) * 255 + maxval / 2) / maxval);
    }
    uint8_t* p = &out.pixels[i * 4];
    if (depth <= 2) p[0] = p[1] = p[2] = s[0], p[3] = depth == 2 ? s[1] : 255;
    else p[0] = s[0], p[1] = s[1], p[2] = s[2], p[3] = depth == 4 ? s[3] : 255;
  }
  return out;
}

std::string CompareRgba(const Rgba& expected, const Rgba& actual, int tolerance) {
  std::ostringstream why;
  if (expected.width != actual.width || expected.height != actual.height) {
    why << "size " << actual.width << "x" << actual.height << ", expected " << expected.width << "x"
        << expected.height;
    return why.str();
  }
  for (size_t i = 0; i < expected.pixels.size(); i += 4) {
    const bool both_clear = expected.pixels[i + 3] == 0 && actual.pixels[i + 3] == 0;
    // Starting at channel 3 skips the colours of a pixel that is clear on both sides but still
    // compares its alpha.
    for (int c = both_clear ? 3 : 0; c < 4; ++c) {
      if (std::abs(int(expected.pixels[i + c]) - int(actual.pixels[i + c])) <= tolerance) continue;
      const size_t pixel = i / 4;
      why << "pixel (" << pixel % expected.width << "," << pixel / expected.width << ") channel " << c
          << ": " << int(actual.pixels[i + c]) << ", expected " << int(expected.pixels[i + c]);
      return why.str();
    }
  }
  return {};
}

double Psnr(const Rgba& a, const Rgba& b) {
  // Pictures that cannot be compared score 0, so a minimum-quality check fails on them.
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0;
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a.pixels[i]) - double(b.pixels[i]);
    sum += d * d;
    ++n;
  }
  // Equal colours would divide by zero below, so 99 stands for a perfect match. For scale, an
  // error of 1 in every sample gives about 48.1.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

std::vector<uint8_t> Encode(const Image& image,
                            bool (*encoder)(const Image&, std::vector<uint8_t>&, std::string&)) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(encoder(image, bytes, error)) << error;
  return bytes;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector, which callers test for.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

namespace {

std::filesystem::path ProcessDir() {
  return std::filesystem::temp_directory_path() / ("kit_libs_" + std::to_string(getpid()));
}

// Removes this process's scratch files when the test program ends.
struct ScratchCleanup {
  ~ScratchCleanup() {
    // The error_code overload does not throw on a file system error, which in a destructor would
    // end the program.
    std::error_code ignored;
    std::filesystem::remove_all(ProcessDir(), ignored);
  }
} scratch_cleanup;

}  // namespace

std::filesystem::path TestDir() {
  // There is a current test only while one runs, so this must be called from inside a test.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name) {
    // Names of parameterised tests contain slashes, which would otherwise become nested
    // directories. The cast is needed because isalnum is undefined for negative values.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  const auto dir = ProcessDir() / name;
  // Each call empties the directory, so a second call in the same test deletes the files made
  // after the first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

bool HasTool(const char* path) { return access(path, X_OK) == 0; }

bool RunTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The exit status is not reported: a command that fails gives whatever it printed, possibly
// nothing.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

}  // namespace picodex::kit::test

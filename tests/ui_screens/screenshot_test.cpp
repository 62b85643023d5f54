// Every settings dialog in eight languages, rendered headless through the
// `picodex configure` command and compared with the reference images, so a change
// of layout, fonts or translation shows.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Pixels lie row by row without padding, so index i is column i % width, row i / width. Zero width
// means no image was read.
struct Pixels {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};

// A file that can't be read gives an empty Pixels rather than an error. Cairo returns an error
// surface then, not null, so the destroy at the end runs on both paths.
Pixels ReadPng(const std::string& path) {
  Pixels p;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < p.height; ++y) {
      // The stride counts bytes and may exceed width * 4, so each row is located by it and copied
      // on its own.
      const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
      p.argb.insert(p.argb.end(), row, row + p.width);
    }
  }
  cairo_surface_destroy(s);
  return p;
}

// Gives the largest difference in any one byte, alpha included, not their sum: 0xFF102030 against
// 0xFF105028 differs by 0, 0, 48 and 8, so the result is 48.
int ChannelDistance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return worst;
}

struct Case {
  std::string writer, lang;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.writer << " in " << c.lang; }

class ScreenshotTest : public testing::TestWithParam<Case> {};

TEST_P(ScreenshotTest, MatchesTheReferenceImage) {
  const char* from_env = std::getenv("PICODEX_CLI");
  const std::string cli = from_env ? from_env : PICODEX_BINARY_DIR "/picodex";
  const Case c = GetParam();
  const std::string dir = testing::TempDir() + "/ui_screens_" + c.writer + "_" + c.lang;
  std::filesystem::create_directories(dir + "/registry");
  const std::string actual = dir + "/actual.png";
  // A registry of its own, so the dialog shows the writers' defaults.
  const std::string command = "PICODEX_REGISTRY_DIR=" + dir + "/registry '" + cli + "' --lang " + c.lang + " configure " +
                              c.writer + " --screenshot " + actual + " > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string reference_path = std::string(PICODEX_SOURCE_DIR) + "/tests/data/ui/" + c.writer + "-" + c.lang + ".png";
  const Pixels reference = ReadPng(reference_path), shot = ReadPng(actual);
  // Without this, two unreadable images would match as 0 by 0. The size checks after it keep the
  // pixel loop inside both arrays.
  ASSERT_GT(reference.width, 0) << reference_path;
  ASSERT_EQ(shot.width, reference.width) << "actual image: " << actual;
  ASSERT_EQ(shot.height, reference.height) << "actual image: " << actual;
  // Anti-aliasing may differ a little between library builds; a moved or
  // missing word changes far more pixels than this.
  size_t differing = 0, first = shot.argb.size();
  for (size_t i = 0; i < shot.argb.size(); ++i) {
    if (ChannelDistance(shot.argb[i], reference.argb[i]) > 64) {
      ++differing;
      first = std::min(first, i);
    }
  }
  // Up to half a percent may differ, rounded down: a 400 by 300 image allows 600 pixels. The
  // message is built only on failure, when first holds a real index.
  EXPECT_LE(differing, shot.argb.size() / 200)
      << differing << " pixels differ, the first at (" << first % shot.width << ", " << first / shot.width
      << "); actual image: " << actual;
}

// Eight languages times four writers make 32 cases, each running the command once.
std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const char* lang : {"enu", "deu", "rus", "ell", "tha", "jpn", "chs", "kor"}) {
    for (const char* writer : {"jpeg", "png", "tiff", "jp2"}) cases.push_back({writer, lang});
  }
  return cases;
}

// Names such as jpeg_enu stay unique and use only letters, digits and underscores, as GoogleTest
// requires.
INSTANTIATE_TEST_SUITE_P(Dialogs, ScreenshotTest, testing::ValuesIn(AllCases()),
                         [](const auto& info) { return info.param.writer + "_" + info.param.lang; });

}  // namespace

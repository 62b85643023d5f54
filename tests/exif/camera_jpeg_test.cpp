// A camera-made JPEG (tags and thumbnail written by exiftool, big-endian like many
// cameras) read, turned upright, adjusted and saved; exiftool checks the result.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>

#include "exif/exif.h"
#include "exif/exif_parser.h"
#include "exif_test_support.h"
#include "host_support.h"

namespace picodex::exif {
namespace {

namespace fs = std::filesystem;
constexpr char kExifTool[] = "/usr/bin/exiftool";

// Returns what the command prints. If the pipe can't be opened the text is empty, and the exit
// status is dropped, so callers must judge success by the output or by the files left behind.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

// "[Group] Tag: value" lines of `exiftool -n -G1 -a -S` as "Group:Tag" -> value.
std::map<std::string, std::string> ReadTags(const fs::path& file) {
  std::map<std::string, std::string> tags;
  // -n prints raw numbers, so Orientation reads "6" and not a phrase. -a also lists duplicate
  // tags, of which the map keeps the last one printed.
  const std::string text = RunCommand(std::string(kExifTool) + " -n -G1 -a -S '" + file.string() + "' 2>&1");
  size_t at = 0;
  while (at < text.size()) {
    // With no final line break, find gives npos and min turns it into the end of the text.
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    // In "[IFD0] Orientation: 6" close is 5 and colon is 18, which gives the key
    // "IFD0:Orientation" and the value "6". Lines of another shape are skipped.
    const size_t close = line.find("] "), colon = line.find(": ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
    tags[line.substr(1, close - 1) + ":" + line.substr(close + 2, colon - close - 2)] = line.substr(colon + 2);
  }
  return tags;
}

TEST(CameraJpeg, ReadTurnAdjustSave) {
  if (!fs::exists(kExifTool)) GTEST_SKIP() << "exiftool is not installed";
  kit::Image picture = test::Gradient(320, 240);
  kit::Image thumb = test::Gradient(160, 120);
  const auto dir = test::FreshDir("camera");
  const fs::path in = dir / "camera.jpg", thumb_file = dir / "thumb.jpg", out = dir / "upright.jpg";
  if (!kit::Save(picture, test::U16(in), kit::Format::kJpeg)) GTEST_SKIP() << "the kit has no JPEG encoder";
  ASSERT_TRUE(kit::Save(thumb, test::U16(thumb_file), kit::Format::kJpeg));
  // "#=" sets a tag by its raw number. The single quotes keep the shell from splitting the date
  // and from taking "<=" as a redirection.
  RunCommand(std::string(kExifTool) + " -q -overwrite_original -Make=TestCam -Model=TC-1 -Orientation#=6 " +
      "-IFD1:Orientation#=6 -XResolution=300 -YResolution=300 -ResolutionUnit=inches " +
      "-ExposureTime=1/250 -FNumber=2.8 -ISO=200 -FocalLength=5.8 -ExifIFD:Flash#=16 " +
      "'-DateTimeOriginal=2024:05:06 07:08:09' -Artist=Someone -Copyright=Nobody " +
      "-ExifImageWidth=320 -ExifImageHeight=240 '-ThumbnailImage<=" + thumb_file.string() + "' '" +
      in.string() + "'");
  const auto before = ReadTags(in);
  // The command's result was ignored above, so these checks prove that the tags were written, and
  // in big-endian order.
  ASSERT_EQ(before.at("IFD0:Orientation"), "6");
  ASSERT_EQ(before.at("File:ExifByteOrder"), "MM");

  // Read: pixels and metadata into a host image.
  kit::Image decoded;
  ASSERT_TRUE(kit::Load(decoded, test::U16(in)));
  auto manager = host::HostPluginManager::Create(0x0409);
  auto read = test::HostImageFrom(decoded);
  HandOffMetadata(test::U16(in).c_str(), manager.Get(), read.Get());
  ComPtr<IMetaDataSet> set;
  ASSERT_TRUE(read->GetMetaData(set.Put()));

  // Orientation 6: the picture's top is on the right; turn it clockwise upright.
  auto upright = test::TurnedClockwise(*read.Get());
  // The set must be attached before the adjustment, which works on the image's own metadata. The
  // checks below expect it to bring Orientation to 1 and to swap the stored sides to 240 x 320.
  upright->AttachMetaData(set.Get());
  AdjustJpegMetaData(upright.Get());
  kit::Image to_save;
  ASSERT_TRUE(kit::CreateFromArray(to_save, upright->GetBits(), 240, 320, 32,
                                   uint32_t(upright->GetStride(0)), false));
  to_save.SetJpegQuality(92);
  // The file has to exist before the metadata step, which is given its path and not the pixels.
  ASSERT_TRUE(kit::Save(to_save, test::U16(out), kit::Format::kJpeg));
  IStatus* status = nullptr;
  ASSERT_TRUE(RunJpegMetadataStep(test::U16(out).c_str(), upright.Get(), manager.Get(), 92, 0, &status));

  const auto after = ReadTags(out);
  EXPECT_EQ(after.count("ExifTool:Warning"), 0u) << after.at("ExifTool:Warning");
  EXPECT_EQ(after.at("IFD0:Orientation"), "1");
  EXPECT_EQ(after.at("IFD1:Orientation"), "1");
  EXPECT_EQ(after.at("ExifIFD:ExifImageWidth"), "240");
  EXPECT_EQ(after.at("ExifIFD:ExifImageHeight"), "320");
  // The last three tags aren't in the command above; the check on "before" makes sure that the
  // source really had them.
  for (const char* kept : {"IFD0:Make", "IFD0:Model", "IFD0:XResolution", "IFD0:ResolutionUnit",
                           "IFD0:Artist", "IFD0:Copyright", "ExifIFD:ExposureTime",
                           "ExifIFD:FNumber", "ExifIFD:ISO", "ExifIFD:FocalLength",
                           "ExifIFD:Flash", "ExifIFD:DateTimeOriginal", "ExifIFD:ExifVersion",
                           "ExifIFD:ComponentsConfiguration", "ExifIFD:ColorSpace"}) {
    ASSERT_TRUE(before.count(kept)) << kept;
    ASSERT_TRUE(after.count(kept)) << kept << " was lost";
    EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
  }

  // The new thumbnail shows the upright picture.
  CExifParser parser(test::U16(out));
  ASSERT_EQ(parser.Parse(), kParseOk);
  kit::Image thumbnail;
  ASSERT_TRUE(kit::LoadFromMemory(thumbnail, parser.Section().Thumbnail()));
  // The upright picture is 240 x 320; at 130 rows its width is 240 * 130 / 320 = 97.5, cut to 97.
  // An unturned thumbnail would be wider than high.
  ASSERT_EQ(thumbnail.Width(), 97u);
  ASSERT_EQ(thumbnail.Height(), 130u);
  auto reduced = host::HostImage::Create();
  reduced->CreateImage(97, 130, 32, nullptr);
  for (int32_t y = 0; y < 130; ++y) {
    // Picks the nearest source pixel by integer division; the last ones are 96 * 240 / 97 = 237
    // and 129 * 320 / 130 = 317, inside the picture.
    for (int32_t x = 0; x < 97; ++x) reduced->SetPixelAt(x, y, upright->PixelAt(x * 240 / 97, y * 320 / 130));
  }
  // The margin leaves room for JPEG loss and for a different way of scaling, so this compares
  // content, not exact pixels.
  EXPECT_LT(test::MeanDifference(*reduced.Get(), thumbnail), 8.0);
}

}  // namespace
}  // namespace picodex::exif

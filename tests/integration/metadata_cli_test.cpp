// `picodex info`, `orient`, `rotate` and JPEG-to-JPEG `convert` on camera-like
// JPEGs: a picture made by the plug-in, given typical camera tags and a thumbnail
// by exiftool, the results checked by reading them back and by exiftool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "host/metadata_container.h"
#include "picture_helpers.h"

namespace picodex::testing {
namespace {

constexpr char kExiftool[] = "/usr/bin/exiftool";

std::string Cli() {
  const char* env = std::getenv("PICODEX_CLI");
  return env && *env ? env : PICODEX_BINARY_DIR "/picodex";
}

std::string Picodex(const std::string& args, int* exit_code) {
  return RunCommand(Cli() + " " + args + " 2>&1", exit_code);
}

std::string Exiftool(const std::string& args) { return RunCommand(std::string(kExiftool) + " " + args + " 2>&1"); }

// Every pixel differs from its neighbours in some channel and no two corners are
// alike, so a wrong turn or mirror shows.
uint32_t Pattern(int32_t x, int32_t y) { return Bgrx(uint8_t(x * 3 + 10), uint8_t(y * 4 + 20), uint8_t(128)); }

// A 64 x 48 camera JPEG: typical tags, a thumbnail, and `orientation` in both the
// primary and the thumbnail directory.
void MakeCameraJpeg(const TempDir& dir, const std::string& name, int orientation, const std::string& extra_tags = "") {
  ComPtr<host::HostImage> image = MakeHostImage(64, 48, Pattern);
  ASSERT_TRUE(SaveThrough(kJpegWriter, image.Get(), dir / "plain.jpg"));
  ASSERT_TRUE(SaveThrough(kJpegWriter, MakeHostImage(16, 12, Pattern).Get(), dir / "thumb-src.jpg"));
  const std::string out = Exiftool(
      "-q -q -o " + (dir / name) + " -Make=Canon '-Model=EOS Test' -Artist='Jane Doe' -Copyright=CC0 "
      "-ExposureTime=1/250 -FNumber=2.8 -ISO=200 -ExifIFD:Flash#=16 -FocalLength=5.8 -MeteringMode#=5 "
      "'-DateTimeOriginal=2024:01:02 03:04:05' -ExifImageWidth=64 -ExifImageHeight=48 -ColorSpace#=1 "
      "-XResolution=300 -YResolution=300 -ResolutionUnit=inches -YCbCrPositioning#=2 "
      "-IFD0:Orientation#=" + std::to_string(orientation) + " -IFD1:Orientation#=" + std::to_string(orientation) +
      " '-ThumbnailImage<=" + (dir / "thumb-src.jpg") + "' " + extra_tags + " " + (dir / "plain.jpg"));
  ASSERT_EQ(out, "");
}

// exiftool's value of `tag` (numbers as numbers), or empty.
std::string Tag(const std::string& path, const std::string& tag) {
  std::string v = RunCommand(std::string(kExiftool) + " -n -s3 -" + tag + " " + path);
  while (!v.empty() && v.back() == '\n') v.pop_back();
  return v;
}

// Worst channel difference between `actual` and `expected(x, y)` over the picture.
int WorstDifference(host::HostImage& actual, const std::function<uint32_t(int32_t, int32_t)>& expected) {
  int worst = 0;
  for (int32_t y = 0; y < actual.Height(); ++y) {
    for (int32_t x = 0; x < actual.Width(); ++x) {
      const uint32_t p = actual.PixelAt(x, y), q = expected(x, y);
      for (int shift = 0; shift < 24; shift += 8) {
        worst = std::max(worst, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
      }
    }
  }
  return worst;
}

// JPEG twice over (the input, then the output) on a smooth pattern.
constexpr int kJpegTolerance = 16;

TEST(InfoCommand, ShowsSizeAndEveryEntryTheReaderHandsOver) {
  PICODEX_REQUIRE_TOOL(kExiftool);
  TempDir dir;
  MakeCameraJpeg(dir, "cam.jpg", 6);
  int rc = -1;
  const std::string text = Picodex("info " + (dir / "cam.jpg"), &rc);
  EXPECT_EQ(rc, 0) << text;
  EXPECT_NE(text.find(dir / "cam.jpg" + ": 64 x 48, "), std::string::npos) << text;
  // Display text, value name, raw value.
  for (const char* line : {"Exif Specific\\ExposureTime", "1/250 sec  [0.004]", "6 (VisualRightSideVisualTop)",
                           "Primary Image\\Artist", "Jane Doe", "5.80 mm", "5 (Pattern)"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }

  const std::string json = Picodex("info --json " + (dir / "cam.jpg") + " " + (dir / "cam.jpg"), &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 2) << "one object per file";
  EXPECT_EQ(json.rfind("{\"file\":\"" + (dir / "cam.jpg") + "\",\"width\":64,\"height\":48,\"entries\":[", 0), 0u);
  EXPECT_NE(json.find("{\"name\":\"Primary Image\\\\Orientation\",\"type\":\"SHORT\",\"count\":1,\"value\":[6],"
                      "\"display\":null,\"names\":[{\"value\":1,\"name\":\"VisualTopVisualLeftSide\"}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"name\":\"Exif Specific\\\\FNumber\",\"type\":\"RATIONAL\",\"count\":1,\"value\":[[14,5]],"
                      "\"display\":\"14/5    [2.800]\",\"names\":[]}"),
            std::string::npos)
      << json;

  // Read without decoding the picture, yet the same entries as a full read.
  ComPtr<host::HostImage> full = ReadThrough(kJpegReader, dir / "cam.jpg");
  ASSERT_TRUE(full);
  ComPtr<IMetaDataSet> set;
  ASSERT_TRUE(full->GetMetaData(set.Put()));
  const auto* container = dynamic_cast<host::MetaDataContainer*>(set.Get());
  ASSERT_TRUE(container);
  size_t names = 0;
  for (const host::MetaDataEntry& e : container->Entries()) {
    std::string escaped;
    for (char c : win::Utf16ToUtf8(e.name)) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(json.find("{\"name\":\"" + escaped + "\""), std::string::npos) << escaped;
    ++names;
  }
  size_t listed = 0;
  for (size_t at = 0; (at = json.find("{\"name\":", at)) != std::string::npos; ++at) ++listed;
  EXPECT_EQ(listed, 2 * names);
}

TEST(InfoCommand, PicturesWithoutExifAndBadFiles) {
  TempDir dir;
  ASSERT_TRUE(SaveThrough(kPngWriter, MakeHostImage(20, 10, Gradient).Get(), dir / "p.png"));
  WriteBytes(dir / "text.jpg", {'h', 'e', 'l', 'l', 'o'});
  int rc = -1;
  EXPECT_EQ(Picodex("info " + (dir / "p.png"), &rc), dir / "p.png" + ": 20 x 10, 0 metadata entries\n");
  EXPECT_EQ(rc, 0);
  const std::string said =
      Picodex("info " + (dir / "missing.jpg") + " " + (dir / "text.jpg") + " " + (dir / "p.png"), &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(said.find("picodex: cannot read " + (dir / "missing.jpg") + ": no such file"), std::string::npos) << said;
  EXPECT_NE(said.find("picodex: cannot read " + (dir / "text.jpg") + ": decoding failed"), std::string::npos) << said;
  EXPECT_NE(said.find(dir / "p.png" + ": 20 x 10"), std::string::npos) << "the good file is still shown";
  Picodex("info --xml " + (dir / "p.png"), &rc);
  EXPECT_EQ(rc, 2);
}

struct OrientCase {
  const char* name;
  int orientation;
  // Where pixel (x, y) of the upright 48 x 64 picture comes from in the stored 64 x 48 one.
  std::function<uint32_t(int32_t, int32_t)> upright;
};

void PrintTo(const OrientCase& c, std::ostream* os) { *os << c.name; }

class OrientCommand : public ::testing::TestWithParam<OrientCase> {};

TEST_P(OrientCommand, TurnsUprightAndKeepsTheMetadataTrue) {
  PICODEX_REQUIRE_TOOL(kExiftool);
  TempDir dir;
  MakeCameraJpeg(dir, "cam.jpg", GetParam().orientation);
  int rc = -1;
  EXPECT_EQ(Picodex("orient " + (dir / "cam.jpg") + " " + (dir / "up.jpg"), &rc), "");
  ASSERT_EQ(rc, 0);

  ComPtr<host::HostImage> up = ReadThrough(kJpegReader, dir / "up.jpg");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->Width(), 48);
  EXPECT_EQ(up->Height(), 64);
  EXPECT_LE(WorstDifference(*up.Get(), GetParam().upright), kJpegTolerance);

  const std::string out = dir / "up.jpg";
  EXPECT_EQ(Tag(out, "IFD0:Orientation"), "1");
  EXPECT_EQ(Tag(out, "IFD1:Orientation"), "1");
  EXPECT_EQ(Tag(out, "ExifImageWidth"), "48");
  EXPECT_EQ(Tag(out, "ExifImageHeight"), "64");
  for (auto [tag, value] : {std::pair{"Make", "Canon"}, {"Model", "EOS Test"}, {"Artist", "Jane Doe"},
                            {"Copyright", "CC0"}, {"ExposureTime", "0.004"}, {"FNumber", "2.8"}, {"ISO", "200"},
                            {"Flash", "16"}, {"FocalLength", "5.8"}, {"MeteringMode", "5"},
                            {"DateTimeOriginal", "2024:01:02 03:04:05"}, {"XResolution", "300"}}) {
    EXPECT_EQ(Tag(out, tag), value) << tag;
  }
  EXPECT_EQ(Exiftool("-validate -warning -a -s " + out), "Validate                        : OK\n");

  // The new thumbnail is the turned picture scaled into 130 x 130.
  RunCommand(std::string(kExiftool) + " -b -ThumbnailImage " + out + " > " + (dir / "thumb.jpg"));
  ComPtr<host::HostImage> thumb = ReadThrough(kJpegReader, dir / "thumb.jpg");
  ASSERT_TRUE(thumb) << "no thumbnail";
  EXPECT_EQ(thumb->Width(), 97);
  EXPECT_EQ(thumb->Height(), 130);
  EXPECT_LE(WorstDifference(*thumb.Get(),
                            [&](int32_t x, int32_t y) { return GetParam().upright(x * 48 / 97, y * 64 / 130); }),
            kJpegTolerance + 8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrientCommand,
    ::testing::Values(
        OrientCase{"TurnedQuarterClockwise", 6, [](int32_t x, int32_t y) { return Pattern(y, 47 - x); }},
        OrientCase{"TurnedQuarterCounterClockwise", 8, [](int32_t x, int32_t y) { return Pattern(63 - y, x); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct RotateCase {
  const char* angle;
  int32_t width, height;
  std::function<uint32_t(int32_t, int32_t)> source_of;
};

void PrintTo(const RotateCase& c, std::ostream* os) { *os << c.angle; }

class RotateCommand : public ::testing::TestWithParam<RotateCase> {};

TEST_P(RotateCommand, TurnsClockwiseAndAdjustsTheMetadata) {
  PICODEX_REQUIRE_TOOL(kExiftool);
  TempDir dir;
  MakeCameraJpeg(dir, "cam.jpg", 1);
  int rc = -1;
  EXPECT_EQ(Picodex(std::string("rotate ") + GetParam().angle + " " + (dir / "cam.jpg") + " " + (dir / "r.jpg"), &rc), "");
  ASSERT_EQ(rc, 0);
  ComPtr<host::HostImage> r = ReadThrough(kJpegReader, dir / "r.jpg");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Width(), GetParam().width);
  EXPECT_EQ(r->Height(), GetParam().height);
  EXPECT_LE(WorstDifference(*r.Get(), GetParam().source_of), kJpegTolerance);
  EXPECT_EQ(Tag(dir / "r.jpg", "ExifImageWidth"), std::to_string(GetParam().width));
  EXPECT_EQ(Tag(dir / "r.jpg", "Artist"), "Jane Doe");
  EXPECT_EQ(Exiftool("-validate -warning -a -s " + (dir / "r.jpg")), "Validate                        : OK\n");
}

INSTANTIATE_TEST_SUITE_P(
    Angles, RotateCommand,
    ::testing::Values(RotateCase{"90", 48, 64, [](int32_t x, int32_t y) { return Pattern(y, 47 - x); }},
                      RotateCase{"180", 64, 48, [](int32_t x, int32_t y) { return Pattern(63 - x, 47 - y); }},
                      RotateCase{"270", 48, 64, [](int32_t x, int32_t y) { return Pattern(63 - y, x); }}),
    [](const auto& info) { return std::string("Degrees") + info.param.angle; });

TEST(RotateCommand, TurnsThePictureAsItIsShown) {
  PICODEX_REQUIRE_TOOL(kExiftool);
  TempDir dir;
  // Shown upright only after a quarter turn clockwise; a further 90 makes it a half turn.
  MakeCameraJpeg(dir, "cam.jpg", 6);
  int rc = -1;
  Picodex("rotate 90 " + (dir / "cam.jpg") + " " + (dir / "r.jpg"), &rc);
  ASSERT_EQ(rc, 0);
  ComPtr<host::HostImage> r = ReadThrough(kJpegReader, dir / "r.jpg");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Width(), 64);
  EXPECT_LE(WorstDifference(*r.Get(), [](int32_t x, int32_t y) { return Pattern(63 - x, 47 - y); }), kJpegTolerance);
  EXPECT_EQ(Tag(dir / "r.jpg", "Orientation"), "1");
}

TEST(ConvertCommand, JpegToJpegCarriesTheMetadataAndANewThumbnail) {
  PICODEX_REQUIRE_TOOL(kExiftool);
  TempDir dir;
  MakeCameraJpeg(dir, "cam.jpg", 1);
  int rc = -1;
  EXPECT_EQ(Picodex("convert " + (dir / "cam.jpg") + " " + (dir / "out.jpg"), &rc), "");
  ASSERT_EQ(rc, 0);
  for (const char* tag : {"Make", "Model", "Artist", "Copyright", "ExposureTime", "FNumber", "ISO", "Flash",
                          "DateTimeOriginal", "MeteringMode"}) {
    EXPECT_EQ(Tag(dir / "out.jpg", tag), Tag(dir / "cam.jpg", tag)) << tag;
  }
  RunCommand(std::string(kExiftool) + " -b -ThumbnailImage " + (dir / "out.jpg") + " > " + (dir / "thumb.jpg"));
  ComPtr<host::HostImage> thumb = ReadThrough(kJpegReader, dir / "thumb.jpg");
  ASSERT_TRUE(thumb) << "no thumbnail";
  EXPECT_EQ(thumb->Width(), 130);
  EXPECT_EQ(thumb->Height(), 97);
}

// A JPEG of the plug-in's with `segment` right after its start-of-image marker.
void WriteJpegWithSegment(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& segment) {
  ASSERT_TRUE(SaveThrough(kJpegWriter, MakeHostImage(32, 16, Pattern).Get(), dir / "body.jpg"));
  std::vector<uint8_t> jpeg = ReadBytes(dir / "body.jpg");
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  WriteBytes(dir / name, jpeg);
}

// An Exif segment: IFD0 with Orientation and a pointer to an Exif IFD holding a
// UserComment of `comment_bytes` bytes; `magic` 42 unless the header is to be broken.
std::vector<uint8_t> ExifSegment(uint16_t orientation, uint32_t comment_bytes, uint16_t magic = 42) {
  std::vector<uint8_t> t;
  auto u16 = [&](uint32_t v) { t.insert(t.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  t.insert(t.end(), {'I', 'I'});
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    u16(tag);
    u16(type);
    u32(count);
    u32(value);
  };
  u16(magic);
  u32(8);
  u16(2);  // IFD0 at 8
  entry(0x0112, 3, 1, orientation);
  entry(0x8769, 4, 1, 38);  // the Exif IFD at 8 + 2 + 24 + 4
  u32(0);
  u16(1);
  entry(0x9286, 7, comment_bytes, 56);  // its value right after the Exif IFD
  u32(0);
  t.resize(t.size() + comment_bytes, 'c');
  const size_t length = t.size() + 8;
  const uint8_t head[] = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> segment(sizeof head + t.size());
  std::copy(std::begin(head), std::end(head), segment.begin());
  std::copy(t.begin(), t.end(), segment.begin() + sizeof head);
  return segment;
}

// What the JPEG writer cannot keep is told in one line, and the file is still written.
TEST(MetadataCommands, TellWhatTheJpegWriterLeftOut) {
  PICODEX_REQUIRE_TOOL(kExiftool);
  TempDir dir;
  MakeCameraJpeg(dir, "gps.jpg", 1,
                 "-GPSLatitude=48.1 -GPSLatitudeRef=N -GPSLongitude=11.5 -GPSLongitudeRef=E -GPSAltitude=500 "
                 "-GPSAltitudeRef=0 -LensModel=Zoom '-OffsetTime=+01:00'");
  WriteJpegWithSegment(dir, "big.jpg", ExifSegment(1, 65400));
  const std::string gps_note =
      ": GPS (7 entries), 2 unknown tags not written: the JPEG writer keeps no GPS data and no tag it does not know\n";
  const struct {
    std::string args, output, said;
  } cases[] = {
      {"rotate 90 " + (dir / "gps.jpg"), dir / "r.jpg", "picodex: " + (dir / "r.jpg") + gps_note},
      {"orient " + (dir / "gps.jpg"), dir / "o.jpg", "picodex: " + (dir / "o.jpg") + gps_note},
      {"convert " + (dir / "gps.jpg"), dir / "c.jpg", "picodex: " + (dir / "c.jpg") + gps_note},
      {"convert " + (dir / "big.jpg"), dir / "big-out.jpg",
       "picodex: " + (dir / "big-out.jpg") +
           ": all Exif metadata (2 entries) not written: it does not fit the 64 KiB Exif segment of a JPEG file\n"},
  };
  for (const auto& c : cases) {
    int rc = -1;
    EXPECT_EQ(Picodex(c.args + " " + c.output, &rc), c.said) << c.args;
    EXPECT_EQ(rc, 0) << c.args;
    EXPECT_TRUE(fs::exists(c.output)) << c.args;
  }
  EXPECT_EQ(Tag(dir / "r.jpg", "GPSLatitude"), "");
  EXPECT_EQ(Tag(dir / "r.jpg", "Make"), "Canon");
  // Nothing dropped, nothing said.
  int rc = -1;
  EXPECT_EQ(Picodex("convert " + (dir / "r.jpg") + " " + (dir / "again.jpg"), &rc), "");
}

// `orient` turns nothing it cannot read: the output is not written. `rotate` turns
// as asked whatever the old orientation said.
TEST(OrientCommand, RefusesAnOrientationItCannotRead) {
  TempDir dir;
  WriteJpegWithSegment(dir, "nine.jpg", ExifSegment(9, 8));
  WriteJpegWithSegment(dir, "broken.jpg", ExifSegment(6, 8, 43));
  int rc = -1;
  EXPECT_EQ(Picodex("orient " + (dir / "nine.jpg") + " " + (dir / "o.jpg"), &rc),
            "picodex: cannot orient " + (dir / "nine.jpg") +
                ": its Exif orientation cannot be read (not a number from 1 to 8); " + (dir / "o.jpg") +
                " was not written\n");
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(Picodex("orient " + (dir / "broken.jpg") + " " + (dir / "o.jpg"), &rc),
            "picodex: cannot orient " + (dir / "broken.jpg") +
                ": its Exif block cannot be read, so its orientation is unknown; " + (dir / "o.jpg") +
                " was not written\n");
  EXPECT_EQ(rc, 1);
  EXPECT_FALSE(fs::exists(dir / "o.jpg"));
  Picodex("rotate 180 " + (dir / "nine.jpg") + " " + (dir / "r.jpg"), &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(fs::exists(dir / "r.jpg"));
}

TEST(OrientCommand, BadInputsAreToldAndLeaveNothingBehind) {
  TempDir dir;
  ASSERT_TRUE(SaveThrough(kJpegWriter, MakeHostImage(20, 10, Gradient).Get(), dir / "in.jpg"));
  WriteBytes(dir / "text.jpg", {'h', 'e', 'l', 'l', 'o'});
  struct Bad {
    std::string args, said;
    int rc;
  } cases[] = {
      {"orient " + (dir / "missing.jpg") + " " + (dir / "o.jpg"), "cannot read " + (dir / "missing.jpg") + ": no such file", 1},
      {"orient " + (dir / "text.jpg") + " " + (dir / "o.jpg"), "cannot read " + (dir / "text.jpg") + ": decoding failed", 1},
      {"rotate 45 " + (dir / "in.jpg") + " " + (dir / "o.jpg"), "the angle must be 90, 180 or 270", 2},
      {"rotate 90 " + (dir / "in.jpg"), "needs an angle, an input and an output", 2},
      {"orient " + (dir / "in.jpg") + " " + (dir / "no-dir/o.jpg"), "cannot write " + (dir / "no-dir/o.jpg"), 1},
      {"rotate 180 " + (dir / "in.jpg") + " " + (dir / "o.xyz"), "no writer for 'xyz'", 1},
  };
  for (const Bad& bad : cases) {
    int rc = 0;
    const std::string said = Picodex(bad.args, &rc);
    EXPECT_EQ(rc, bad.rc) << bad.args;
    EXPECT_NE(said.find(bad.said), std::string::npos) << bad.args << "\n" << said;
  }
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2);
}

}  // namespace
}  // namespace picodex::testing

// `picodex info`, `orient`, `rotate` and JPEG-to-JPEG `convert` on camera-like
// JPEGs: a picture made by the plug-in, given typical camera tags and a thumbnail
// by exiftool, the results checked by reading them back and by exiftool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "host/metadata_container.h"
#include "picture_helpers.h"

namespace picodex::testing {
namespace {

constexpr char kExiftool[] = "/usr/bin/exiftool";

std::string Picodex(const std::string& args, int* exit_code) {
  return RunCommand(Cli() + " " + args + " 2>&1", exit_code);
}

std::string Exiftool(const std::string& args) { return RunCommand(std::string(kExiftool) + " " + args + " 2>&1"); }

// Every pixel differs from its neighbours in some channel and no two corners are
// alike, so a wrong turn or mirror shows.
uint32_t Pattern(int32_t x, int32_t y) { return Bgrx(uint8_t(x * 3 + 10), uint8_t(y * 4 + 20), uint8_t(128)); }

// The application segments of a JPEG (marker, length and contents), in file order,
// and where its remaining segments begin.
struct Segments {
  std::vector<std::vector<uint8_t>> app;
  size_t rest = 2;
};

Segments ApplicationSegments(const std::vector<uint8_t>& jpeg) {
  Segments out;
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF) {
    const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (at + 2 + length > jpeg.size()) break;
    out.app.emplace_back(jpeg.begin() + ptrdiff_t(at), jpeg.begin() + ptrdiff_t(at + 2 + length));
    at += 2 + length;
  }
  out.rest = at;
  return out;
}

std::vector<std::vector<uint8_t>> SegmentsWithMarker(const std::vector<uint8_t>& jpeg, uint8_t marker) {
  std::vector<std::vector<uint8_t>> found;
  for (auto& segment : ApplicationSegments(jpeg).app) {
    if (segment[1] == marker) found.push_back(segment);
  }
  return found;
}

// A small display profile (header, one white-point tag) that exiftool accepts whole.
std::vector<uint8_t> IccProfile() {
  std::vector<uint8_t> p(164, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  auto text = [&](size_t at, const char* four) { std::copy(four, four + 4, p.begin() + ptrdiff_t(at)); };
  put32(0, 164);
  put32(8, 0x02100000);
  text(12, "mntr");
  text(16, "RGB ");
  text(20, "XYZ ");
  text(36, "acsp");
  const uint32_t d50[] = {0xF6D6, 0x10000, 0xD32D};
  for (int i = 0; i < 3; ++i) put32(68 + 4 * i, d50[i]);
  put32(128, 1);
  text(132, "wtpt");
  put32(136, 144);
  put32(140, 20);
  text(144, "XYZ ");
  for (int i = 0; i < 3; ++i) put32(152 + 4 * i, d50[i]);
  return p;
}

// A 64 x 48 camera JPEG: typical tags, a thumbnail, and `orientation` in both the
// primary and the thumbnail directory. With `icc_first`, an ICC profile segment sits
// between the JFIF and the Exif segment, as colour-managed editors and phones write.
void MakeCameraJpeg(const TempDir& dir, const std::string& name, int orientation, const std::string& extra_tags = "",
                    bool icc_first = false) {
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
  if (!icc_first) return;
  WriteBytes(dir / "profile.icc", IccProfile());
  ASSERT_EQ(Exiftool("-q -q -overwrite_original '-ICC_Profile<=" + (dir / "profile.icc") + "' " + (dir / name)), "");
  // exiftool puts the profile after the Exif segment; it is moved before it.
  const std::vector<uint8_t> jpeg = ReadBytes(dir / name);
  const Segments segments = ApplicationSegments(jpeg);
  std::vector<uint8_t> reordered(jpeg.begin(), jpeg.begin() + 2);
  for (uint8_t marker : {0xE0, 0xE2, 0xE1}) {
    for (const auto& segment : segments.app) {
      if (segment[1] == marker) reordered.insert(reordered.end(), segment.begin(), segment.end());
    }
  }
  reordered.insert(reordered.end(), jpeg.begin() + ptrdiff_t(segments.rest), jpeg.end());
  ASSERT_EQ(reordered.size(), jpeg.size()) << "only JFIF, ICC and Exif segments expected";
  WriteBytes(dir / name, reordered);
}

// exiftool's value of `tag` (numbers as numbers), or empty.
std::string Tag(const std::string& path, const std::string& tag) {
  std::string v = RunCommand(std::string(kExiftool) + " -n -s3 -" + tag + " " + path);
  while (!v.empty() && v.back() == '\n') v.pop_back();
  return v;
}

// exiftool's values of `tags` (numbers as numbers, "-" where missing), in one run.
std::map<std::string, std::string> Tags(const std::string& path, const std::vector<std::string>& tags) {
  std::string format;
  for (const std::string& tag : tags) format += (format.empty() ? "${" : "|${") + tag + "}";
  std::string line = RunCommand(std::string(kExiftool) + " -n -f -p '" + format + "' " + path);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  std::map<std::string, std::string> values;
  size_t from = 0;
  for (const std::string& tag : tags) {
    const size_t bar = std::min(line.find('|', from), line.size());
    values[tag] = line.substr(from, bar - from);
    from = bar + 1;
  }
  return values;
}

// exiftool finds nothing wrong with the file's Exif, and IFD1 describes the
// thumbnail that is really there. Returns that thumbnail.
std::string ExpectValidExif(const std::string& path) {
  EXPECT_EQ(Exiftool("-validate -warning -a -s " + path), "Validate                        : OK\n") << path;
  const std::string thumbnail = RunCommand(std::string(kExiftool) + " -b -ThumbnailImage " + path);
  const auto tags = Tags(path, {"IFD1:Compression", "IFD1:StripOffsets", "IFD1:ThumbnailLength"});
  EXPECT_EQ(tags.at("IFD1:Compression"), "6") << path;
  EXPECT_EQ(tags.at("IFD1:StripOffsets"), "-") << path;
  EXPECT_EQ(tags.at("IFD1:ThumbnailLength"), std::to_string(thumbnail.size())) << path;
  EXPECT_EQ(thumbnail.substr(0, 2), "\xFF\xD8") << path;
  return thumbnail;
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
  EXPECT_NE(text.find(dir / "cam.jpg" + ": jpeg, 64 x 48, 24 bits per pixel, "), std::string::npos) << text;
  // Display text, value name, raw value.
  for (const char* line : {"Exif Specific\\ExposureTime", "1/250 sec  [0.004]", "6 (VisualRightSideVisualTop)",
                           "Primary Image\\Artist", "Jane Doe", "5.80 mm", "5 (Pattern)"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }

  // One document for both files; tags by number and English name, typed values,
  // display text for enumerations.
  const std::string json = Picodex("info --json " + (dir / "cam.jpg") + " " + (dir / "cam.jpg"), &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1) << json;
  EXPECT_EQ(json.rfind("[{\"file\":\"" + (dir / "cam.jpg") +
                           "\",\"format\":\"jpeg\",\"width\":64,\"height\":48,\"bit_depth\":24,\"entries\":[",
                       0),
            0u);
  EXPECT_NE(json.find("{\"group\":\"Primary Image\",\"tag\":274,\"name\":\"Orientation\",\"type\":\"SHORT\","
                      "\"count\":1,\"value\":[6],\"display\":\"VisualRightSideVisualTop\",\"names\":[{\"value\":1,"
                      "\"name\":\"VisualTopVisualLeftSide\"}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"group\":\"Exif Specific\",\"tag\":33437,\"name\":\"FNumber\",\"type\":\"RATIONAL\","
                      "\"count\":1,\"value\":[[14,5]],\"display\":\"14/5    [2.800]\",\"names\":[]}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"name\":\"Artist\",\"type\":\"ASCII\",\"count\":9,\"value\":\"Jane Doe\""), std::string::npos);
  // The names stay English in any language.
  const std::string german = Picodex("--lang de info --json " + (dir / "cam.jpg"), &rc);
  for (const char* stable : {"\"group\":\"Exif Specific\",\"tag\":33437,\"name\":\"FNumber\"",
                             "\"group\":\"Primary Image\",\"tag\":274,\"name\":\"Orientation\""}) {
    EXPECT_NE(german.find(stable), std::string::npos) << stable;
  }

  // Read without decoding the picture, yet the same entries as a full read.
  ComPtr<host::HostImage> full = ReadThrough(kJpegReader, dir / "cam.jpg");
  ASSERT_TRUE(full);
  ComPtr<IMetaDataSet> set;
  ASSERT_TRUE(full->GetMetaData(set.Put()));
  const auto* container = dynamic_cast<host::MetaDataContainer*>(set.Get());
  ASSERT_TRUE(container);
  size_t names = 0;
  for (const host::MetaDataEntry& e : container->Entries()) {
    const std::string name = win::Utf16ToUtf8(e.name);
    const size_t slash = name.find('\\');
    const std::string key = "{\"group\":\"" + name.substr(0, slash) + "\",\"tag\":";
    const std::string tag_name = "\"name\":\"" + name.substr(slash + 1) + "\"";
    EXPECT_NE(json.find(key), std::string::npos) << name;
    EXPECT_NE(json.find(tag_name), std::string::npos) << name;
    ++names;
  }
  size_t listed = 0;
  for (size_t at = 0; (at = json.find("{\"group\":", at)) != std::string::npos; ++at) ++listed;
  EXPECT_EQ(listed, 2 * names);
}

TEST(InfoCommand, PicturesWithoutExifAndBadFiles) {
  TempDir dir;
  ASSERT_TRUE(SaveThrough(kPngWriter, MakeHostImage(20, 10, Gradient).Get(), dir / "p.png"));
  WriteBytes(dir / "text.jpg", {'h', 'e', 'l', 'l', 'o'});
  int rc = -1;
  EXPECT_EQ(Picodex("info " + (dir / "p.png"), &rc),
            dir / "p.png" + ": png, 20 x 10, 24 bits per pixel, 0 metadata entries\n");
  EXPECT_EQ(rc, 0);
  const std::string said =
      Picodex("info " + (dir / "missing.jpg") + " " + (dir / "text.jpg") + " " + (dir / "p.png"), &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(said.find("picodex: cannot read " + (dir / "missing.jpg") + ": No such file or directory"), std::string::npos) << said;
  EXPECT_NE(said.find("picodex: cannot read " + (dir / "text.jpg") + ": not a picture picodex can read"), std::string::npos) << said;
  EXPECT_NE(said.find(dir / "p.png" + ": png, 20 x 10"), std::string::npos) << "the good file is still shown";
  Picodex("info --xml " + (dir / "p.png"), &rc);
  EXPECT_EQ(rc, 2);
}

TEST(InfoCommand, JsonFollowsTheDocumentedSchema) {
  PICODEX_REQUIRE_TOOL(kExiftool);
  PICODEX_REQUIRE_TOOL("/usr/bin/python3");
  TempDir dir;
  MakeCameraJpeg(dir, "cam.jpg", 3);
  ASSERT_TRUE(SaveThrough(kPngWriter, MakeHostImage(20, 10, Gradient).Get(), dir / "p.png"));
  WriteBytes(dir / "bad.tif", {'I', 'I', 42, 0, 1, 2});
  const std::string files = (dir / "cam.jpg") + " " + (dir / "missing.jpg") + " " + (dir / "bad.tif") + " " +
                            (dir / "p.png");
  int rc = -1;
  RunCommand(Cli() + " info --json " + files + " >" + (dir / "doc.json") + " 2>/dev/null", &rc);
  EXPECT_EQ(rc, 1) << "two files failed";
  RunCommand(Cli() + " info --json-lines " + files + " >" + (dir / "lines.json") + " 2>/dev/null", &rc);
  EXPECT_EQ(rc, 1);
  const std::string checked =
      RunCommand("/usr/bin/python3 " PICODEX_SOURCE_DIR "/tests/integration/info_schema_check.py " PICODEX_SOURCE_DIR
                 "/doc/info.schema.json " + (dir / "doc.json") + " " + (dir / "lines.json") + " peep 2>&1");
  EXPECT_EQ(checked, "ok\n");
}

TEST(InfoCommand, ReadsSizesFromHeadersWithoutDecoding) {
  TempDir dir;
  // 30000 x 20000 pixels declared, no pixel data: only a header read can answer.
  WriteBytes(dir / "huge.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0,
                                0x75, 0x30, 0, 0, 0x4E, 0x20, 8, 2, 0, 0, 0, 0x12, 0x34, 0x56, 0x78});
  int rc = -1;
  EXPECT_EQ(Picodex("info " + (dir / "huge.png"), &rc),
            dir / "huge.png" + ": png, 30000 x 20000, 24 bits per pixel, 0 metadata entries\n");
  EXPECT_EQ(rc, 0);
  // A format our header readers leave to the decoder (WBMP) is still told, by decoding it.
  WriteBytes(dir / "dot.wbmp", {0, 0, 2, 1, 0x40});
  EXPECT_EQ(Picodex("info " + (dir / "dot.wbmp"), &rc), dir / "dot.wbmp" + ": 2 x 1, 0 metadata entries\n");
  EXPECT_EQ(rc, 0);
}

constexpr char kJpegtran[] = "/usr/bin/jpegtran";

struct OrientCase {
  int orientation;
  const char* jpegtran;  // the same turn by jpegtran
  // Where pixel (x, y) of the upright picture comes from in the stored 64 x 48 one.
  std::function<uint32_t(int32_t, int32_t)> upright;
};

void PrintTo(const OrientCase& c, std::ostream* os) { *os << c.orientation; }

class OrientCommand : public ::testing::TestWithParam<OrientCase> {};

// A photo with an ICC profile before its Exif segment, as phones write them: turned
// upright without decoding, every other segment kept, the metadata made true.
TEST_P(OrientCommand, TurnsUprightLosslesslyAndKeepsTheMetadataTrue) {
  PICODEX_REQUIRE_TOOL(kExiftool);
  PICODEX_REQUIRE_TOOL(kJpegtran);
  TempDir dir;
  MakeCameraJpeg(dir, "cam.jpg", GetParam().orientation, "", /*icc_first=*/true);
  int rc = -1;
  EXPECT_EQ(Picodex("orient " + (dir / "cam.jpg") + " " + (dir / "up.jpg"), &rc), "");
  ASSERT_EQ(rc, 0);

  const bool sides_swap = GetParam().orientation >= 5;
  const int32_t width = sides_swap ? 48 : 64, height = sides_swap ? 64 : 48;
  ComPtr<host::HostImage> up = ReadThrough(kJpegReader, dir / "up.jpg");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->Width(), width);
  EXPECT_EQ(up->Height(), height);
  EXPECT_LE(WorstDifference(*up.Get(), GetParam().upright), kJpegTolerance);
  // Not a pixel differs from jpegtran's lossless turn of the same file.
  RunCommand(std::string(kJpegtran) + " -perfect " + GetParam().jpegtran + " -outfile " + (dir / "ref.jpg") + " " +
             (dir / "cam.jpg"));
  ComPtr<host::HostImage> ref = ReadThrough(kJpegReader, dir / "ref.jpg");
  ASSERT_TRUE(ref);
  EXPECT_EQ(MaxChannelDifference(*up.Get(), *ref.Get()), 0);
  // The profile is there byte for byte, still before the Exif segment.
  const std::vector<uint8_t> in = ReadBytes(dir / "cam.jpg"), out_bytes = ReadBytes(dir / "up.jpg");
  EXPECT_EQ(SegmentsWithMarker(out_bytes, 0xE2), SegmentsWithMarker(in, 0xE2));
  const Segments out_segments = ApplicationSegments(out_bytes);
  ASSERT_GE(out_segments.app.size(), 2u);
  EXPECT_EQ(out_segments.app[out_segments.app.size() - 2][1], 0xE2);
  EXPECT_EQ(out_segments.app.back()[1], 0xE1);

  const std::string out = dir / "up.jpg";
  const std::map<std::string, std::string> expected = {
      {"IFD0:Orientation", "1"}, {"IFD1:Orientation", "1"}, {"ExifImageWidth", std::to_string(width)},
      {"ExifImageHeight", std::to_string(height)}, {"Make", "Canon"}, {"Model", "EOS Test"}, {"Artist", "Jane Doe"},
      {"Copyright", "CC0"}, {"ExposureTime", "0.004"}, {"FNumber", "2.8"}, {"ISO", "200"}, {"Flash", "16"},
      {"FocalLength", "5.8"}, {"MeteringMode", "5"}, {"DateTimeOriginal", "2024:01:02 03:04:05"},
      {"XResolution", "300"}};
  std::vector<std::string> names;
  for (const auto& [tag, value] : expected) names.push_back(tag);
  EXPECT_EQ(Tags(out, names), expected);

  // The new thumbnail is the turned picture scaled into 130 x 130.
  const std::string thumbnail = ExpectValidExif(out);
  WriteBytes(dir / "thumb.jpg", std::vector<uint8_t>(thumbnail.begin(), thumbnail.end()));
  ComPtr<host::HostImage> thumb = ReadThrough(kJpegReader, dir / "thumb.jpg");
  ASSERT_TRUE(thumb) << "no thumbnail";
  EXPECT_EQ(thumb->Width(), sides_swap ? 97 : 130);
  EXPECT_EQ(thumb->Height(), sides_swap ? 130 : 97);
  EXPECT_LE(WorstDifference(*thumb.Get(),
                            [&](int32_t x, int32_t y) {
                              return GetParam().upright(x * width / thumb->Width(), y * height / thumb->Height());
                            }),
            kJpegTolerance + 8);
}

INSTANTIATE_TEST_SUITE_P(
    EveryOrientation, OrientCommand,
    ::testing::Values(
        OrientCase{1, "-copy none", [](int32_t x, int32_t y) { return Pattern(x, y); }},
        OrientCase{2, "-flip horizontal", [](int32_t x, int32_t y) { return Pattern(63 - x, y); }},
        OrientCase{3, "-rotate 180", [](int32_t x, int32_t y) { return Pattern(63 - x, 47 - y); }},
        OrientCase{4, "-flip vertical", [](int32_t x, int32_t y) { return Pattern(x, 47 - y); }},
        OrientCase{5, "-transpose", [](int32_t x, int32_t y) { return Pattern(y, x); }},
        OrientCase{6, "-rotate 90", [](int32_t x, int32_t y) { return Pattern(y, 47 - x); }},
        OrientCase{7, "-transverse", [](int32_t x, int32_t y) { return Pattern(63 - y, 47 - x); }},
        OrientCase{8, "-rotate 270", [](int32_t x, int32_t y) { return Pattern(63 - y, x); }}),
    [](const auto& info) { return "Orientation" + std::to_string(info.param.orientation); });

// A picture whose sides are not whole blocks cannot be turned exactly: it is decoded
// and saved afresh, as --reencode asks for any picture.
TEST(OrientCommand, ReencodesWhatCannotBeTurnedExactly) {
  PICODEX_REQUIRE_TOOL(kExiftool);
  TempDir dir;
  ComPtr<host::HostImage> odd = MakeHostImage(60, 44, Pattern);
  ASSERT_TRUE(SaveThrough(kJpegWriter, odd.Get(), dir / "odd-plain.jpg"));
  WriteBytes(dir / "odd.icc", IccProfile());
  ASSERT_EQ(Exiftool("-q -q -o " + (dir / "odd.jpg") +
                     " -Make=Canon -IFD0:Orientation#=6 '-ComponentsConfiguration#=1 2 3 0' -FlashpixVersion=0100 "
                     "'-ICC_Profile<=" + (dir / "odd.icc") + "' " + (dir / "odd-plain.jpg")),
            "");
  MakeCameraJpeg(dir, "cam.jpg", 6, "", /*icc_first=*/true);
  int rc = -1;
  EXPECT_EQ(Picodex("orient " + (dir / "odd.jpg") + " " + (dir / "odd-up.jpg"), &rc), "");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Picodex("orient --reencode " + (dir / "cam.jpg") + " " + (dir / "up.jpg"), &rc), "");
  EXPECT_EQ(rc, 0);
  ComPtr<host::HostImage> odd_up = ReadThrough(kJpegReader, dir / "odd-up.jpg");
  ASSERT_TRUE(odd_up);
  EXPECT_EQ(odd_up->Width(), 44);
  EXPECT_LE(WorstDifference(*odd_up.Get(), [](int32_t x, int32_t y) { return Pattern(y, 43 - x); }), kJpegTolerance);
  for (const std::string& out : {dir / "odd-up.jpg", dir / "up.jpg"}) {
    EXPECT_EQ(Tag(out, "Orientation"), "1") << out;
    ExpectValidExif(out);
    // The decoding path writes the picture afresh: no profile comes along.
    EXPECT_TRUE(SegmentsWithMarker(ReadBytes(out), 0xE2).empty()) << out;
  }
}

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
  ExpectValidExif(dir / "r.jpg");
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
  ExpectValidExif(dir / "out.jpg");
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
      // The lossless turn keeps the GPS data; the decoding paths do not.
      {"rotate 90 " + (dir / "gps.jpg"), dir / "r.jpg",
       "picodex: " + (dir / "r.jpg") + ": 2 unknown tags not written: the JPEG writer keeps no tag it does not know\n"},
      {"orient --reencode " + (dir / "gps.jpg"), dir / "o.jpg", "picodex: " + (dir / "o.jpg") + gps_note},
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
  EXPECT_EQ(Tag(dir / "r.jpg", "GPSLatitude"), "48.1");
  EXPECT_EQ(Tag(dir / "r.jpg", "Orientation"), "1");
  EXPECT_EQ(Tag(dir / "o.jpg", "GPSLatitude"), "");
  EXPECT_EQ(Tag(dir / "o.jpg", "Make"), "Canon");
  ExpectValidExif(dir / "r.jpg");
  // Nothing dropped, nothing said.
  int rc = -1;
  EXPECT_EQ(Picodex("convert " + (dir / "c.jpg") + " " + (dir / "again.jpg"), &rc), "");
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
      {"orient " + (dir / "missing.jpg") + " " + (dir / "o.jpg"), "cannot read " + (dir / "missing.jpg") + ": No such file or directory", 1},
      {"orient " + (dir / "text.jpg") + " " + (dir / "o.jpg"), "cannot read " + (dir / "text.jpg") + ": not a picture picodex can read", 1},
      {"rotate 45 " + (dir / "in.jpg") + " " + (dir / "o.jpg"), "the angle must be 90, 180 or 270", 2},
      {"rotate 90 " + (dir / "in.jpg"), "needs an angle, an input and an output", 2},
      {"orient " + (dir / "in.jpg") + " " + (dir / "no-dir/o.jpg"), "cannot write into " + (dir / "no-dir") + ": No such file or directory", 1},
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

// `picodex convert` and `picodex filter` as a user runs them: outputs appear whole
// or not at all, failures are told in words and make the exit status non-zero.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "picture_helpers.h"

namespace picodex::testing {
namespace {

std::string Cli() {
  const char* env = std::getenv("PICODEX_CLI");
  return env && *env ? env : PICODEX_BINARY_DIR "/picodex";
}

// Runs picodex with `args`; stderr is folded into the returned text.
std::string Picodex(const std::string& args, int* exit_code) {
  return RunCommand(Cli() + " " + args + " 2>&1", exit_code);
}

// A small picture file made by the plug-in itself.
void MakePicture(const std::string& path, int32_t index) {
  ComPtr<host::HostImage> image = MakeHostImage(24, 16, Gradient);
  ASSERT_TRUE(SaveThrough(index, image.Get(), path));
}

bool OnlyTheseFiles(const std::string& dir, std::set<std::string> names) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!names.erase(entry.path().filename().string())) {
      ADD_FAILURE() << "unexpected file " << entry.path();
      return false;
    }
  }
  return names.empty();
}

TEST(ConvertCommand, ReaderByExtensionWriterByOutputOrTo) {
  TempDir dir;
  MakePicture(dir / "in.bmp", kBmpWriter);
  int rc = -1;
  EXPECT_EQ(Picodex("convert " + (dir / "in.bmp") + " " + (dir / "out.png"), &rc), "");
  EXPECT_EQ(rc, 0);
  // --to wins over the output's name; "jpeg" finds the JPEG writer through its reader.
  Picodex("convert --to jpeg " + (dir / "in.bmp") + " " + (dir / "out.data"), &rc);
  EXPECT_EQ(rc, 0);
  const std::vector<uint8_t> jpeg = ReadBytes(dir / "out.data");
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  // A misnamed input still reads: any reader decodes any format.
  fs::copy_file(dir / "out.png", dir / "really-png.tif");
  Picodex("convert " + (dir / "really-png.tif") + " " + (dir / "again.bmp"), &rc);
  EXPECT_EQ(rc, 0);
  ComPtr<host::HostImage> a = ReadThrough(kBmpReader, dir / "in.bmp");
  ComPtr<host::HostImage> b = ReadThrough(kBmpReader, dir / "again.bmp");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(MaxChannelDifference(*a.Get(), *b.Get()), 0);
}

TEST(ConvertCommand, FailuresAreToldAndLeaveNothingBehind) {
  TempDir dir;
  WriteBytes(dir / "x.tif", std::vector<uint8_t>(100, 0x42));
  WriteBytes(dir / "keep.png", {'o', 'l', 'd'});
  int rc = 0;
  const std::string said = Picodex("convert " + (dir / "x.tif") + " " + (dir / "keep.png"), &rc);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(said, "picodex: cannot read " + (dir / "x.tif") +
                      ": decoding failed (error 3, PicodexSourceFactory line 131)\n");
  EXPECT_EQ(ReadBytes(dir / "keep.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));

  MakePicture(dir / "in.bmp", kBmpWriter);
  const std::string missing = dir / "no-such-folder/out.png";
  EXPECT_EQ(Picodex("convert " + (dir / "in.bmp") + " " + missing, &rc),
            "picodex: cannot write " + missing + ": No such file or directory\n");
  EXPECT_NE(rc, 0);
  EXPECT_NE(Picodex("convert " + (dir / "in.bmp") + " " + (dir / "out.xyz"), &rc).find("no writer for 'xyz'"),
            std::string::npos);
  EXPECT_NE(rc, 0);
  EXPECT_TRUE(OnlyTheseFiles(dir.path(), {"x.tif", "keep.png", "in.bmp"}));
}

TEST(ConvertCommand, ManyFilesInWorkerProcesses) {
  TempDir dir;
  fs::create_directory(dir / "out");
  std::string inputs;
  const int32_t writers[] = {kBmpWriter, kPngWriter, kTiffWriter, kGifWriter, kPcxWriter, kTargaWriter};
  const char* names[] = {"a.bmp", "b.png", "c.tif", "d.gif", "e.pcx", "f.tga"};
  for (int i = 0; i < 6; ++i) {
    MakePicture(dir / names[i], writers[i]);
    inputs += " " + (dir / names[i]);
  }
  WriteBytes(dir / "broken.png", {1, 2, 3});
  int rc = 0;
  const std::string said =
      Picodex("convert -j 3 --to jp2 -o " + (dir / "out") + inputs + " " + (dir / "broken.png"), &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(said.find("cannot read " + (dir / "broken.png")), std::string::npos) << said;
  EXPECT_NE(said.find("converted 6 of 7 files"), std::string::npos) << said;
  EXPECT_TRUE(OnlyTheseFiles(dir / "out", {"a.jp2", "b.jp2", "c.jp2", "d.jp2", "e.jp2", "f.jp2"}));
  for (const char* n : {"a.jp2", "f.jp2"}) {
    ComPtr<host::HostImage> back = ReadThrough(kBmpReader, (dir / "out") + "/" + n);
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(back->Width(), 24);
  }
  // Two inputs that would land on one output are refused before anything runs.
  Picodex("convert --to png -o " + (dir / "out") + " " + (dir / "a.bmp") + " " + (dir / "a.bmp"), &rc);
  EXPECT_EQ(rc, 2);
}

TEST(FilterCommand, WritesTheFilteredPicture) {
  TempDir dir;
  MakePicture(dir / "in.png", kPngWriter);
  int rc = -1;
  // Not a terminal here: no progress bar, nothing said.
  EXPECT_EQ(Picodex("filter grayscale " + (dir / "in.png") + " " + (dir / "grey.bmp"), &rc), "");
  EXPECT_EQ(rc, 0);
  ComPtr<host::HostImage> grey = ReadThrough(kBmpReader, dir / "grey.bmp");
  ASSERT_TRUE(grey);
  const uint32_t p = grey->PixelAt(5, 5);
  EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
  EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);

  EXPECT_NE(Picodex("filter blur " + (dir / "in.png") + " " + (dir / "x.png"), &rc).find("unknown filter"),
            std::string::npos);
  EXPECT_EQ(rc, 2);
  Picodex("filter edges " + (dir / "missing.png") + " " + (dir / "x.png"), &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_FALSE(fs::exists(dir / "x.png"));
}

}  // namespace
}  // namespace picodex::testing

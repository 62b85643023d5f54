// `picodex convert` and `picodex filter` as a user runs them: outputs appear whole
// or not at all, failures are told in words and make the exit status non-zero.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "picture_helpers.h"

namespace picodex::testing {
namespace {

// Runs picodex with `args`; stderr is folded into the returned text.
std::string Picodex(const std::string& args, int* exit_code) {
  // The redirection comes after `args`, so a test can put its own redirection of standard input
  // there. An expected "" therefore means that neither stream carried anything.
  return RunCommand(Cli() + " " + args + " 2>&1", exit_code);
}

// A small picture file made by the plug-in itself.
void MakePicture(const std::string& path, int32_t index) {
  // Tests below rely on the 24 x 16 size: a width of 24 is read back, and (23, 15) is taken as the
  // last pixel. ASSERT_TRUE needs a function returning void and leaves just this helper, so the
  // calling test goes on with the failure recorded.
  ComPtr<host::HostImage> image = MakeHostImage(24, 16, Gradient);
  ASSERT_TRUE(SaveThrough(index, image.Get(), path));
}

// The folder must match the list exactly, subfolders counting as entries but not searched. `names`
// is a copy used as a checklist: each entry found is struck off, and an entry that was not on it
// fails at once.
bool OnlyTheseFiles(const std::string& dir, std::set<std::string> names) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!names.erase(entry.path().filename().string())) {
      ADD_FAILURE() << "unexpected file " << entry.path();
      return false;
    }
  }
  // Names still left were expected but not found.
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
  // The extension says nothing here, so the format is told from the bytes: a JPEG stream starts
  // with the marker FF D8. The size is asserted first because the indexing below is unchecked.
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
  // The picture went from BMP to PNG, then from the misnamed PNG back to BMP. Both formats are
  // lossless, so not even a difference of 1 in a channel is accepted. The JPEG above is not part
  // of this chain.
  EXPECT_EQ(MaxChannelDifference(*a.Get(), *b.Get()), 0);
}

TEST(ConvertCommand, FailuresAreToldAndLeaveNothingBehind) {
  TempDir dir;
  WriteBytes(dir / "x.tif", std::vector<uint8_t>(100, 0x42));
  // Three bytes that no PNG writer would produce: if the failed run touched the existing output,
  // the comparison below shows it.
  WriteBytes(dir / "keep.png", {'o', 'l', 'd'});
  // Starts at 0, the value the checks below reject, so an exit status that was not filled in
  // cannot pass as a failure.
  int rc = 0;
  const std::string said = Picodex("convert " + (dir / "x.tif") + " " + (dir / "keep.png"), &rc);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(said, "picodex: cannot read " + (dir / "x.tif") +
                      ": not a picture picodex can read (format not recognised, error 3, "
                      "PicodexSourceFactory line 131)\n");
  EXPECT_EQ(ReadBytes(dir / "keep.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));

  MakePicture(dir / "in.bmp", kBmpWriter);
  const std::string missing = dir / "no-such-folder/out.png";
  EXPECT_EQ(Picodex("convert " + (dir / "in.bmp") + " " + missing, &rc),
            "picodex: cannot write into " + (dir / "no-such-folder") + ": No such file or directory\n");
  EXPECT_NE(rc, 0);
  EXPECT_NE(Picodex("convert " + (dir / "in.bmp") + " " + (dir / "out.xyz"), &rc).find("no writer for 'xyz'"),
            std::string::npos);
  EXPECT_NE(rc, 0);
  // Looking at the whole folder also catches a temporary file or a partial out.xyz that the three
  // failed runs might have left.
  EXPECT_TRUE(OnlyTheseFiles(dir.path(), {"x.tif", "keep.png", "in.bmp"}));
}

TEST(ConvertCommand, ManyFilesInWorkerProcesses) {
  TempDir dir;
  fs::create_directory(dir / "out");
  std::string inputs;
  // `writers` and `names` run in parallel: writers[i] makes names[i], so a new format needs an
  // entry in both and a higher loop bound.
  const int32_t writers[] = {kBmpWriter, kPngWriter, kTiffWriter, kGifWriter, kPcxWriter, kTargaWriter};
  const char* names[] = {"a.bmp", "b.png", "c.tif", "d.gif", "e.pcx", "f.tga"};
  for (int i = 0; i < 6; ++i) {
    MakePicture(dir / names[i], writers[i]);
    inputs += " " + (dir / names[i]);
  }
  // One bad input among seven: the batch must still write the other six, count them as "6 of 7"
  // and exit with 1. No broken.jp2 may appear in the output folder.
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

TEST(CommandLine, StandardStreamsLeaveNoFilesBehind) {
  TempDir dir;
  fs::create_directory(dir / "tmp");
  MakePicture(dir / "in.bmp", kBmpWriter);
  // A shell assignment reaches just the command it stands before, so the pipeline below repeats it
  // for both picodex runs. The folder starts empty, which makes any leftover temporary file
  // visible.
  const std::string env = "TMPDIR=" + (dir / "tmp") + " ";
  int rc = -1;
  // Picture in through a pipe, out through a pipe, as PNG bytes.
  EXPECT_EQ(RunCommand("cat " + (dir / "in.bmp") + " | " + env + Cli() + " convert - --to png - | " + env + Cli() +
                           " rotate 180 - " + (dir / "out.png") + " 2>&1",
                       &rc),
            "");
  EXPECT_EQ(rc, 0);
  ComPtr<host::HostImage> in = ReadThrough(kBmpReader, dir / "in.bmp");
  ComPtr<host::HostImage> out = ReadThrough(kPngReader, dir / "out.png");
  ASSERT_TRUE(in && out);
  // Half a turn takes (x, y) to (23 - x, 15 - y), so the first pixel out is the last one in.
  EXPECT_EQ(out->PixelAt(0, 0), in->PixelAt(23, 15));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  // Failures name the stream, not a temporary file.
  EXPECT_EQ(RunCommand("printf junk | " + env + Cli() + " info - 2>&1", &rc).rfind("picodex: cannot read standard input: ", 0),
            0u);
  EXPECT_EQ(rc, 1);
  // Standard output has no extension to choose a writer by, so the format must be given.
  EXPECT_NE(Picodex("convert " + (dir / "in.bmp") + " - </dev/null", &rc).find("needs --to EXT"), std::string::npos);
  EXPECT_EQ(rc, 2);
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST(CommandLine, OptionsAnywhereAndDoubleDash) {
  TempDir dir;
  MakePicture(dir / "-x.bmp", kBmpWriter);
  int rc = -1;
  // After "--" a name starting with '-' is a file; global options may follow the command.
  EXPECT_EQ(RunCommand("cd " + dir.path() + " && " + Cli() + " convert --quiet -- -x.bmp out.png 2>&1", &rc), "");
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(fs::exists(dir / "out.png"));
  const std::string verbose = Picodex("convert " + (dir / "out.png") + " " + (dir / "out.tga") + " -v --lang de", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(verbose.find(dir / "out.png" + " -> " + (dir / "out.tga")), std::string::npos) << verbose;
  // Every command's help lists its options and the global ones.
  const std::string help = Picodex("convert --help", &rc);
  EXPECT_EQ(rc, 0);
  for (const char* option : {"--to EXT", "-o DIR", "-j N", "--set NAME=VALUE", "--quiet", "--lang LANG", "--"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  const std::string languages = Picodex("--lang list", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(languages.find("DEU  0x0407  de     German"), std::string::npos) << languages;
  EXPECT_NE(languages.find("JPN  0x0411  ja     Japanese"), std::string::npos) << languages;
  // Every translation the plug-in carries is listed.
  for (const auto& po : fs::directory_iterator(PICODEX_SOURCE_DIR "/resources/po")) {
    if (po.path().extension() != ".po") continue;
    std::string code = po.path().stem().string();
    // toupper is undefined for negative values, which a plain char may hold, hence the cast.
    for (char& c : code) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The added newline ties the match to the start of a line, the first line included. A file
    // deu.po, for example, is looked for as a line starting "DEU  0x".
    EXPECT_NE(("\n" + languages).find("\n" + code + "  0x"), std::string::npos) << code;
  }
  EXPECT_NE(Picodex("--lang xx components", &rc).find("picodex --lang list"), std::string::npos);
  EXPECT_EQ(rc, 2);
}

TEST(CommandLine, WriterOptionsForOneRunLeaveTheStoredOnesAlone) {
  TempDir dir;
  fs::create_directories(dir / "reg");
  fs::create_directories(dir / "tmp");
  // An uneven pattern whose values wrap at 256, so that JPEG size depends clearly on quality. At
  // (10, 20) the arguments are 590, 200 and 1050, which become 78, 200 and 26.
  ComPtr<host::HostImage> image = MakeHostImage(64, 48, [](int32_t x, int32_t y) {
    return Bgrx(uint8_t(x * 37 + y * 11), uint8_t(x * y), uint8_t(y * 53 - x));
  });
  ASSERT_TRUE(SaveThrough(kBmpWriter, image.Get(), dir / "in.bmp"));
  const std::string env = "PICODEX_REGISTRY_DIR=" + (dir / "reg") + " TMPDIR=" + (dir / "tmp") + " ";
  // Taken before any conversion, in a registry folder of the test's own, so the later comparison
  // shows any setting that a run stored.
  const std::string before = RunCommand(env + Cli() + " settings --json");
  int rc = -1;
  EXPECT_EQ(RunCommand(env + Cli() + " convert --set quality=5 " + (dir / "in.bmp") + " " + (dir / "low.jpg") + " 2>&1",
                       &rc),
            "");
  EXPECT_EQ(rc, 0);
  // Here the option carries its writer's name and follows the files; the run above uses the bare
  // name before them.
  RunCommand(env + Cli() + " convert " + (dir / "in.bmp") + " " + (dir / "stored.jpg") + " --set jpeg.quality=95", &rc);
  EXPECT_EQ(rc, 0);
  // Run last and without --set: had 5 or 95 been kept from the runs above, this file would match
  // one of theirs in size and a strict comparison below would fail.
  RunCommand(env + Cli() + " convert " + (dir / "in.bmp") + " " + (dir / "default.jpg"), &rc);
  EXPECT_LT(fs::file_size(dir / "low.jpg"), fs::file_size(dir / "default.jpg"));
  EXPECT_GT(fs::file_size(dir / "stored.jpg"), fs::file_size(dir / "default.jpg"));
  EXPECT_EQ(RunCommand(env + Cli() + " settings --json"), before) << "nothing stored";
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));

  // Names the run's writers do not have, values out of range, a screenshot that
  // would not be PNG: refused before anything is written.
  for (const std::string& bad : {"convert --set quality=5 " + (dir / "in.bmp") + " " + (dir / "x.png"),
                                 "convert --set quality=500 " + (dir / "in.bmp") + " " + (dir / "x.jpg"),
                                 "configure jpeg --screenshot " + (dir / "x.bmp")}) {
    EXPECT_NE(RunCommand(env + Cli() + " " + bad + " 2>&1", &rc), "");
    EXPECT_EQ(rc, 2) << bad;
  }
  EXPECT_FALSE(fs::exists(dir / "x.png") || fs::exists(dir / "x.jpg") || fs::exists(dir / "x.bmp"));
}

TEST(CommandLine, ProgressOnATerminalOnly) {
  PICODEX_REQUIRE_TOOL("/usr/bin/script");
  TempDir dir;
  fs::create_directory(dir / "out");
  MakePicture(dir / "a.bmp", kBmpWriter);
  MakePicture(dir / "b.png", kPngWriter);
  // `script` gives the command a terminal; the bar is drawn there and nowhere else.
  const auto on_terminal = [&](const std::string& args) {
    // The command sits inside double quotes for `script`, so `args` must not contain any. The
    // session log goes to /dev/null, and the terminal output comes back as the returned text.
    return RunCommand("/usr/bin/script -qec \"" + Cli() + " " + args + "\" /dev/null");
  };
  const std::string batch = on_terminal("convert -j 2 --to tga -o " + (dir / "out") + " " + (dir / "a.bmp") + " " +
                                        (dir / "b.png"));
  EXPECT_NE(batch.find("Converted 2 of 2 ["), std::string::npos) << batch;
  EXPECT_NE(batch.find("100%"), std::string::npos) << batch;
  // A single picture shows a "Writing" bar with the output's path, where the batch above counts
  // files.
  const std::string turned = on_terminal("rotate 90 " + (dir / "a.bmp") + " " + (dir / "r.png"));
  EXPECT_NE(turned.find("Writing " + (dir / "r.png") + " ["), std::string::npos) << turned;
  // Silence alone could also come from a command that did nothing, so the output file is checked
  // as well.
  EXPECT_EQ(on_terminal("--quiet convert " + (dir / "a.bmp") + " " + (dir / "q.png")), "");
  EXPECT_TRUE(fs::exists(dir / "q.png"));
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
  // Grey means that the three low bytes are equal, as in 0x404040; the top byte is left out of the
  // comparison.
  EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
  EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);

  EXPECT_NE(Picodex("filter blur " + (dir / "in.png") + " " + (dir / "x.png"), &rc).find("unknown filter"),
            std::string::npos);
  EXPECT_EQ(rc, 2);
  // A filter name that does not exist is a usage error, 2; a missing input is a failed run, 1.
  // Both runs name x.png, so the one check below covers them.
  Picodex("filter edges " + (dir / "missing.png") + " " + (dir / "x.png"), &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_FALSE(fs::exists(dir / "x.png"));
}

}  // namespace
}  // namespace picodex::testing

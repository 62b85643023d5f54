// How `picodex` fails, as a user meets it: the cause to act on first and the
// plug-in's status after it, an exit code a script can tell apart, damaged pictures
// reported instead of passed off as whole, and memory shortage said as such.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "picture_helpers.h"
#include "tests/file_damage.h"

namespace picodex::testing {
namespace {

// Runs picodex with `args`, stderr folded into the text returned. A command that
// would block (a FIFO read) is stopped by the timeout instead of hanging the test.
std::string Picodex(const std::string& args, int* exit_code) {
  return RunCommand("timeout 60 " + Cli() + " " + args + " 2>&1", exit_code);
}

// A colour picture written by the plug-in in the format of writer `index`.
std::vector<uint8_t> Photo(int32_t index, const TempDir& dir, const std::string& name,
                           int32_t width = 64, int32_t height = 128) {
  ComPtr<host::HostImage> image = MakeHostImage(width, height, Gradient);
  EXPECT_TRUE(SaveThrough(index, image.Get(), dir / name));
  return ReadBytes(dir / name);
}

std::vector<uint8_t> FirstPart(std::vector<uint8_t> bytes, size_t numerator, size_t denominator) {
  bytes.resize(bytes.size() * numerator / denominator);
  return bytes;
}

bool RunningAsRoot() { return ::geteuid() == 0; }

// Whether `actual` is `expected` with DIR replaced by `dir` and each # by a number.
bool Matches(const std::string& actual, const std::string& expected, const std::string& dir) {
  const auto literal = [](const std::string& text) {
    static const std::string kSpecial = "\\^$.|?*+()[]{}";
    std::string out;
    for (char c : text) out += kSpecial.find(c) != std::string::npos ? "\\" + std::string(1, c) : std::string(1, c);
    return out;
  };
  std::string pattern, piece;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected.compare(i, 3, "DIR") == 0 || expected[i] == '#') {
      pattern += literal(piece) + (expected[i] == '#' ? "[0-9]+" : literal(dir));
      piece.clear();
      if (expected[i] != '#') i += 2;
    } else {
      piece += expected[i];
    }
  }
  return std::regex_match(actual, std::regex(pattern + literal(piece)));
}

// --- bad input -----------------------------------------------------------------------

struct BadInputCase {
  const char* name;
  // Prepares the folder and returns picodex's arguments.
  std::function<std::string(const TempDir&)> setup;
  // What picodex says, the whole output, with DIR standing for the test's folder and
  // # for a number.
  const char* said;
  int exit_code;
  bool (*skip)() = nullptr;
};

std::string ConvertArgs(const TempDir& dir, const std::string& input, const std::string& output = "out.bmp") {
  return "convert " + (dir / input) + " " + (dir / output);
}

const BadInputCase kBadInputs[] = {
    {"MissingFile", [](const TempDir& d) { return ConvertArgs(d, "missing.png"); },
     "picodex: cannot read DIR/missing.png: No such file or directory\n", 1},
    {"Folder",
     [](const TempDir& d) {
       fs::create_directory(d / "folder.png");
       return ConvertArgs(d, "folder.png");
     },
     "picodex: cannot read DIR/folder.png: Is a directory\n", 1},
    {"Fifo",
     [](const TempDir& d) {
       EXPECT_EQ(mkfifo((d / "pipe.png").c_str(), 0600), 0);
       return ConvertArgs(d, "pipe.png");
     },
     "picodex: cannot read DIR/pipe.png: not a regular file (a FIFO)\n", 1},
    {"EmptyFile",
     [](const TempDir& d) {
       WriteBytes(d / "empty.jpg", {});
       return ConvertArgs(d, "empty.jpg");
     },
     "picodex: cannot read DIR/empty.jpg: empty file\n", 1},
    {"UnknownFormat",
     [](const TempDir& d) {
       WriteBytes(d / "junk.png", std::vector<uint8_t>(300, 0x5A));
       return ConvertArgs(d, "junk.png");
     },
     "picodex: cannot read DIR/junk.png: not a picture picodex can read (format not recognised, "
     "error 3, PicodexSourceFactory line 131)\n",
     1},
    {"UnreadableFile",
     [](const TempDir& d) {
       Photo(kPngWriter, d, "locked.png");
       fs::permissions(d / "locked.png", fs::perms::none);
       return ConvertArgs(d, "locked.png");
     },
     "picodex: cannot read DIR/locked.png: Permission denied\n", 1, RunningAsRoot},
    {"TruncatedJpeg",
     [](const TempDir& d) {
       WriteBytes(d / "cut.jpg", FirstPart(Photo(kJpegWriter, d, "whole.jpg"), 2, 3));
       return ConvertArgs(d, "cut.jpg");
     },
     "picodex: DIR/cut.jpg is damaged (Premature end of JPEG file): only part of the picture could "
     "be read; DIR/out.bmp not written (--allow-damaged writes what could be read)\n",
     3},
    {"TruncatedPng",
     [](const TempDir& d) {
       WriteBytes(d / "cut.png", FirstPart(Photo(kPngWriter, d, "whole.png"), 2, 3));
       return ConvertArgs(d, "cut.png");
     },
     "picodex: DIR/cut.png is damaged (truncated file): only part of the picture could be read; "
     "DIR/out.bmp not written (--allow-damaged writes what could be read)\n",
     3},
    {"TiffWithShortStrip",
     [](const TempDir& d) {
       // Three strips of at most 64 KB each.
       WriteBytes(d / "short.tif", file_damage::TiffWithShortLastStrip(Photo(kTiffWriter, d, "whole.tif", 256, 200)));
       return ConvertArgs(d, "short.tif");
     },
     "picodex: DIR/short.tif is damaged (Read error at scanline #; got # bytes, expected #): "
     "only part of the picture could be read; DIR/out.bmp not written (--allow-damaged writes what "
     "could be read)\n",
     3},
    // The directory of a TIFF written by the plug-in follows its strips: cut, the
    // file holds no picture at all.
    {"TruncatedTiff",
     [](const TempDir& d) {
       WriteBytes(d / "cut.tif", FirstPart(Photo(kTiffWriter, d, "whole.tif"), 2, 3));
       return ConvertArgs(d, "cut.tif");
     },
     "picodex: cannot read DIR/cut.tif: not a picture picodex can read (format not recognised, "
     "error 3, PicodexSourceFactory line 131)\n",
     1},
    // The output's folder is looked at before any input is read: the broken input
    // here would otherwise be reported first.
    {"MissingOutputFolder",
     [](const TempDir& d) {
       WriteBytes(d / "junk.png", std::vector<uint8_t>(300, 0x5A));
       return ConvertArgs(d, "junk.png", "no-such-folder/out.bmp");
     },
     "picodex: cannot write into DIR/no-such-folder: No such file or directory\n", 1},
    {"OutputFolderIsAFile",
     [](const TempDir& d) {
       Photo(kPngWriter, d, "in.png");
       WriteBytes(d / "plain", {1});
       return "convert --to bmp -o " + (d / "plain") + " " + (d / "in.png");
     },
     "picodex: cannot write into DIR/plain: Not a directory\n", 1},
    {"ReadOnlyOutputFolder",
     [](const TempDir& d) {
       Photo(kPngWriter, d, "in.png");
       fs::create_directory(d / "read-only");
       fs::permissions(d / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
       return ConvertArgs(d, "in.png", "read-only/out.bmp");
     },
     // Root writes into any folder: the refusal only exists for other users.
     "picodex: cannot write into DIR/read-only: Permission denied\n", 1, RunningAsRoot},
};

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, SaysWhyAndExitsWithItsCode) {
  const BadInputCase& c = GetParam();
  if (c.skip && c.skip()) GTEST_SKIP() << "permissions do not bind this user";
  TempDir dir;
  const std::string args = c.setup(dir);
  int rc = -1;
  const std::string said = Picodex(args, &rc);
  EXPECT_TRUE(Matches(said, c.said, dir.path())) << said;
  EXPECT_EQ(rc, c.exit_code);
  EXPECT_FALSE(fs::exists(dir / "out.bmp"));
}

INSTANTIATE_TEST_SUITE_P(Convert, BadInput, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

// --- damaged pictures ------------------------------------------------------------------

TEST(DamagedInput, AllowedOnlyWhereNothingIsReplacedByIt) {
  TempDir dir;
  const std::vector<uint8_t> cut = FirstPart(Photo(kJpegWriter, dir, "whole.jpg"), 2, 3);
  WriteBytes(dir / "cut.jpg", cut);
  int rc = -1;
  // Allowed: the readable part is written, with a warning.
  std::string said = Picodex("convert --allow-damaged " + (dir / "cut.jpg") + " " + (dir / "out.png"), &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(said.find("picodex: warning: " + (dir / "cut.jpg") + " is damaged (Premature end of JPEG file)"),
            std::string::npos) << said;
  ComPtr<host::HostImage> partial = ReadThrough(kPngReader, dir / "out.png");
  ComPtr<host::HostImage> whole = ReadThrough(kJpegReader, dir / "whole.jpg");
  ASSERT_TRUE(partial && whole);
  EXPECT_EQ(partial->Width(), 64);
  EXPECT_EQ(partial->PixelAt(10, 3), whole->PixelAt(10, 3));  // the top is the file's own

  // Never: a photo turned or rotated onto itself from what could be read of it.
  for (const std::string command : {"orient", "rotate 90"}) {
    said = Picodex(command + " --allow-damaged " + (dir / "cut.jpg") + " " + (dir / "cut.jpg"), &rc);
    EXPECT_EQ(rc, 3) << command;
    EXPECT_NE(said.find("not replacing it with what could be read"), std::string::npos) << said;
    EXPECT_EQ(ReadBytes(dir / "cut.jpg"), cut) << command;
  }
  // Not allowed: refused, and nothing written.
  Picodex("rotate 90 " + (dir / "cut.jpg") + " " + (dir / "turned.jpg"), &rc);
  EXPECT_EQ(rc, 3);
  EXPECT_FALSE(fs::exists(dir / "turned.jpg"));

  // info reads the size from the header and decodes no pixels, so a file cut short
  // in its pixels shows its size; converting it is what finds the damage.
  WriteBytes(dir / "cut.png", FirstPart(Photo(kPngWriter, dir, "whole.png"), 2, 3));
  said = Picodex("info " + (dir / "cut.png"), &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(said.find("64 x 128"), std::string::npos) << said;
  Picodex("convert " + (dir / "cut.png") + " " + (dir / "cut.bmp"), &rc);
  EXPECT_EQ(rc, 3);
  EXPECT_FALSE(fs::exists(dir / "cut.bmp"));
}

// Workers write whole lines, and a batch's exit code tells failures from damage.
TEST(DamagedInput, BatchInWorkersCountsEachKind) {
  TempDir dir;
  fs::create_directory(dir / "out");
  std::string inputs;
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    Photo(kPngWriter, dir, name);
    inputs += " " + (dir / name);
  }
  WriteBytes(dir / "cut.jpg", FirstPart(Photo(kJpegWriter, dir, "whole.jpg"), 2, 3));
  int rc = -1;
  std::string said = Picodex("convert -j 2 --to bmp -o " + (dir / "out") + inputs + " " + (dir / "cut.jpg"), &rc);
  EXPECT_EQ(rc, 3);
  EXPECT_NE(said.find("converted 3 of 4 files"), std::string::npos) << said;
  EXPECT_NE(said.find("(1 damaged, not written)"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(dir / "out/cut.bmp"));

  // Many failing files in four workers: every line is one whole message.
  std::string missing;
  for (int i = 0; i < 60; ++i) missing += " " + (dir / ("missing-" + std::to_string(i) + ".png"));
  said = Picodex("convert -j 4 --to bmp -o " + (dir / "out") + missing + " " + (dir / "a.png"), &rc);
  EXPECT_EQ(rc, 1);
  std::istringstream lines(said);
  const std::regex whole_line("picodex: (cannot read .*/missing-[0-9]+\\.png: No such file or directory|"
                              "converted 1 of 61 files in [0-9.]+ s \\(60 failed\\))");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(std::regex_match(line, whole_line)) << line;
  }
  EXPECT_EQ(count, 61);
}

// --- out of memory -----------------------------------------------------------------------

// A valid RGB PNG of w x h black pixels, made without compressing w*h*3 bytes: one
// row's deflate block, flushed so it depends on nothing before it, repeated.
std::vector<uint8_t> BlackPng(uint32_t w, uint32_t h) {
  std::vector<uint8_t> row(1 + size_t(w) * 3, 0);  // filter byte 0, then the pixels
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> block(row.size() + 1024);
  z.next_in = row.data();
  z.avail_in = static_cast<uInt>(row.size());
  z.next_out = block.data();
  z.avail_out = static_cast<uInt>(block.size());
  EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  block.resize(block.size() - z.avail_out);
  deflateEnd(&z);
  std::vector<uint8_t> idat = {0x78, 0x01};  // zlib header: deflate, 32K window
  for (uint32_t y = 0; y < h; ++y) idat.insert(idat.end(), block.begin(), block.end());
  idat.insert(idat.end(), {0x03, 0x00});  // an empty final block
  const uint64_t total = uint64_t(row.size()) * h;
  const uint32_t adler = uint32_t(total % 65521) << 16 | 1;  // all bytes zero
  for (int shift = 24; shift >= 0; shift -= 8) idat.push_back(uint8_t(adler >> shift));

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto chunk = [&png](const char* type, const std::vector<uint8_t>& data) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(data.size() >> shift));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uint32_t crc = crc32(0, png.data() + start, static_cast<uInt>(png.size() - start));
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(crc >> shift));
  };
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(uint8_t(v >> shift));
  }
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, filter 0, no interlace
  chunk("IHDR", ihdr);
  chunk("IDAT", idat);
  chunk("IEND", {});
  return png;
}

// Runs picodex with its address space limited to `limit_bytes`; what it said on
// stderr, and its exit code.
std::string PicodexWithMemory(uint64_t limit_bytes, const std::vector<std::string>& args, int* exit_code) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const std::string cli = Cli();
  std::vector<char*> argv = {const_cast<char*>(cli.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDERR_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    const rlimit limit{limit_bytes, limit_bytes};
    ::setrlimit(RLIMIT_AS, &limit);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return said;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer reserves terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

// Memory running out while a large, valid picture is decoded is told as that: not
// as success with an empty picture, not as a broken file or a write error.
TEST(OutOfMemory, IsToldAsSuchAndWritesNothing) {
  if (kSanitized) GTEST_SKIP() << "address-space limits do not mix with the sanitizer";
  TempDir dir;
  WriteBytes(dir / "big.png", BlackPng(8000, 8000));  // 192 MB of pixels in 1 MB of file
  Photo(kPngWriter, dir, "small.png");
  const struct {
    uint64_t limit_mb;
    const char* cause;
  } kLimits[] = {
      // The kit's picture (192 MB) does not fit beside the program.
      {190, "out of memory (error 3, PicodexSourceFactory line 131)"},
      // It fits, and the host's copy (256 MB more) does not.
      {320, "out of memory (the host image could not be created, error 6, PixBufCxImage2Vane line 66)"},
  };
  for (const auto& l : kLimits) {
    SCOPED_TRACE(std::to_string(l.limit_mb) + " MB");
    const uint64_t limit = l.limit_mb << 20;
    int rc = -1;
    // The limit leaves room for the program and a small picture.
    std::string said = PicodexWithMemory(limit, {"convert", dir / "small.png", dir / "small.bmp"}, &rc);
    ASSERT_EQ(rc, 0) << said;
    said = PicodexWithMemory(limit, {"convert", dir / "big.png", dir / "big.bmp"}, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(said, "picodex: cannot read " + (dir / "big.png") + ": " + l.cause + "\n");
    EXPECT_FALSE(fs::exists(dir / "big.bmp"));
  }
  // info reads the size from the header, so it needs no room for the pixels
  // (it printed "0 x 0" with success here when it decoded the whole picture).
  int rc = -1;
  const std::string said = PicodexWithMemory(200ull << 20, {"info", dir / "big.png"}, &rc);
  EXPECT_EQ(rc, 0) << said;
  EXPECT_NE(said.find("8000 x 8000"), std::string::npos) << said;
}

// A saver that cannot get the memory for its copy of the picture says so in its
// status (the write-failure place, with the platform's ENOMEM). (The PCX writer
// copies the picture into the kit; the BMP, JPEG and PNG writers write from the
// host's rows and need no such copy.)
TEST(OutOfMemory, SaverStatusCarriesTheCause) {
  if (kSanitized) GTEST_SKIP() << "address-space limits do not mix with the sanitizer";
  TempDir dir;
  ComPtr<host::HostImage> big = MakeHostImage(6000, 5000, [](int32_t, int32_t) { return 0u; });
  // The plug-in is loaded and the saver made before memory gets short.
  auto factory = Initialized<IImageSaverFactory>(kPcxWriter, IID_IImageSaverFactory);
  ComPtr<IImageSaver> saver;
  ASSERT_TRUE(factory && factory->CreateSaver(saver.Put(), nullptr));
  const std::u16string target = U16(dir / "big.pcx");
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only a little more address space than the child already has: not enough for
    // the saver's 90 MB copy of the picture. (The copy is that large because memory
    // that earlier tests freed stays in the heap's address space and can serve
    // an allocation of tens of megabytes.)
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    const uint64_t limit = pages * uint64_t(::sysconf(_SC_PAGESIZE)) + (16ull << 20);
    const rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_AS, &rl);
    IStatus* status = nullptr;
    const bool saved = saver->Save(target.c_str(), big.Get(), &status);
    const bool right = !saved && StatusText(status) == "11 PcxTargetItem 108" &&
                       status->GetSystemError() == ENOMEM;
    if (!right) {
      std::fprintf(stderr, "saved %d, status %s, system error %d\n", saved, StatusText(status).c_str(),
                   status ? status->GetSystemError() : -1);
    }
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(dir / "big.pcx"));
}

}  // namespace
}  // namespace picodex::testing

// What `picodex` does to the folder it writes into, run as a user would run it and
// as someone sharing the folder might attack it: a planted link is never followed, a
// replaced picture keeps its mode (and group), and a full disk or an interrupt at any
// step leaves the old picture and nothing else.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "host/metadata_container.h"
#include "picture_helpers.h"

extern char** environ;

namespace picodex::testing {
namespace {

struct Outcome {
  bool signaled = false;
  int code = -1;  // exit status, or the signal when signaled
  std::string said;
};

// Runs picodex with `args` and extra environment entries; stdout and stderr are
// collected in a file outside the folders under test.
Outcome RunPicodex(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& log) {
  // The extra entries replace ours of the same name; sanitizer options are added to.
  std::vector<std::string> all_env;
  for (char** e = environ; *e; ++e) all_env.emplace_back(*e);
  for (const std::string& extra : env) {
    const std::string name = extra.substr(0, extra.find('=') + 1);
    auto same = std::find_if(all_env.begin(), all_env.end(),
                             [&](const std::string& e) { return e.starts_with(name); });
    if (same == all_env.end()) {
      all_env.push_back(extra);
    } else if (name == "ASAN_OPTIONS=") {
      *same += ":" + extra.substr(name.size());
    } else {
      *same = extra;
    }
  }
  std::vector<std::string> all_args = {Cli()};
  all_args.insert(all_args.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : all_args) argv.push_back(a.data());
  for (auto& e : all_env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  Outcome out;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return out;
  out.signaled = WIFSIGNALED(status);
  out.code = out.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
  const std::vector<uint8_t> bytes = ReadBytes(log);
  out.said.assign(bytes.begin(), bytes.end());
  return out;
}

// Every entry of a folder with what it is: a link's destination, a file's mode.
std::map<std::string, std::string> Listing(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    out[name] = fs::is_symlink(e.symlink_status()) ? "-> " + fs::read_symlink(e.path()).string() : "file";
  }
  return out;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st;
}

// A photo as a camera leaves it: a JPEG with an Exif block, so that writing it again
// runs the Exif step too.
void MakePhoto(const std::string& path, int32_t width, int32_t height) {
  ComPtr<host::HostImage> image = MakeHostImage(width, height, Gradient);
  ComPtr<host::MetaDataContainer> metadata = host::MetaDataContainer::Create();
  ASSERT_TRUE(image->AttachMetaData(static_cast<IMetaDataSet*>(metadata.Get())));
  ASSERT_TRUE(SaveThrough(kJpegWriter, image.Get(), path));
}

bool IsJpegWithExif(const std::vector<uint8_t>& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && text.find("Exif") != std::string::npos;
}

enum class Target { kFile, kLink };
enum class Fault { kNone, kDiskFullInPixels, kDiskFullInExif, kTermInPixels, kTermInExif };

struct SafetyCase {
  const char* name;
  mode_t mode;
  bool other_group;  // the picture belongs to a group we do not run as
  Target target;
  Fault fault;
};

constexpr SafetyCase kCases[] = {
    {"Private", 0600, false, Target::kFile, Fault::kNone},
    {"ReadOnly", 0444, false, Target::kFile, Fault::kNone},
    {"SharedWithOtherGroup", 0664, true, Target::kFile, Fault::kNone},
    {"ThroughLink", 0640, false, Target::kLink, Fault::kNone},
    {"DiskFullInPixelWrite", 0600, false, Target::kFile, Fault::kDiskFullInPixels},
    {"DiskFullInExifStep", 0644, false, Target::kFile, Fault::kDiskFullInExif},
    {"DiskFullInExifStepThroughLink", 0644, false, Target::kLink, Fault::kDiskFullInExif},
    {"TermInPixelWrite", 0600, false, Target::kFile, Fault::kTermInPixels},
    {"TermInExifStep", 0444, false, Target::kFile, Fault::kTermInExif},
    {"TermInExifStepThroughLink", 0600, false, Target::kLink, Fault::kTermInExif},
};

// Names a save of out/photo.jpg might have used, now or in earlier versions: each
// holds a link to a file the user may write, which must never change.
const char* const kPlantedNames[] = {
    "photo.jpg.tmp", "photo.jpg.bak", ".photo.jpg.tmp", ".photo.jpg.picodex-tmp",
    "~VLM1.tmp",     "~VLM0001.tmp",  "~VLMFFFF.tmp",   ".photo.jpg.1-0.picodex-tmp",
};

class OutputSafety : public ::testing::TestWithParam<SafetyCase> {};

TEST_P(OutputSafety, VictimUntouchedOldBytesOrNewWithModeNothingElse) {
  const SafetyCase& c = GetParam();
  TempDir dir;
  fs::create_directory(dir / "in");
  fs::create_directory(dir / "out");
  fs::create_directory(dir / "album");
  MakePhoto(dir / "in/picture.jpg", 64, 48);

  const std::vector<uint8_t> old_bytes = {0xFF, 0xD8, 'o', 'l', 'd', 0xFF, 0xD9};
  const std::vector<uint8_t> victim_bytes = {'v', 'i', 'c', 't', 'i', 'm'};
  WriteBytes(dir / "victim", victim_bytes);
  // The picture itself, or a link to it in another folder.
  const std::string picture = c.target == Target::kLink ? dir / "album/photo.jpg" : dir / "out/photo.jpg";
  WriteBytes(picture, old_bytes);
  if (c.target == Target::kLink) fs::create_symlink("../album/photo.jpg", dir / "out/photo.jpg");
  for (const char* name : kPlantedNames) {
    fs::create_symlink(dir / "victim", (dir / "out/") + name);
    fs::create_symlink(dir / "victim", (dir / "album/") + name);
  }
  gid_t gid = getegid();
  if (c.other_group) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another group needs privileges";
    gid = gid == 1 ? 2 : 1;
    ASSERT_EQ(chown(picture.c_str(), geteuid(), gid), 0);
  }
  ASSERT_EQ(chmod(picture.c_str(), c.mode), 0);
  const auto out_before = Listing(dir / "out");
  const auto album_before = Listing(dir / "album");

  std::vector<std::string> env;
  if (c.fault != Fault::kNone) {
    const bool in_pixels = c.fault == Fault::kDiskFullInPixels || c.fault == Fault::kTermInPixels;
    const bool term = c.fault == Fault::kTermInPixels || c.fault == Fault::kTermInExif;
    env = {std::string("LD_PRELOAD=") + PICODEX_FAULT_PRELOAD,
           // A sanitizer runtime would otherwise insist on coming first.
           "ASAN_OPTIONS=verify_asan_link_order=0",
           // The pixel write goes to the save's temporary file, the Exif step to its own.
           std::string("PICODEX_FAULT_FILE=") + (in_pixels ? ".picodex-tmp" : "/~VLM"),
           std::string("PICODEX_FAULT=") + (term ? "sigterm" : "enospc"), "PICODEX_FAULT_AFTER=100"};
  }
  const Outcome run = RunPicodex({"convert", dir / "in/picture.jpg", dir / "out/photo.jpg"}, env,
                                 dir / "said.txt");

  EXPECT_EQ(ReadBytes(dir / "victim"), victim_bytes);
  EXPECT_EQ(Listing(dir / "out"), out_before);
  EXPECT_EQ(Listing(dir / "album"), album_before);
  const struct stat st = StatOf(picture);
  EXPECT_EQ(st.st_mode & 07777, c.mode);
  EXPECT_EQ(st.st_gid, gid);
  switch (c.fault) {
    case Fault::kNone:
      EXPECT_FALSE(run.signaled);
      EXPECT_EQ(run.code, 0) << run.said;
      EXPECT_TRUE(IsJpegWithExif(ReadBytes(picture)));
      break;
    case Fault::kDiskFullInPixels:
    case Fault::kDiskFullInExif:
      EXPECT_FALSE(run.signaled);
      EXPECT_NE(run.code, 0);
      EXPECT_NE(run.said.find("cannot write"), std::string::npos) << run.said;
      EXPECT_EQ(ReadBytes(picture), old_bytes);
      break;
    case Fault::kTermInPixels:
    case Fault::kTermInExif:
      EXPECT_TRUE(run.signaled);
      EXPECT_EQ(run.code, SIGTERM);
      EXPECT_EQ(ReadBytes(picture), old_bytes);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputSafety, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// `orient a.jpg a.jpg` rewrites a private photo in place: it stays private.
TEST(OutputSafetyInPlace, RewritingAPhotoKeepsItsMode) {
  TempDir dir;
  MakePhoto(dir / "a.jpg", 32, 24);
  ASSERT_EQ(chmod((dir / "a.jpg").c_str(), 0600), 0);
  const Outcome run = RunPicodex({"orient", dir / "a.jpg", dir / "a.jpg"}, {}, dir / "said.txt");
  EXPECT_EQ(run.code, 0) << run.said;
  EXPECT_TRUE(IsJpegWithExif(ReadBytes(dir / "a.jpg")));
  EXPECT_EQ(StatOf(dir / "a.jpg").st_mode & 07777, 0600u);
  fs::remove(dir / "said.txt");
  EXPECT_EQ(Listing(dir.path()), (std::map<std::string, std::string>{{"a.jpg", "file"}}));
}

// A real full disk: a small file system of its own, filled so that the picture's
// bytes fit but its copy with the Exif block does not (and, second, so that not even
// the picture fits). Needs the privilege to mount one.
TEST(OutputSafetyInPlace, RealFullDiskLeavesTheOldPicture) {
  TempDir dir;
  fs::create_directory(dir / "small");
  if (mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here: " << strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{dir / "small"};
  MakePhoto(dir / "picture.jpg", 160, 120);
  // How large the finished JPEG is, written where there is room.
  ASSERT_EQ(RunPicodex({"convert", dir / "picture.jpg", dir / "sized.jpg"}, {}, dir / "said.txt").code, 0);
  const auto jpeg_size = fs::file_size(dir / "sized.jpg");
  const std::vector<uint8_t> old_bytes = {0xFF, 0xD8, 'o', 'l', 'd', 0xFF, 0xD9};
  const std::string target = dir / "small/photo.jpg";

  // Room left: enough for the picture without its Exif block, then less than half.
  for (const uint64_t room : {jpeg_size + 4096, jpeg_size / 2}) {
    SCOPED_TRACE(room);
    fs::remove(dir / "small/filler");
    WriteBytes(target, old_bytes);
    const auto space = fs::space(dir / "small");
    ASSERT_GT(space.available, room);
    WriteBytes(dir / "small/filler", std::vector<uint8_t>(space.available - room, 0));
    const Outcome run = RunPicodex({"convert", dir / "picture.jpg", target}, {}, dir / "said.txt");
    EXPECT_NE(run.code, 0);
    EXPECT_NE(run.said.find("cannot write " + target + ": No space left on device ("), std::string::npos)
        << run.said;
    EXPECT_EQ(ReadBytes(target), old_bytes);
    EXPECT_EQ(Listing(dir / "small"),
              (std::map<std::string, std::string>{{"filler", "file"}, {"photo.jpg", "file"}}));
  }
}

}  // namespace
}  // namespace picodex::testing

// Replacing a file beside a user's files: the new version takes the old one's place
// and mode in one step, and every other path leaves the folder as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win/file_replacement.h"

namespace picodex::win {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// One folder per test program run, removed when it ends.
const fs::path& RunRoot() {
  static const struct Root {
    fs::path path = fs::temp_directory_path() / ("picodex_files_" + std::to_string(getpid()));
    ~Root() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } root;
  return root.path;
}

fs::path FreshDir(const std::string& name) {
  const fs::path dir = RunRoot() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void Put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
std::string Get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct ModeCase {
  const char* name;
  mode_t mode;
  bool other_group;  // given to a group we do not run as (only a privileged process can)
};

class ReplaceKeepsMode : public testing::TestWithParam<ModeCase> {};

TEST_P(ReplaceKeepsMode, NewContentOldModeNothingElse) {
  const ModeCase& c = GetParam();
  const fs::path dir = FreshDir(std::string("mode_") + c.name);
  const fs::path target = dir / "photo.jpg";
  Put(target, "old");
  gid_t gid = getegid();
  if (c.other_group) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another group needs privileges";
    gid = gid == 1 ? 2 : 1;
    ASSERT_EQ(chown(target.c_str(), geteuid(), gid), 0);
  }
  ASSERT_EQ(chmod(target.c_str(), c.mode), 0);

  FileReplacement file;
  ASSERT_TRUE(file.Begin(target.string())) << strerror(file.error());
  struct stat temp_stat {};
  ASSERT_EQ(lstat(file.temp_path().c_str(), &temp_stat), 0);
  EXPECT_EQ(temp_stat.st_mode & 07777, 0600u) << "private while incomplete";
  EXPECT_EQ(fs::path(file.temp_path()).parent_path(), dir);
  ASSERT_TRUE(file.Write(B("new")));
  ASSERT_TRUE(file.Commit()) << strerror(file.error());

  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(Get(target), "new");
  EXPECT_EQ(st.st_mode & 07777, c.mode);
  EXPECT_EQ(st.st_gid, gid);
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"photo.jpg"});
}

INSTANTIATE_TEST_SUITE_P(Modes, ReplaceKeepsMode,
                         testing::Values(ModeCase{"Private", 0600, false},
                                         ModeCase{"ReadOnly", 0444, false},
                                         ModeCase{"GroupWritableOtherGroup", 0664, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileReplacement, NewFileGetsTheUsualModeAndNamesAreUnpredictable) {
  const fs::path dir = FreshDir("new_file");
  const mode_t old_mask = umask(027);
  FileReplacement a, b;
  ASSERT_TRUE(a.Begin((dir / "out.png").string()));
  ASSERT_TRUE(b.Begin((dir / "out.png").string()));
  EXPECT_NE(a.temp_path(), b.temp_path());
  EXPECT_EQ(fs::path(a.temp_path()).filename().string().find(std::to_string(getpid())), std::string::npos);
  ASSERT_TRUE(a.Write(B("png")) && a.Commit());
  umask(old_mask);
  b.Abandon();
  EXPECT_EQ(fs::status(dir / "out.png").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.png"});
}

// The photo a link points to is the one rewritten, in its own folder; the link stays.
TEST(FileReplacement, SymbolicLinkTargetRewritesThePhotoAndKeepsTheLink) {
  const fs::path dir = FreshDir("link");
  fs::create_directories(dir / "album");
  fs::create_directories(dir / "links");
  Put(dir / "album" / "real.jpg", "old");
  fs::permissions(dir / "album" / "real.jpg", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("../album/real.jpg", dir / "links" / "hop1");
  fs::create_symlink("hop1", dir / "links" / "photo.jpg");
  FileReplacement file;
  ASSERT_TRUE(file.Begin((dir / "links" / "photo.jpg").string()));
  EXPECT_EQ(fs::path(file.temp_path()).parent_path(), dir / "links" / ".." / "album");
  ASSERT_TRUE(file.Write(B("new")) && file.Commit());
  EXPECT_TRUE(fs::is_symlink(dir / "links" / "photo.jpg"));
  EXPECT_EQ(Get(dir / "album" / "real.jpg"), "new");
  EXPECT_EQ(fs::status(dir / "album" / "real.jpg").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Listing(dir / "album"), std::vector<std::string>{"real.jpg"});
  EXPECT_EQ(Listing(dir / "links"), (std::vector<std::string>{"hop1", "photo.jpg"}));
}

TEST(FileReplacement, RefusesWhatCannotBeReplacedAndLeavesNothing) {
  const fs::path dir = FreshDir("refused");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directories(dir / "folder");
  fs::create_symlink("loop", dir / "loop");
  struct Case {
    fs::path target;
    int error;
  } cases[] = {{dir / "folder", EISDIR},
               {dir / "pipe", ENOTSUP},
               {dir / "missing" / "out.png", ENOENT},
               {dir / "loop", ELOOP}};
  for (const Case& c : cases) {
    FileReplacement file;
    EXPECT_FALSE(file.Begin(c.target.string())) << c.target;
    EXPECT_EQ(file.error(), c.error) << c.target;
  }
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"folder", "loop", "pipe"}));
}

TEST(FileReplacement, UncommittedTemporaryFileGoesAway) {
  const fs::path dir = FreshDir("abandon");
  Put(dir / "photo.jpg", "old");
  {
    FileReplacement file;
    ASSERT_TRUE(file.Begin((dir / "photo.jpg").string()));
    ASSERT_TRUE(file.Write(B("half")));
  }
  EXPECT_EQ(Get(dir / "photo.jpg"), "old");
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"photo.jpg"});
}

// A file another writer put at the temporary name is taken at commit, with the
// target's mode; a link planted there instead is refused, not followed.
TEST(FileReplacement, CommitTakesTheFileNowAtTheTemporaryNameButNeverALink) {
  const fs::path dir = FreshDir("reopen");
  Put(dir / "photo.jpg", "old");
  ASSERT_EQ(chmod((dir / "photo.jpg").c_str(), 0640), 0);
  Put(dir / "victim", "victim");
  {
    FileReplacement file;
    ASSERT_TRUE(file.Begin((dir / "photo.jpg").string()) && file.CloseTemp());
    Put(dir / "written", "new");
    fs::rename(dir / "written", file.temp_path());
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Get(dir / "photo.jpg"), "new");
    EXPECT_EQ(fs::status(dir / "photo.jpg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
  {
    FileReplacement file;
    ASSERT_TRUE(file.Begin((dir / "photo.jpg").string()) && file.CloseTemp());
    fs::remove(file.temp_path());
    fs::create_symlink("victim", file.temp_path());
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.error(), ELOOP);
  }
  EXPECT_EQ(Get(dir / "photo.jpg"), "new");
  EXPECT_EQ(Get(dir / "victim"), "victim");
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"photo.jpg", "victim"}));
}

// A save into the temporary file that another replacement handed out (the host's
// file, replaced by the plug-in's writer and again by its metadata step) leaves the
// syncing to that one's commit, which still produces the file; every other target is
// synced by its own replacement.
TEST(FileReplacement, ReplacingAnOwnersTemporaryFileLeavesTheSyncToIt) {
  const fs::path dir = FreshDir("nested");
  Put(dir / "photo.jpg", "old");
  ASSERT_EQ(chmod((dir / "photo.jpg").c_str(), 0640), 0);
  Put(dir / "plain.jpg", "plain");
  FileReplacement outer;
  ASSERT_TRUE(outer.Begin((dir / "photo.jpg").string()));
  {
    // Still open: its commit would sync its own descriptor, not what the name holds.
    FileReplacement early;
    ASSERT_TRUE(early.Begin(outer.temp_path()));
    EXPECT_FALSE(early.sync_left_to_owner());
  }
  ASSERT_TRUE(outer.CloseTemp());
  for (const char* bytes : {"encoded", "encoded with metadata"}) {
    SCOPED_TRACE(bytes);
    FileReplacement inner;
    ASSERT_TRUE(inner.Begin(outer.temp_path(), "~step"));
    EXPECT_TRUE(inner.sync_left_to_owner());
    ASSERT_TRUE(inner.Write(B(bytes)) && inner.Commit()) << strerror(inner.error());
    EXPECT_EQ(Get(outer.temp_path()), bytes);
    EXPECT_EQ(Listing(dir).size(), 3u) << "photo.jpg, plain.jpg and the owner's file";
  }
  {
    FileReplacement other;
    ASSERT_TRUE(other.Begin((dir / "plain.jpg").string()));
    EXPECT_FALSE(other.sync_left_to_owner());
  }
  const std::string outer_temp = outer.temp_path();
  ASSERT_TRUE(outer.Commit()) << strerror(outer.error());
  EXPECT_EQ(Get(dir / "photo.jpg"), "encoded with metadata");
  EXPECT_EQ(fs::status(dir / "photo.jpg").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"photo.jpg", "plain.jpg"}));
  // Once committed the name is no one's: a new file there syncs itself.
  Put(outer_temp, "stray");
  FileReplacement late;
  ASSERT_TRUE(late.Begin(outer_temp));
  EXPECT_FALSE(late.sync_left_to_owner());
}

// An inner replacement abandoned (a failed save) leaves the owner's file to the owner,
// which removes it in turn.
TEST(FileReplacement, FailedSaveIntoOwnersFileLeavesNothing) {
  const fs::path dir = FreshDir("nested_failure");
  Put(dir / "photo.jpg", "old");
  {
    FileReplacement outer;
    ASSERT_TRUE(outer.Begin((dir / "photo.jpg").string()) && outer.CloseTemp());
    FileReplacement inner;
    ASSERT_TRUE(inner.Begin(outer.temp_path()) && inner.Write(B("half")));
    inner.Abandon();
    EXPECT_TRUE(fs::exists(outer.temp_path()));
    EXPECT_EQ(Listing(dir).size(), 2u);
  }
  EXPECT_EQ(Get(dir / "photo.jpg"), "old");
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"photo.jpg"});
}

// An interrupt removes the files being written, then ends the process as it would
// have without us.
TEST(FileReplacement, InterruptRemovesTemporaryFiles) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const fs::path dir = FreshDir("interrupt_" + std::to_string(signal_number));
    Put(dir / "photo.jpg", "old");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FileReplacement a, b, inner;
      if (!a.Begin((dir / "photo.jpg").string()) || !b.Begin((dir / "other.png").string())) _exit(3);
      if (!a.Write(B("half"))) _exit(4);
      // A save into b's handed-out file, cut off half-way: both go.
      if (!b.CloseTemp() || !inner.Begin(b.temp_path()) || !inner.Write(B("half"))) _exit(6);
      raise(signal_number);
      _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(Get(dir / "photo.jpg"), "old");
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"photo.jpg"});
  }
}

}  // namespace
}  // namespace picodex::win

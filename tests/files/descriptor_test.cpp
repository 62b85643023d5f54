// Descriptor-level file access and path helpers of the file services.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win/files.h"

namespace picodex::win {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own. The process id in the name keeps test programs
// running at the same time apart.
class DescriptorTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("picodex_descriptors_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST(PathSeparators, LastSeparatorIsTheSlash) {
  struct Case {
    std::u16string path;
    size_t expected;
  };
  // Positions are zero-based: in the first path the slashes are at 0, 4 and 10, and the last one
  // counts. npos stands for a path without a slash, the empty one included.
  const Case cases[] = {
      {u"/usr/share/help.chm", 10},
      {u"help.chm", std::u16string::npos},
      {u"dir/", 3},
      {u"a\\b.chm", std::u16string::npos},  // a backslash is part of a Linux name
      {u"", std::u16string::npos},
  };
  for (const Case& c : cases) EXPECT_EQ(LastPathSeparator(c.path), c.expected);
}

TEST_F(DescriptorTest, ReadsAtPositionsWithoutMovingAndDescribesTheFile) {
  const fs::path file = dir_ / "data.bin";
  // The temporary stream closes at the end of this statement, so all ten bytes are in the file
  // before it is opened for reading.
  std::ofstream(file, std::ios::binary) << "0123456789";
  const int fd = OpenForReading(file.string());
  ASSERT_GE(fd, 0);
  struct Case {
    uint64_t position;
    size_t count;
    std::string expected;
  };
  // Asking for 10 bytes at 6 yields the four that remain. At or past the end the result is zero
  // bytes, not an error. The last case goes back to 2, which works only if earlier reads do not
  // decide where the next one starts.
  const Case cases[] = {{0, 4, "0123"}, {6, 10, "6789"}, {10, 4, ""}, {1000, 4, ""}, {2, 3, "234"}};
  for (const Case& c : cases) {
    std::string buffer(c.count, '\0');
    const int64_t n = ReadAt(fd, buffer.data(), c.count, c.position);
    ASSERT_GE(n, 0);
    // Cut to the number of bytes read, so a short read compares equal without the zero padding.
    buffer.resize(static_cast<size_t>(n));
    EXPECT_EQ(buffer, c.expected) << "at " << c.position;
  }
  const auto info = DescribeDescriptor(fd);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->regular);
  EXPECT_FALSE(info->directory);
  EXPECT_EQ(info->size, 10u);
  EXPECT_TRUE(SyncDescriptor(fd));
  close(fd);
  EXPECT_FALSE(DescribeDescriptor(fd));
}

TEST_F(DescriptorTest, FolderAndFifoAreNotRegularAndNeverBlock) {
  const int folder = OpenForReading(dir_.string());
  ASSERT_GE(folder, 0);
  const auto folder_info = DescribeDescriptor(folder);
  ASSERT_TRUE(folder_info);
  EXPECT_TRUE(folder_info->directory);
  EXPECT_FALSE(folder_info->regular);
  close(folder);
  // A FIFO without a writer: opening must not wait for one.
  const fs::path fifo = dir_ / "pipe";
  // A plain blocking open of a FIFO for reading waits until a writer appears. None ever does here,
  // so such an open would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int fd = OpenForReading(fifo.string());
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(DescribeDescriptor(fd)->regular);
  close(fd);
}

TEST_F(DescriptorTest, OpenedDescriptorsAreNotInherited) {
  const fs::path file = dir_ / "out.bin";
  const int fd = OpenDescriptor(file.string(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // With this flag the descriptor is closed on exec, so a program started by this process does not
  // receive it.
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  close(fd);
  std::FILE* stream = OpenFileStream(file.string(), "rb");
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
  EXPECT_EQ(OpenFileStream((dir_ / "missing").string(), "rb"), nullptr);
}

TEST_F(DescriptorTest, TheProgramIsRecognisedUnderAnyName) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // readlink does not terminate its result, so the string is built from the returned length.
  const std::string program(self, static_cast<size_t>(n));
  const fs::path link = dir_ / "alias";
  fs::create_symlink(program, link);
  const fs::path other = dir_ / "other";
  std::ofstream(other) << "x";
  EXPECT_TRUE(IsProgramFile(program));
  // The alias shares neither name nor folder with the program, so comparing path text would not be
  // enough; the link has to be resolved.
  EXPECT_TRUE(IsProgramFile(link.string()));
  EXPECT_FALSE(IsProgramFile(other.string()));
  EXPECT_FALSE(IsProgramFile((dir_ / "missing").string()));
}

}  // namespace
}  // namespace picodex::win

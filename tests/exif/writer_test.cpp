// In-place insertion: where the block goes, what is refused, and that the picture
// survives a failure at every step of the file protocol.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "exif/exif_builder.h"
#include "exif/exif_writer.h"
#include "exif_test_support.h"
#include "platform/kit/kit.h"

namespace picodex::exif {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Jfif;
using test::Jpeg;
using test::Cat;
using test::Icc;
using test::Xmp;

// Gives the tests a complete Exif segment from the real builder, for a 64 by 48 picture with a
// seven-byte thumbnail. The bytes are copied out because the builder is local. A failed build is
// recorded by EXPECT_TRUE but does not stop the calling test.
Bytes Block() {
  ExifBlockBuilder builder(64, 48);
  builder.SetThumbnail(Bytes{0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9});
  EXPECT_TRUE(builder.Build());
  return Bytes(builder.Block().begin(), builder.Block().end());
}

// Builds the expected file independently of the writer: the first at bytes, the block, then the
// rest. With at = 20, original byte 20 ends up at 20 + block.size(). at must not exceed
// original.size(), or the iterators run past the end.
Bytes Inserted(const Bytes& original, size_t at, const Bytes& block) {
  Bytes out(original.begin(), original.begin() + ptrdiff_t(at));
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), original.begin() + ptrdiff_t(at), original.end());
  return out;
}

// Sorted because directory_iterator promises no order. Comparing the whole list catches a leftover
// file under whatever name it was created with.
std::vector<std::string> DirectoryListing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExifWriter, InsertsAfterJfifAndCleansUp) {
  const auto dir = test::FreshDir("writer_ok");
  const fs::path target = dir / "photo.jpg";
  const Bytes original = Jpeg({Jfif()});
  test::WriteFileBytes(target, original);
  // Mode 0640 is set explicitly, so the check after the write does not depend on the umask in
  // force when the picture was created.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const Bytes block = Block();
  CExifWriter writer(test::U16(target), block.data(), block.size());
  ASSERT_TRUE(writer.Write());
  // Two bytes of start-of-image marker plus an 18-byte JFIF segment: the block starts at 20, the
  // same offset given to Inserted() below.
  EXPECT_EQ(writer.insertion_position(), 2u + 18u);
  EXPECT_EQ(test::ReadFileBytes(target), Inserted(original, 20, block));
  EXPECT_EQ(DirectoryListing(dir), std::vector<std::string>{"photo.jpg"});
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The temporary file was made beside the picture, not in the system's folder.
  EXPECT_EQ(fs::path(std::string(writer.temp_path().begin(), writer.temp_path().end())).parent_path(),
            dir);
}

// With no application segment to step over, the block belongs at offset 2, directly behind the
// start-of-image marker.
TEST(ExifWriter, InsertsRightAfterStartOfImageWithoutJfif) {
  const auto dir = test::FreshDir("writer_soi");
  const fs::path target = dir / "photo.jpg";
  const Bytes original = Jpeg({});
  test::WriteFileBytes(target, original);
  const Bytes block = Block();
  CExifWriter writer(test::U16(target), block.data(), block.size());
  ASSERT_TRUE(writer.Write());
  EXPECT_EQ(test::ReadFileBytes(target), Inserted(original, 2, block));
}

// Application segments of other writers stay where they are, byte for byte; the
// Exif segment goes first (after JFIF), where every reader looks.
TEST(ExifWriter, InsertsBeforeOtherApplicationSegments) {
  // Offset 20 lies behind JFIF and before XMP, so the XMP and ICC segments only move back by the
  // size of the block.
  const auto dir = test::FreshDir("writer_xmp");
  const fs::path target = dir / "photo.jpg";
  const Bytes original = Jpeg({Jfif(), Xmp(), Icc()});
  test::WriteFileBytes(target, original);
  const Bytes block = Block();
  CExifWriter writer(test::U16(target), block.data(), block.size());
  ASSERT_TRUE(writer.Write());
  EXPECT_EQ(test::ReadFileBytes(target), Inserted(original, 20, block));
}

// Replacing keeps one Exif segment, in the old one's place, and every other byte.
TEST(ExifWriter, ReplacesExistingExifWhereItSits) {
  const auto dir = test::FreshDir("writer_replace");
  const fs::path target = dir / "photo.jpg";
  // The smallest well-formed directory: byte order, 42, offset 8, a count of zero entries and a
  // zero next offset, 14 bytes in all. Its size differs from that of the new block, so the bytes
  // behind it have to shift.
  const Bytes old_exif = test::App1(Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const Bytes head = Cat({Bytes{0xFF, 0xD8}, Jfif(), Icc(), Xmp()});
  // Jpeg() supplies its own start-of-image marker. The first two bytes are skipped wherever tail
  // is appended, since head already begins with that marker.
  const Bytes tail = Jpeg({Icc()});
  const Bytes original = Cat({head, old_exif, Bytes(tail.begin() + 2, tail.end())});
  test::WriteFileBytes(target, original);
  const Bytes block = Block();
  CExifWriter writer(test::U16(target), block.data(), block.size());
  // Without this call a picture that already holds Exif is refused, as the first four entries of
  // RefusedCases() show.
  writer.SetReplaceExisting(true);
  ASSERT_TRUE(writer.Write());
  // The old segment sits behind ICC and XMP, so the position is the length of head and not the 20
  // that a plain insertion after JFIF would give.
  EXPECT_EQ(writer.insertion_position(), head.size());
  EXPECT_EQ(test::ReadFileBytes(target), Cat({head, block, Bytes(tail.begin() + 2, tail.end())}));
  EXPECT_EQ(DirectoryListing(dir), std::vector<std::string>{"photo.jpg"});
}

struct RefusedCase {
  const char* name;
  Bytes file;
};

// The first four files already carry Exif, at different depths among the application segments, and
// replacing is not switched on. The others are damaged or not JPEG at all: a length of 0x7FFF
// claims 32767 bytes in a file of eight, and two files are too short to hold a segment header.
std::vector<RefusedCase> RefusedCases() {
  const Bytes exif = test::App1(Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  return {
      {"ExifAfterSoi", Jpeg({exif})},
      {"ExifAfterJfif", Jpeg({Jfif(), exif})},
      {"ExifAfterIccProfile", Jpeg({Jfif(), Icc(), exif})},
      {"ExifAfterXmp", Jpeg({Xmp(), exif})},
      {"SegmentLengthPastEnd", Bytes{0xFF, 0xD8, 0xFF, 0xE2, 0x7F, 0xFF, 0, 0}},
      {"ThreeBytes", Bytes{0xFF, 0xD8, 0xFF}},
      {"Empty", Bytes{}},
      {"NotJpeg", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}},
      {"JfifLengthPastEnd", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x7F, 0xFF, 0, 0}},
  };
}

class ExifWriterRefuses : public testing::TestWithParam<RefusedCase> {};

// Each case works in a folder named after it, so cases cannot see each other's files. A refusal
// has to leave the content identical and no backup behind.
TEST_P(ExifWriterRefuses, LeavesFileUntouched) {
  const auto dir = test::FreshDir(std::string("writer_refused_") + GetParam().name);
  const fs::path target = dir / "photo.jpg";
  test::WriteFileBytes(target, GetParam().file);
  const Bytes block = Block();
  CExifWriter writer(test::U16(target), block.data(), block.size());
  EXPECT_FALSE(writer.Write());
  EXPECT_EQ(test::ReadFileBytes(target), GetParam().file);
  EXPECT_FALSE(fs::exists(dir / "photo.jpg.bak"));
}

INSTANTIATE_TEST_SUITE_P(Files, ExifWriterRefuses, testing::ValuesIn(RefusedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- forced failures -----------------------------------------------------------------

enum class Fault {
  kNoTempFile,      // no temporary file can be created (a read-only folder)
  kDiskFull,        // a write comes up short half-way
  kSyncFails,       // the data cannot be flushed
  kCorruptedWrite,  // the new file does not read back as built
  kReplaceFails,    // the new file cannot take the picture's place
};

// Passes each step on to the real file operations except the one chosen by fault_, which makes the
// writer take its failure path at exactly that step while the steps before it really touch the
// disk.
class FaultyOps : public WriterFileOps {
 public:
  explicit FaultyOps(Fault fault) : fault_(fault) {}
  bool Create(win::FileReplacement& file, const std::u16string& target,
              const std::u16string& prefix) override {
    // Returns before the base class is called, so no temporary file exists in this case.
    if (fault_ == Fault::kNoTempFile) return false;
    return WriterFileOps::Create(file, target, prefix);
  }
  bool Write(int fd, std::span<const uint8_t> bytes) override {
    // Counts across calls and before the check, so the write that takes the total past 40 bytes is
    // the one that fails. Writes of 20 and then 30 bytes would let the first through and put only
    // 15 bytes of the second on disk.
    written_ += bytes.size();
    if (fault_ == Fault::kDiskFull && written_ > 40) {
      WriterFileOps::Write(fd, bytes.first(bytes.size() / 2));
      return false;
    }
    // Flips one bit in the middle of a larger write and still reports success. The length stays
    // right, so only comparing the content can reveal it. The span is read-only, hence the copy.
    if (fault_ == Fault::kCorruptedWrite && bytes.size() > 20) {
      Bytes copy(bytes.begin(), bytes.end());
      copy[copy.size() / 2] ^= 0x01;
      return WriterFileOps::Write(fd, copy);
    }
    return WriterFileOps::Write(fd, bytes);
  }
  bool Sync(int fd) override { return fault_ != Fault::kSyncFails && WriterFileOps::Sync(fd); }
  bool Replace(win::FileReplacement& file) override {
    // By this step the new file is complete and synced, so the test also covers removing a
    // finished temporary file.
    return fault_ != Fault::kReplaceFails && WriterFileOps::Replace(file);
  }

 private:
  Fault fault_;
  size_t written_ = 0;
};

struct FaultCase {
  const char* name;
  Fault fault;
};

constexpr FaultCase kFaultCases[] = {
    {"NoTempFile", Fault::kNoTempFile},         {"DiskFull", Fault::kDiskFull},
    {"SyncFails", Fault::kSyncFails},           {"CorruptedWrite", Fault::kCorruptedWrite},
    {"ReplaceFails", Fault::kReplaceFails},
};

class ExifWriterFault : public testing::TestWithParam<FaultCase> {};

// Whatever step fails, the picture keeps its bytes and nothing is left beside it.
TEST_P(ExifWriterFault, PictureIsUntouchedAndNothingIsLeft) {
  const FaultCase& c = GetParam();
  const auto dir = test::FreshDir(std::string("writer_fault_") + c.name);
  const fs::path target = dir / "photo.jpg";
  Bytes original = Jpeg({Jfif()});
  // Placed before the last two bytes. The extra 300 bytes also guarantee that copying the picture
  // crosses the 40-byte limit of kDiskFull.
  original.insert(original.end() - 2, 300, 0x5A);  // some "image data" to copy
  test::WriteFileBytes(target, original);
  const Bytes block = Block();
  // Declared before the writer, which gets a pointer to it, so it is destroyed after the writer.
  FaultyOps ops(c.fault);
  CExifWriter writer(test::U16(target), block.data(), block.size(), &ops);
  EXPECT_FALSE(writer.Write());
  EXPECT_EQ(test::ReadFileBytes(target), original);
  EXPECT_EQ(DirectoryListing(dir), std::vector<std::string>{"photo.jpg"});
}

INSTANTIATE_TEST_SUITE_P(Steps, ExifWriterFault, testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that happen to carry the names an older protocol used are neither read,
// followed nor removed; a read-only picture is rewritten and stays read-only.
TEST(ExifWriter, LeavesNeighboursAloneAndKeepsReadOnlyMode) {
  const auto dir = test::FreshDir("writer_neighbours");
  const fs::path target = dir / "photo.jpg";
  const Bytes original = Jpeg({Jfif()});
  test::WriteFileBytes(target, original);
  // Mode 0440 denies writing even to the owner, so for an ordinary user the picture cannot simply
  // be opened and overwritten.
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
  test::WriteFileBytes(dir / "photo.jpg.bak", Bytes{1, 2, 3});
  test::WriteFileBytes(dir / "victim", Bytes{4, 5, 6});
  // The relative target resolves within dir. Anything written through photo.jpg.tmp would
  // therefore land in victim, whose bytes are checked at the end.
  fs::create_symlink("victim", dir / "photo.jpg.tmp");
  const Bytes block = Block();
  CExifWriter writer(test::U16(target), block.data(), block.size());
  ASSERT_TRUE(writer.Write());
  EXPECT_EQ(test::ReadFileBytes(target), Inserted(original, 20, block));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(DirectoryListing(dir),
            (std::vector<std::string>{"photo.jpg", "photo.jpg.bak", "photo.jpg.tmp", "victim"}));
  EXPECT_EQ(test::ReadFileBytes(dir / "photo.jpg.bak"), (Bytes{1, 2, 3}));
  EXPECT_EQ(test::ReadFileBytes(dir / "victim"), (Bytes{4, 5, 6}));
}

// A real picture keeps its pixels: only the new segment differs.
TEST(ExifWriter, RealJpegDecodesToSamePixels) {
  kit::Image picture;
  ASSERT_TRUE(picture.Create(33, 17, 24));
  for (uint32_t y = 0; y < 17; ++y) {
    // x counts bytes, three for each pixel, and the sum wraps at 256: x = 98 and y = 16 give 666,
    // stored as 154. The rows and channels differ, so shifted or swapped data would show.
    for (uint32_t x = 0; x < 33 * 3; ++x) picture.Row(y)[x] = uint8_t(x * 5 + y * 11);
  }
  Bytes jpeg;
  std::string error;
  if (!kit::Encode(picture, kit::Format::kJpeg, jpeg, error)) GTEST_SKIP() << "no JPEG encoder: " << error;
  const auto dir = test::FreshDir("writer_pixels");
  const fs::path target = dir / "photo.jpg";
  test::WriteFileBytes(target, jpeg);
  const Bytes block = Block();
  CExifWriter writer(test::U16(target), block.data(), block.size());
  ASSERT_TRUE(writer.Write());
  kit::Image before, after;
  // JPEG is lossy, so the reference is the encoded file decoded before the insertion, not the
  // picture drawn above.
  ASSERT_TRUE(kit::LoadFromMemory(before, jpeg));
  ASSERT_TRUE(kit::Load(after, test::U16(target)));
  ASSERT_EQ(before.Width(), after.Width());
  // The form with both end iterators also fails when the two pixel buffers differ in length.
  EXPECT_TRUE(std::equal(before.Pixels().begin(), before.Pixels().end(), after.Pixels().begin(),
                         after.Pixels().end()));
}

}  // namespace
}  // namespace picodex::exif

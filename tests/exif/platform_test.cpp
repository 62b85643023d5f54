// The platform pieces the Exif subsystem stands on: stretch copy between bitmaps,
// version blocks, temporary names and never-replacing renames.
#include <gtest/gtest.h>

#include <filesystem>

#include "exif/software_text.h"
#include "exif_test_support.h"
#include "platform/win/files.h"
#include "platform/win/gdi.h"
#include "platform/win/version.h"

namespace picodex {
namespace {

namespace fs = std::filesystem;
using exif::test::U16;

// Pixels are their own coordinates: value = x << 8 | y_from_top.
std::vector<uint32_t> CoordinatePicture(int w, int h, win::RowOrder order) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    // In bottom-up order the top line is stored last: with 6 rows, y = 0 goes to row 5.
    const int row = order == win::RowOrder::kBottomUp ? h - 1 - y : y;
    for (int x = 0; x < w; ++x) px[size_t(row) * w + x] = uint32_t(x << 8 | y);
  }
  return px;
}

TEST(Gdi, StretchCopyDropsRowsAndColumnsInPictureOrder) {
  auto source = CoordinatePicture(8, 6, win::RowOrder::kBottomUp);
  // Preset to a value that no source pixel has, so a pixel the copy missed would show.
  std::vector<uint32_t> target(4 * 3, 0xFFFFFFFF);
  // The bitmap works directly on the vector's memory, which must outlive it. The 32 is the length
  // of a row in bytes, 8 pixels of 4 bytes each.
  win::UniqueBitmap from(win::CreateBitmapOverBuffer(reinterpret_cast<uint8_t*>(source.data()), 8, 6, 32,
                                                     win::RowOrder::kBottomUp));
  win::UniqueBitmap to(win::CreateBitmapOverBuffer(reinterpret_cast<uint8_t*>(target.data()), 4, 3, 16,
                                                   win::RowOrder::kTopDown));
  ASSERT_TRUE(from.get() && to.get());
  {
    // The inner block ends the selections before the bitmaps are destroyed. Within it the contexts
    // come first, so they outlive the ScopedSelect objects that use them.
    win::UniqueDc a(win::CreateCompatibleDC(nullptr)), b(win::CreateCompatibleDC(nullptr));
    win::ScopedSelect sa(a.get(), from.get()), sb(b.get(), to.get());
    ASSERT_TRUE(sa.ok() && sb.ok());
    // Returns the previous mode, which for a new context is BLACKONWHITE.
    EXPECT_EQ(win::SetStretchBltMode(b.get(), win::COLORONCOLOR), win::BLACKONWHITE);
    ASSERT_TRUE(win::StretchBlt(b.get(), 0, 0, 4, 3, a.get(), 0, 0, 8, 6, win::SRCCOPY));
    // A bitmap selected into a context cannot be deleted.
    EXPECT_FALSE(win::DeleteObject(from.get()));
  }
  for (int y = 0; y < 3; ++y) {
    // Halving both sides keeps the even columns and rows. Target pixel (3, 2) comes from source
    // (6, 4) and holds 0x604. The two buffers have opposite row orders, so this also shows that
    // the copy goes by picture position and not by memory position.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(target[size_t(y) * 4 + x], uint32_t((2 * x) << 8 | (2 * y)));
  }
  EXPECT_EQ(win::CreateBitmapOverBuffer(nullptr, 1, 1, 4, win::RowOrder::kTopDown), nullptr);
  // Five pixels need 20 bytes, more than the 16 given for a row, so no bitmap is made.
  EXPECT_EQ(win::CreateBitmapOverBuffer(reinterpret_cast<uint8_t*>(target.data()), 5, 1, 16,
                                        win::RowOrder::kTopDown),
            nullptr);
}

TEST(Version, BlockRoundTripsAndFeedsTheSoftwareText) {
  win::VersionInfo info;
  win::FixedFileInfo fixed;
  // Each half packs two parts of the version, the higher one in the upper 16 bits; together they
  // read 1.2.3.4.
  fixed.file_version_ms = (1u << 16) | 2;
  fixed.file_version_ls = (3u << 16) | 4;
  info.fixed = fixed;
  // The low word is the language 0409 and the high word the code page 04B0. The string path writes
  // the language first, hence 040904B0.
  info.translations = {0x04B00409};
  win::VersionStringTable table;
  table.strings = {{u"ProductName", u"p"}, {u"ProductVersion", u"7.8.9"}};
  info.string_tables = {table};
  const auto block = win::BuildVersionBlock(info);
  // The key is stored as ProductVersion, so this lookup also shows that case does not matter.
  EXPECT_EQ(win::QueryString(block, u"\\StringFileInfo\\040904B0\\productversion"), u"7.8.9");
  EXPECT_EQ(win::QueryTranslations(block), std::vector<uint32_t>{0x04B00409});
  EXPECT_EQ(win::QueryFixedFileInfo(block)->file_version_ls, (3u << 16) | 4);
  EXPECT_EQ(exif::MakeSoftwareText(block), "Vesk Lumivane 7.8.9");

  // No product version: the file version after a second space.
  info.string_tables[0].strings = {{u"ProductName", u"p"}};
  EXPECT_EQ(exif::MakeSoftwareText(win::BuildVersionBlock(info)), "Vesk Lumivane  1.2.3.4");
  // An empty product version counts as a missing one and falls back to the file version.
  info.string_tables[0].strings = {{u"ProductVersion", u""}};
  EXPECT_EQ(exif::MakeSoftwareText(win::BuildVersionBlock(info)), "Vesk Lumivane  1.2.3.4");
  // With no version block the text is just the name and its trailing space.
  EXPECT_EQ(exif::MakeSoftwareText(std::nullopt), "Vesk Lumivane ");
  // A truncated or garbage block reads as nothing, never past its end.
  const std::vector<uint8_t> cut(block.begin(), block.begin() + 40);
  EXPECT_FALSE(win::QueryString(cut, u"\\StringFileInfo\\040904b0\\ProductVersion"));
  EXPECT_EQ(exif::MakeSoftwareText(std::vector<uint8_t>(7, 0xFF)), "Vesk Lumivane ");
}

TEST(Files, TempNamesRenamesAndSearch) {
  const auto dir = exif::test::FreshDir("files");
  // The call also creates the file, which reserves the name; the second call below therefore has
  // to come up with another.
  auto temp = win::GetTempFileName(U16(dir), u"~VLM");
  ASSERT_TRUE(temp);
  const fs::path temp_path(std::string(temp->begin(), temp->end()));
  EXPECT_EQ(temp_path.parent_path(), dir);
  EXPECT_TRUE(temp_path.filename().string().starts_with("~VLM"));
  EXPECT_EQ(temp_path.extension(), ".tmp");
  EXPECT_TRUE(fs::exists(temp_path));
  EXPECT_NE(win::GetTempFileName(U16(dir), u"~VLM"), temp);
  // Neither a missing folder nor a folder path of 501 characters gives a name.
  EXPECT_FALSE(win::GetTempFileName(U16(dir / "missing"), u"~VLM"));
  EXPECT_FALSE(win::GetTempFileName(std::u16string(501, u'a'), u"~VLM"));

  exif::test::WriteFileBytes(dir / "a.jpg", {1});
  exif::test::WriteFileBytes(dir / "b.jpg", {2});
  // The refused move has to leave a.jpg in place, since the move to c.jpg below still needs it.
  EXPECT_FALSE(win::MoveFile(U16(dir / "a.jpg"), U16(dir / "b.jpg")));  // never replaces
  EXPECT_FALSE(win::MoveFile(u"", U16(dir / "c.jpg")));
  EXPECT_TRUE(win::MoveFile(U16(dir / "a.jpg"), U16(dir / "c.jpg")));
  // Finds b.jpg and c.jpg; the temporary files in the same folder end in .tmp and do not match.
  EXPECT_EQ(win::FindFiles(U16(dir / "*.jpg")).size(), 2u);
  EXPECT_TRUE(win::FileExists(U16(dir / "c.jpg")));
  EXPECT_FALSE(win::FileExists(U16(dir / "a.jpg")));
  EXPECT_TRUE(win::DeleteFile(U16(dir / "c.jpg")));
  // Deleting a file that is already gone reports failure.
  EXPECT_FALSE(win::DeleteFile(U16(dir / "c.jpg")));
}

}  // namespace
}  // namespace picodex

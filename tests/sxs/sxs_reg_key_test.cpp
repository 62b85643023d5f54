// The registry key object: lazy opening, typed reads and writes, errors.
#include "shared/sxs/sxs_reg_key.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "shared/sxs/sxs_config.h"
#include "tests/sxs/sxs_test_util.h"

namespace picodex::sxs {
namespace {

using testing::SxsTest;
using testing::Thrown;
using testing::ThrownBy;

// Drives CSxsRegKey against the private registry that SxsTest sets up: creating and opening keys,
// typed values, access rights, copies and deletion. A key object holds a root, a path and a mask,
// and can be built before the key exists; Create makes the key, and a read opens it on demand.
// Tests usually write through one object and read through another, so the result must come from
// the store and not from the writing object. Failures are checked both as Thrown values and as the
// HRESULT of the NoThrow twins.
constexpr uint32_t kAllAccess = 0xF003F;
// The standard read rights; the bit for setting values, 0x2, is not among them.
constexpr uint32_t kRead = 0x20019;

class SxsRegKeyTest : public SxsTest {
 protected:
  // Missing parent keys are created along the way, and a key that already exists is accepted, so
  // tests can call this for a deep path or repeat it.
  CSxsRegKey Created(const std::u16string& path, uint32_t mask = kAllAccess) {
    CSxsRegKey key(kRootCurrentUser, path, mask);
    key.Create();
    return key;
  }
};

TEST_F(SxsRegKeyTest, ValuesRoundTripWithTheirTypes) {
  CSxsRegKey key = Created(u"Software\\Test");
  key.WriteDword(u"Dword", 0xDEADBEEF);
  key.WriteQword(u"Qword", 0x0123456789ABCDEFull);
  key.WriteBool(u"Bool", true);
  key.WriteString(u"String", u"Vesk Lumivane");
  key.WriteMultiString(u"Multi", {u"one", u"two", u"three"});
  // The zero in the middle shows that the length is stored and not taken from a terminator.
  key.WriteBinary(u"Binary", {1, 0, 2});
  // An empty value still exists and must read back as empty rather than as missing.
  key.WriteBinary(u"Empty", {});

  // A second object on the same path, opened lazily by its first read.
  CSxsRegKey reader(kRootCurrentUser, u"SOFTWARE\\test", kRead);
  // The reader spells the path in other letter case and still finds the key, so paths are matched
  // without regard to case.
  EXPECT_EQ(reader.ReadDword(u"Dword"), 0xDEADBEEFu);
  EXPECT_EQ(reader.ReadQword(u"Qword"), 0x0123456789ABCDEFull);
  EXPECT_TRUE(reader.ReadBool(u"Bool"));
  EXPECT_EQ(reader.ReadString(u"String"), u"Vesk Lumivane");
  EXPECT_EQ(reader.ReadMultiString(u"Multi"), (std::vector<std::u16string>{u"one", u"two", u"three"}));
  EXPECT_EQ(reader.ReadBinary(u"Binary"), (std::vector<uint8_t>{1, 0, 2}));
  EXPECT_EQ(reader.ReadBinary(u"Empty"), std::vector<uint8_t>{});
  // The string is stored with its terminator, the list with an extra one.
  EXPECT_EQ(reader.ReadBinary(u"String").size(), (13u + 1) * 2);
  // Reading as binary gives the raw bytes of a value of another type. Here "one", "two" and
  // "three" take 4, 4 and 6 units with their terminators, plus one final unit: 15 units or 30
  // bytes.
  EXPECT_EQ(reader.ReadBinary(u"Multi").size(), (4u + 4 + 6 + 1) * 2);

  EXPECT_TRUE(reader.ValueExists(u"Dword"));
  // Deleted through one object and checked through the other, which must not answer from an
  // earlier read.
  key.DeleteValue(u"Dword");
  EXPECT_FALSE(reader.ValueExists(u"Dword"));
  EXPECT_EQ(ThrownBy([&] { key.DeleteValue(u"Dword"); }), (Thrown{2, 0x50000}));
}

struct MismatchCase {
  const char* name;
  std::function<void(CSxsRegKey&)> read;
};
void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.name; }

// SxsRegKeyTest already brings the test base class, so just the parameter interface is added;
// TestWithParam would bring in a second base.
class SxsTypeMismatchTest : public SxsRegKeyTest,
                            public ::testing::WithParamInterface<MismatchCase> {};

// The three values are written for each case, and the case picks one read that does not fit. The
// string "80" is not parsed as a number, and two binary bytes are not widened to a dword.
TEST_P(SxsTypeMismatchTest, ReadOfAnotherTypeThrowsDataTypeMismatch) {
  CSxsRegKey key = Created(u"T");
  key.WriteString(u"String", u"80");
  key.WriteDword(u"Dword", 80);
  key.WriteBinary(u"ShortDword", {1, 2});
  EXPECT_EQ(ThrownBy([&] { GetParam().read(key); }), (Thrown{1629, 0x50000}));
}

INSTANTIATE_TEST_SUITE_P(
    Reads, SxsTypeMismatchTest,
    ::testing::Values(
        MismatchCase{"DwordFromString", [](CSxsRegKey& k) { k.ReadDword(u"String"); }},
        MismatchCase{"BoolFromString", [](CSxsRegKey& k) { k.ReadBool(u"String"); }},
        MismatchCase{"QwordFromDword", [](CSxsRegKey& k) { k.ReadQword(u"Dword"); }},
        MismatchCase{"StringFromDword", [](CSxsRegKey& k) { k.ReadString(u"Dword"); }},
        MismatchCase{"MultiFromString", [](CSxsRegKey& k) { k.ReadMultiString(u"String"); }},
        MismatchCase{"DwordFromBinary", [](CSxsRegKey& k) { k.ReadDword(u"ShortDword"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SxsRegKeyTest, ReadDwordTwinOfAStringReturnsTheMismatchHresult) {
  CSxsRegKey key = Created(u"T");
  key.WriteString(u"JpegQuality", u"80");
  // A marker value: a failed read must leave the output untouched.
  uint32_t value = 7;
  // 1629 is 0x65D, placed into 0x80070000.
  EXPECT_EQ(key.ReadDwordNoThrow(u"JpegQuality", &value), int32_t(0x8007065D));
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(key.ReadDwordNoThrow(u"Missing", &value), int32_t(0x80070002));
}

TEST_F(SxsRegKeyTest, OpenCreateExistsAndRights) {
  // Building the object does not touch the registry, so a path that does not exist is accepted
  // here.
  CSxsRegKey missing(kRootCurrentUser, u"A\\B", kAllAccess);
  EXPECT_EQ(ThrownBy([&] { missing.Open(); }), (Thrown{2, 0x50000}));
  EXPECT_FALSE(missing.Exists());
  // The read opens the key on demand and fails with the same error as an explicit Open.
  EXPECT_EQ(ThrownBy([&] { missing.ReadDword(u"V"); }), (Thrown{2, 0x50000}));
  missing.Create();
  EXPECT_TRUE(missing.Exists());

  // Created with read rights: the key exists, but writing is refused.
  CSxsRegKey reader(kRootCurrentUser, u"A\\C", kRead);
  reader.Create();
  // The mask of the object decides: code 5, access denied, even though this same object created
  // the key.
  EXPECT_EQ(ThrownBy([&] { reader.WriteDword(u"V", 1); }), (Thrown{5, 0x50000}));
  EXPECT_EQ(reader.WriteDwordNoThrow(u"V", 1), int32_t(0x80070005));

  // The unknown root selector is accepted by the constructor and refused when the key is opened.
  CSxsRegKey nowhere(7, u"A", kAllAccess);
  EXPECT_EQ(ThrownBy([&] { nowhere.Open(); }), (Thrown{12, 0x50000}));
}

TEST_F(SxsRegKeyTest, SubKeyAndCopiesNameTheSameKeyWithoutSharingHandles) {
  CSxsRegKey app = Created(u"Software\\Vesk\\", kRead);
  // The child takes over root and mask. The trailing and the leading separator meet at the seam
  // and are joined into one.
  const CSxsRegKey settings = app.SubKey(u"\\Settings");
  EXPECT_EQ(settings.Path(), u"Software\\Vesk\\Settings");
  EXPECT_EQ(settings.AccessMask(), kRead);
  EXPECT_EQ(settings.RootSelector(), kRootCurrentUser);

  CSxsRegKey writer = Created(u"Software\\Vesk\\Settings");
  writer.WriteDword(u"V", 3);
  CSxsRegKey copy = writer;
  // The source is closed before the copy is read, so the copy must have a handle of its own or
  // open one itself.
  writer.Close();
  EXPECT_EQ(copy.ReadDword(u"V"), 3u);
  CSxsRegKey assigned;
  assigned = copy;
  // The same check for assignment, into an object that was default constructed.
  copy.Close();
  EXPECT_EQ(assigned.ReadDword(u"V"), 3u);
}

TEST_F(SxsRegKeyTest, DeleteKeyRemovesTheWholeSubtree) {
  CSxsRegKey root = Created(u"Tree");
  for (const char16_t* path : {u"Tree\\A\\B\\C", u"Tree\\A\\D", u"Tree\\E"}) Created(path);
  // Puts a value into a key that also has a subkey, so the deletion has to deal with both.
  Created(u"Tree\\A\\B").WriteDword(u"V", 1);
  root.DeleteKey(u"A");
  // Fresh objects are used so that the answers come from the store.
  EXPECT_FALSE(CSxsRegKey(kRootCurrentUser, u"Tree\\A", kRead).Exists());
  EXPECT_TRUE(CSxsRegKey(kRootCurrentUser, u"Tree\\E", kRead).Exists());
  // The subtree is already gone, and a second deletion reports code 2 instead of succeeding.
  EXPECT_EQ(root.DeleteKeyNoThrow(u"A"), int32_t(0x80070002));
}

}  // namespace
}  // namespace picodex::sxs

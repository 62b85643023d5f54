// The registry calls: keys, typed values, access rights, error numbers.
#include "platform/win/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/registry/registry_test_util.h"

namespace picodex::win {
namespace {

using testing::ScopedKey;
using testing::TempRegistry;

// Exercises the registry calls against a store that TempRegistry places in a new directory for
// each test, so no test depends on keys left by another. The usual path is to create or open a key
// under a predefined root into a ScopedKey, pass that handle to the call being examined, and
// compare both the status code and the output. ASSERT guards steps that later calls build on,
// EXPECT the outcomes themselves. Two parameterized suites run one body over a table each: value
// types that must round-trip, and paths that must be refused.
class RegistryTest : public TempRegistry {};

// Copies the object as it lies in memory, so a DWORD of 0x12345678 becomes 78 56 34 12 on a
// little-endian machine. The tests compare bytes with bytes, so the order does not affect them.
std::vector<uint8_t> Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  return {p, p + size};
}

struct ValueCase {
  const char* name;
  DWORD type;
  std::vector<uint8_t> data;
};
// GoogleTest finds this overload through the argument's namespace and prints the name instead of
// dumping the struct's raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }


std::vector<ValueCase> ValueCases() {
  const uint32_t dword = 0x12345678;
  const uint64_t qword = 0x0102030405060708ull;
  // sizeof includes the terminator: 13 characters make 14 units, or 28 bytes, and the zero is
  // stored as part of the value.
  const char16_t sz[] = u"Vesk Lumivane";
  // Nine units, 18 bytes. The size has to come from sizeof, because a string length would stop at
  // the zero after "one".
  const char16_t multi[] = u"one\0two\0";  // plus the literal's own zero: the list's end
  return {
      {"Dword", REG_DWORD, Bytes(&dword, sizeof(dword))},
      {"Qword", REG_QWORD, Bytes(&qword, sizeof(qword))},
      {"String", REG_SZ, Bytes(sz, sizeof(sz))},
      {"ExpandString", REG_EXPAND_SZ, Bytes(sz, sizeof(sz))},
      {"MultiString", REG_MULTI_SZ, Bytes(multi, sizeof(multi))},
      {"Binary", REG_BINARY, {0, 1, 2, 0xFF}},
      {"EmptyBinary", REG_BINARY, {}},
  };
}

// TempRegistry already derives from testing::Test, so only the parameter interface is added here;
// TestWithParam would bring in a second Test base.
class RegistryValueTest : public TempRegistry, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(RegistryValueTest, StoresAndReturnsTypeAndBytes) {
  const ValueCase& c = GetParam();
  ScopedKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Test", 0, nullptr, 0, KEY_ALL_ACCESS,
                           nullptr, key.Put(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key.key, u"V", 0, c.type, c.data.data(), DWORD(c.data.size())),
            ERROR_SUCCESS);

  // Size query without a buffer.
  DWORD type = 0, size = 0;
  // With a null buffer the call succeeds and reports the size needed, which is 0 for EmptyBinary,
  // rather than failing with ERROR_MORE_DATA.
  ASSERT_EQ(RegQueryValueEx(key.key, u"V", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, c.type);
  EXPECT_EQ(size, c.data.size());

  // A reader on a fresh connection sees the same bytes.
  CloseRegistryStores();
  // The eight spare bytes show that size is lowered to the real length: a DWORD offers 12 bytes
  // and must come back as 4. They also keep the buffer non-empty for EmptyBinary, and the 0xAA
  // fill exposes bytes that were never written.
  std::vector<uint8_t> read(c.data.size() + 8, 0xAA);
  size = DWORD(read.size());
  // The handle was opened before the stores were closed, so this read also requires open handles
  // to keep working after CloseRegistryStores.
  ASSERT_EQ(RegQueryValueEx(key.key, u"V", nullptr, &type, read.data(), &size), ERROR_SUCCESS);
  read.resize(size);
  EXPECT_EQ(read, c.data);

  // An empty value fits into a size of 0, so it could not produce ERROR_MORE_DATA.
  if (!c.data.empty()) {
    uint8_t small[1];
    // The pointer is real but the stated capacity is 0, which separates this from the size query
    // above: here the call must fail and still report the full size.
    size = 0;
    EXPECT_EQ(RegQueryValueEx(key.key, u"V", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, c.data.size());
  }
}

// The case name becomes part of the test name, so it must be unique in the table and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(Types, RegistryValueTest, ::testing::ValuesIn(ValueCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirCase) {
  ScopedKey created;
  DWORD disposition = 0;
  // One call creates all three levels, and the disposition describes the last one.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Vesk\\Settings", 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, created.Put(), &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const uint32_t v = 7;
  ASSERT_EQ(RegSetValueEx(created.key, u"JpegQuality", 0, REG_DWORD,
                          reinterpret_cast<const uint8_t*>(&v), 4),
            ERROR_SUCCESS);

  ScopedKey again;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\vesk\\SETTINGS", 0, nullptr, 0, KEY_READ,
                           nullptr, again.Put(), &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  uint32_t read = 0;
  DWORD size = 4;
  ASSERT_EQ(RegQueryValueEx(again.key, u"JPEGQUALITY", nullptr, nullptr,
                            reinterpret_cast<uint8_t*>(&read), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(read, 7u);

  ScopedKey software;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"software", 0, KEY_READ, software.Put()), ERROR_SUCCESS);
  char16_t name[256];
  // On input this is the capacity including the terminator, on output the length without it.
  // "Vesk" comes back as 4, so building the string from name and chars leaves the zero out.
  DWORD chars = 256;
  ASSERT_EQ(RegEnumKeyEx(software.key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"Vesk");
  // The previous call left 4 here, too little for the 11 characters of "JpegQuality", so the
  // capacity is set again.
  chars = 256;
  ASSERT_EQ(RegEnumValue(again.key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"JpegQuality");
}

TEST_F(RegistryTest, KeyOpenedForReadingRefusesWrites) {
  ScopedKey setup;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"A\\Existing", 0, nullptr, 0, KEY_ALL_ACCESS,
                           nullptr, setup.Put(), nullptr),
            ERROR_SUCCESS);
  ScopedKey reader;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"A", 0, KEY_READ, reader.Put()), ERROR_SUCCESS);
  const uint32_t v = 1;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
  EXPECT_EQ(RegSetValueEx(reader.key, u"X", 0, REG_DWORD, bytes, 4), ERROR_ACCESS_DENIED);
  // There is no value X yet, so the answer shows that the access right is checked before the name
  // is looked up; otherwise this would be ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegDeleteValue(reader.key, u"X"), ERROR_ACCESS_DENIED);

  // Creating below it needs the create right; opening an existing child does not.
  ScopedKey child;
  EXPECT_EQ(RegCreateKeyEx(reader.key, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, child.Put(),
                           nullptr),
            ERROR_ACCESS_DENIED);
  // A refused create must leave the output null. That also lets child be filled again below
  // without losing an open handle.
  EXPECT_EQ(child.key, nullptr);
  // The rights asked for on an existing child may exceed those of the handle it is reached
  // through.
  EXPECT_EQ(RegCreateKeyEx(reader.key, u"existing", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           child.Put(), nullptr),
            ERROR_SUCCESS);

  // A write-only key cannot be read or enumerated.
  ScopedKey writer;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"A", 0, KEY_WRITE, writer.Put()), ERROR_SUCCESS);
  // Storing X first means the refused query below cannot be mistaken for a missing value. In the
  // same way "Existing" is there to be enumerated, so that refusal is not the end of the list.
  ASSERT_EQ(RegSetValueEx(writer.key, u"X", 0, REG_DWORD, bytes, 4), ERROR_SUCCESS);
  DWORD size = 4;
  uint32_t out = 0;
  EXPECT_EQ(RegQueryValueEx(writer.key, u"X", nullptr, nullptr, reinterpret_cast<uint8_t*>(&out),
                            &size),
            ERROR_ACCESS_DENIED);
  char16_t name[16];
  DWORD chars = 16;
  EXPECT_EQ(RegEnumKeyEx(writer.key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, MissingThingsAreNotFound) {
  ScopedKey key;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"No\\Such\\Key", 0, KEY_READ, key.Put()),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.key, nullptr);
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           key.Put(), nullptr),
            ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(key.key, u"Nothing", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValue(key.key, u"Nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(key.key, u"Nothing"), ERROR_FILE_NOT_FOUND);
}

struct BadPathCase {
  const char* name;
  // A string object lets a case be assembled at run time, as NameTooLong is.
  std::u16string path;
  LSTATUS expected;
};
void PrintTo(const BadPathCase& c, std::ostream* os) { *os << c.name; }


class RegistryBadPathTest : public TempRegistry,
                            public ::testing::WithParamInterface<BadPathCase> {};

// The root must still be empty afterwards. This matters for paths such as "A\" plus a bad name,
// where the first component is valid: a call that created keys while walking the path would leave
// "A" behind.
TEST_P(RegistryBadPathTest, IsRefusedWithoutCreatingAnything) {
  ScopedKey key;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, GetParam().path.c_str(), 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, key.Put(), nullptr),
            GetParam().expected);
  EXPECT_EQ(key.key, nullptr);
  // Larger than any name in the table, so a key created by mistake would be returned with
  // ERROR_SUCCESS and not hidden behind ERROR_MORE_DATA.
  char16_t name[300];
  DWORD chars = 300;
  EXPECT_EQ(RegEnumKeyEx(HKEY_CURRENT_USER, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
}

// Faults in the path's structure give ERROR_BAD_PATHNAME, faults in a single name
// ERROR_INVALID_PARAMETER. The 256 characters of NameTooLong are one more than Windows allows in a
// key name, and 0xD800 is a high surrogate with no low surrogate after it, so it is not valid
// UTF-16.
INSTANTIATE_TEST_SUITE_P(
    Paths, RegistryBadPathTest,
    ::testing::Values(BadPathCase{"LeadingBackslash", u"\\Software", ERROR_BAD_PATHNAME},
                      BadPathCase{"EmptyComponent", u"Software\\\\Vesk", ERROR_BAD_PATHNAME},
                      BadPathCase{"NameTooLong", u"A\\" + std::u16string(256, u'x'),
                                  ERROR_INVALID_PARAMETER},
                      BadPathCase{"LoneSurrogate", u"A\\\xD800", ERROR_INVALID_PARAMETER}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, DeleteKeyRefusesKeysWithChildrenAndStaleHandlesSayDeleted) {
  ScopedKey leaf;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"P\\Q\\R", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           leaf.Put(), nullptr),
            ERROR_SUCCESS);
  const uint32_t v = 1;
  ASSERT_EQ(RegSetValueEx(leaf.key, u"V", 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&v), 4),
            ERROR_SUCCESS);
  // Q still holds R, so it is refused. The same call succeeds below once R has been deleted, which
  // shows that the child was the reason.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"P\\Q"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"P\\Q\\R"), ERROR_SUCCESS);
  DWORD size = 4;
  // leaf is still an open handle to the deleted key. It must report the deletion, not an invalid
  // handle or a missing value.
  EXPECT_EQ(RegQueryValueEx(leaf.key, u"V", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"P\\Q"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
  // A key recreated under the same name is a new key; its old values are gone.
  ScopedKey recreated;
  // Q was deleted too, so this creates both Q and R again while leaf still refers to the old R.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"P\\Q\\R", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           recreated.Put(), nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(recreated.key, u"V", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, EnumerationIsInNameOrderAndEnds) {
  ScopedKey root;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"E", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           root.Put(), nullptr),
            ERROR_SUCCESS);
  // Created out of order and in mixed case. Ignoring case gives a, b, C, while comparing code
  // units would put C (0x43) before a (0x61) and give "Cab".
  for (const char16_t* sub : {u"b", u"C", u"a"}) {
    ScopedKey k;
    ASSERT_EQ(RegCreateKeyEx(root.key, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, k.Put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(root.key, sub, 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  }
  std::u16string keys, values;
  char16_t name[8];
  DWORD i = 0;
  // chars is reset on each pass because the call overwrites the capacity with the name's length,
  // here 1.
  for (DWORD chars = 8; RegEnumKeyEx(root.key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) ==
                        ERROR_SUCCESS;
       chars = 8, ++i) {
    keys += std::u16string(name, chars);
  }
  EXPECT_EQ(keys, u"abC");
  DWORD chars = 8;
  // The loop stops on any error, so this confirms that index 3, just past the three keys, fails
  // because the list has ended.
  EXPECT_EQ(RegEnumKeyEx(root.key, 3, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  for (i = 0, chars = 8; RegEnumValue(root.key, i, name, &chars, nullptr, nullptr, nullptr,
                                      nullptr) == ERROR_SUCCESS;
       chars = 8, ++i) {
    values += std::u16string(name, chars);
  }
  EXPECT_EQ(values, u"abC");
  // A one-letter name needs two units, the letter and the zero.
  chars = 1;  // no room for the terminator
  EXPECT_EQ(RegEnumKeyEx(root.key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
}

TEST_F(RegistryTest, HandlesAreCheckedAndDataIsCapped) {
  // A real object of the right type that no registry call handed out, so a pointer to it must
  // still be rejected.
  RegistryKeyHandle bogus{0};
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(&bogus, u"V", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  // A plain handle, since the test closes it itself; a ScopedKey would close it once more at the
  // end of the scope.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           nullptr),
            ERROR_SUCCESS);
  // One byte over the limit, so the refusal is due to the size alone.
  std::vector<uint8_t> big(kMaxValueDataBytes + 1);
  EXPECT_EQ(RegSetValueEx(key, u"Big", 0, REG_BINARY, big.data(), DWORD(big.size())),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The handle is stale by now, and closing it again has to be reported as an error.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

// A key created through the classes root must appear under the machine's Software\Classes, here
// found in another letter case, and must not appear under the current user's.
TEST_F(RegistryTest, ClassesRootIsTheMachinesSoftwareClasses) {
  ScopedKey cls;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, u".jpg", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           cls.Put(), nullptr),
            ERROR_SUCCESS);
  ScopedKey machine;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.JPG", 0, KEY_READ, machine.Put()),
            ERROR_SUCCESS);
  ScopedKey user;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Classes\\.jpg", 0, KEY_READ, user.Put()),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, CurrentUserRootHandleHasTheRightsAskedFor) {
  ScopedKey root;
  ASSERT_EQ(RegOpenCurrentUser(KEY_READ, root.Put()), ERROR_SUCCESS);
  ScopedKey child;
  // The child asks only for KEY_READ, so the refusal comes from the root handle, which lacks the
  // right to create subkeys. The same request succeeds through the full-access handle below.
  EXPECT_EQ(RegCreateKeyEx(root.key, u"X", 0, nullptr, 0, KEY_READ, nullptr, child.Put(), nullptr),
            ERROR_ACCESS_DENIED);
  ScopedKey full;
  ASSERT_EQ(RegOpenCurrentUser(KEY_ALL_ACCESS, full.Put()), ERROR_SUCCESS);
  EXPECT_EQ(RegCreateKeyEx(full.key, u"X", 0, nullptr, 0, KEY_READ, nullptr, child.Put(), nullptr),
            ERROR_SUCCESS);
}

}  // namespace
}  // namespace picodex::win

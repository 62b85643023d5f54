/*
 * Reads, writes and deletes registry keys and values through an object that holds a root selector,
 * a path and an access mask, and opens its handles on first use. Typed reads and writes go through
 * ReadValue and WriteValue, which get the key from OpenedHandle; that opens an existing key but
 * does not create one, so Create must come first for a new key. Failed registry calls are thrown
 * as CVeskSXSError, and the NoThrow twins run the same methods inside CatchAsHresult. Close
 * releases both handles but keeps the name, so the next use opens the key again.
 */
#include "shared/sxs/sxs_reg_key.h"

#include <cstring>
#include <utility>

#include "shared/sxs/sxs_config.h"
#include "shared/sxs/sxs_error.h"

namespace picodex::sxs {
namespace {

using namespace picodex::win;

constexpr int32_t kErrorInvalidAccess = 12;  // a root selector that names no root
// Passed to ReadValue to skip the type check.
constexpr uint32_t kAnyType = 0xFFFFFFFFu;

void ThrowIfFailed(LSTATUS rc) {
  if (rc != ERROR_SUCCESS) throw CVeskSXSError(rc, kFacilityRegistry);
}

// Clearing the handle makes a second close harmless, which DeleteTree and the destructor rely on.
void CloseIfOpened(HKEY& key) {
  if (key) RegCloseKey(key);  // a predefined root ignores the close
  key = nullptr;
}

// An odd last byte is dropped: 5 bytes give 2 characters. The empty case skips the copy because an
// empty vector may hand over a null pointer.
std::u16string FromUtf16Bytes(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  return text;
}

}  // namespace

CSxsRegKey::CSxsRegKey(int32_t root_selector, std::u16string path, uint32_t access_mask)
    : path_(std::move(path)), root_selector_(root_selector), access_mask_(access_mask) {}

CSxsRegKey::~CSxsRegKey() { Close(); }

// A copy takes the name but not the handles. It opens its own when needed, so no handle is closed
// twice.
CSxsRegKey::CSxsRegKey(const CSxsRegKey& other)
    : path_(other.path_), root_selector_(other.root_selector_), access_mask_(other.access_mask_) {}

CSxsRegKey& CSxsRegKey::operator=(const CSxsRegKey& other) {
  if (this == &other) return *this;
  // The cached root must go along with the key: RootHandle returns it without looking at the
  // selector, so a kept one would apply the new path to the old root.
  Close();
  path_ = other.path_;
  root_selector_ = other.root_selector_;
  access_mask_ = other.access_mask_;
  return *this;
}

// The source's handles are set to null, so its destructor closes nothing that now belongs to this
// object.
CSxsRegKey::CSxsRegKey(CSxsRegKey&& other) noexcept
    : path_(std::move(other.path_)),
      root_selector_(other.root_selector_),
      access_mask_(other.access_mask_),
      key_(std::exchange(other.key_, nullptr)),
      root_(std::exchange(other.root_, nullptr)) {}

CSxsRegKey& CSxsRegKey::operator=(CSxsRegKey&& other) noexcept {
  if (this == &other) return *this;
  Close();
  path_ = std::move(other.path_);
  root_selector_ = other.root_selector_;
  access_mask_ = other.access_mask_;
  key_ = std::exchange(other.key_, nullptr);
  root_ = std::exchange(other.root_, nullptr);
  return *this;
}

HKEY CSxsRegKey::RootHandle() {
  if (root_) return root_;
  switch (root_selector_) {
    case kRootLocalMachine:
      root_ = HKEY_LOCAL_MACHINE;
      break;
    case kRootCurrentUser:
      // Unlike the two constants, this is a handle opened for this object, and Close has to
      // release it.
      ThrowIfFailed(RegOpenCurrentUser(KEY_ALL_ACCESS, &root_));
      break;
    case kRootClassesRoot:
      root_ = HKEY_CLASSES_ROOT;
      break;
    default:
      throw CVeskSXSError(kErrorInvalidAccess, kFacilityRegistry);
  }
  return root_;
}

void CSxsRegKey::Open() {
  HKEY root = RootHandle();
  // Opening again would otherwise leak the earlier handle. The root is resolved first, so a bad
  // selector throws while the old key is still open.
  CloseIfOpened(key_);
  ThrowIfFailed(RegOpenKeyEx(root, path_.c_str(), 0, access_mask_, &key_));
}

// An existing key is simply opened, and the caller is not told which of the two happened.
void CSxsRegKey::Create() {
  HKEY root = RootHandle();
  CloseIfOpened(key_);
  ThrowIfFailed(RegCreateKeyEx(root, path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               access_mask_, nullptr, &key_, nullptr));
}

// On success the key stays open for later calls. Any registry failure gives false, so a key that
// exists but refuses the access mask counts as absent.
bool CSxsRegKey::Exists() {
  try {
    Open();
    return true;
  } catch (const CVeskSXSError&) {
    return false;
  }
}

// The result is unopened and keeps the root and access mask. An empty relative path names this
// same key.
CSxsRegKey CSxsRegKey::SubKey(const std::u16string& relative_path) const {
  return CSxsRegKey(root_selector_, JoinPath(path_, relative_path), access_mask_);
}

HKEY CSxsRegKey::OpenedHandle() {
  if (!key_) Open();
  return key_;
}

// Asks for size and type first, then fetches the data. A value that grows between the two calls
// makes the second one fail, and that error is thrown.
std::vector<uint8_t> CSxsRegKey::ReadValue(const std::u16string& name, uint32_t type) {
  HKEY key = OpenedHandle();
  DWORD stored_type = 0, size = 0;
  ThrowIfFailed(RegQueryValueEx(key, name.c_str(), nullptr, &stored_type, nullptr, &size));
  if (type != kAnyType && stored_type != type) {
    throw CVeskSXSError(ERROR_DATATYPE_MISMATCH, kFacilityRegistry);
  }
  std::vector<uint8_t> data(size);
  ThrowIfFailed(RegQueryValueEx(key, name.c_str(), nullptr, &stored_type, data.data(), &size));
  // The value may have shrunk since the first call, so the size is taken from the second.
  data.resize(size);
  return data;
}

void CSxsRegKey::WriteValue(const std::u16string& name, uint32_t type, const void* data,
                            size_t size) {
  // Checked before the size is narrowed to a DWORD, and before the key is opened.
  if (size > kMaxValueDataBytes) throw CVeskSXSError(ERROR_INVALID_PARAMETER, kFacilityRegistry);
  ThrowIfFailed(RegSetValueEx(OpenedHandle(), name.c_str(), 0, type,
                              static_cast<const uint8_t*>(data), static_cast<DWORD>(size)));
}

// A number of the wrong width is as unusable as one of the wrong type.
uint32_t CSxsRegKey::ReadDword(const std::u16string& name) {
  const std::vector<uint8_t> data = ReadValue(name, REG_DWORD);
  if (data.size() != sizeof(uint32_t)) throw CVeskSXSError(ERROR_DATATYPE_MISMATCH, kFacilityRegistry);
  uint32_t value;
  std::memcpy(&value, data.data(), sizeof(value));
  return value;
}

uint64_t CSxsRegKey::ReadQword(const std::u16string& name) {
  const std::vector<uint8_t> data = ReadValue(name, REG_QWORD);
  if (data.size() != sizeof(uint64_t)) throw CVeskSXSError(ERROR_DATATYPE_MISMATCH, kFacilityRegistry);
  uint64_t value;
  std::memcpy(&value, data.data(), sizeof(value));
  return value;
}

bool CSxsRegKey::ReadBool(const std::u16string& name) { return ReadDword(name) != 0; }

// Only REG_SZ is accepted; an expandable string fails with a type mismatch. A value stored without
// a terminator is returned whole.
std::u16string CSxsRegKey::ReadString(const std::u16string& name) {
  const std::vector<uint8_t> data = ReadValue(name, REG_SZ);
  std::u16string text = FromUtf16Bytes(data.data(), data.size());
  // The stored terminator (and anything a careless writer put after it) is not text.
  if (const size_t end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
  return text;
}

// For "a", 0, "bc", 0, 0 the loop takes "a" at 0 and "bc" at 2, then finds a terminator right at 5
// and stops.
std::vector<std::u16string> CSxsRegKey::ReadMultiString(const std::u16string& name) {
  const std::vector<uint8_t> data = ReadValue(name, REG_MULTI_SZ);
  const std::u16string text = FromUtf16Bytes(data.data(), data.size());
  std::vector<std::u16string> values;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\0', start);
    // The last string may lack its terminator; it then runs to the end of the data.
    if (end == std::u16string::npos) end = text.size();
    if (end == start) break;  // the empty string that ends the list
    values.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return values;
}

// Returns the raw bytes of a value of any type, not just REG_BINARY.
std::vector<uint8_t> CSxsRegKey::ReadBinary(const std::u16string& name) {
  return ReadValue(name, kAnyType);
}

void CSxsRegKey::WriteDword(const std::u16string& name, uint32_t value) {
  WriteValue(name, REG_DWORD, &value, sizeof(value));
}

void CSxsRegKey::WriteQword(const std::u16string& name, uint64_t value) {
  WriteValue(name, REG_QWORD, &value, sizeof(value));
}

void CSxsRegKey::WriteBool(const std::u16string& name, bool value) {
  WriteDword(name, value ? 1 : 0);
}

void CSxsRegKey::WriteString(const std::u16string& name, const std::u16string& value) {
  // The terminator is stored too: "ab" takes 6 bytes.
  WriteValue(name, REG_SZ, value.c_str(), (value.size() + 1) * sizeof(char16_t));
}

void CSxsRegKey::WriteMultiString(const std::u16string& name,
                                  const std::vector<std::u16string>& values) {
  // {"a", "bc"} becomes 6 characters, 12 bytes; an empty list is a single terminator. An empty
  // element would end the list for ReadMultiString, and those after it would not be read back.
  std::u16string joined;
  for (const std::u16string& value : values) {
    joined += value;
    joined += u'\0';
  }
  joined += u'\0';
  WriteValue(name, REG_MULTI_SZ, joined.data(), joined.size() * sizeof(char16_t));
}

void CSxsRegKey::WriteBinary(const std::u16string& name, const std::vector<uint8_t>& value) {
  WriteValue(name, REG_BINARY, value.data(), value.size());
}

// A failed query means false, but a key that cannot be opened still throws.
bool CSxsRegKey::ValueExists(const std::u16string& name) {
  DWORD type = 0, size = 0;
  return RegQueryValueEx(OpenedHandle(), name.c_str(), nullptr, &type, nullptr, &size) ==
         ERROR_SUCCESS;
}

void CSxsRegKey::DeleteValue(const std::u16string& name) {
  ThrowIfFailed(RegDeleteValue(OpenedHandle(), name.c_str()));
}

void CSxsRegKey::DeleteKey(const std::u16string& relative_path) {
  DeleteTree(OpenedHandle(), relative_path, 0);
}

// Works depth first, because RegDeleteKey refuses a key that has sub-keys. A failure midway leaves
// the branches already removed deleted.
void CSxsRegKey::DeleteTree(HKEY parent, const std::u16string& relative_path, int depth) {
  // No tree the registry lets us build is deeper; a deeper one is a damaged store.
  if (depth > static_cast<int>(kMaxKeyDepth)) throw CVeskSXSError(ERROR_BADDB, kFacilityRegistry);
  HKEY key = nullptr;
  ThrowIfFailed(RegOpenKeyEx(parent, relative_path.c_str(), 0, KEY_READ, &key));
  struct Closer {
    HKEY& key;
    ~Closer() { CloseIfOpened(key); }
  } closer{key};
  // Always take the first child: the previous one is gone by then.
  char16_t name[kMaxKeyNameChars + 1];
  for (;;) {
    // The call takes the buffer size with terminator and returns the length without it, so this
    // must be reset on each pass.
    DWORD chars = kMaxKeyNameChars + 1;
    const LSTATUS rc = RegEnumKeyEx(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ThrowIfFailed(rc);
    DeleteTree(key, std::u16string(name, chars), depth + 1);
  }
  // Closed before the delete, since a deleted key lingers until its last handle is closed. The
  // closer then finds null and does nothing.
  CloseIfOpened(key);
  ThrowIfFailed(RegDeleteKey(parent, relative_path.c_str()));
}

void CSxsRegKey::Close() {
  CloseIfOpened(key_);
  CloseIfOpened(root_);
}

HRESULT CSxsRegKey::OpenNoThrow() {
  return CatchAsHresult([&] { Open(); });
}
HRESULT CSxsRegKey::CreateNoThrow() {
  return CatchAsHresult([&] { Create(); });
}
// As in the other reading twins, the output is assigned only after the read succeeds; on failure
// it keeps its old value.
HRESULT CSxsRegKey::ReadDwordNoThrow(const std::u16string& name, uint32_t* value) {
  return CatchAsHresult([&] { *value = ReadDword(name); });
}
HRESULT CSxsRegKey::ReadQwordNoThrow(const std::u16string& name, uint64_t* value) {
  return CatchAsHresult([&] { *value = ReadQword(name); });
}
HRESULT CSxsRegKey::ReadBoolNoThrow(const std::u16string& name, bool* value) {
  return CatchAsHresult([&] { *value = ReadBool(name); });
}
HRESULT CSxsRegKey::ReadStringNoThrow(const std::u16string& name, std::u16string* value) {
  return CatchAsHresult([&] { *value = ReadString(name); });
}
HRESULT CSxsRegKey::ReadMultiStringNoThrow(const std::u16string& name,
                                           std::vector<std::u16string>* values) {
  return CatchAsHresult([&] { *values = ReadMultiString(name); });
}
HRESULT CSxsRegKey::ReadBinaryNoThrow(const std::u16string& name, std::vector<uint8_t>* value) {
  return CatchAsHresult([&] { *value = ReadBinary(name); });
}
HRESULT CSxsRegKey::WriteDwordNoThrow(const std::u16string& name, uint32_t value) {
  return CatchAsHresult([&] { WriteDword(name, value); });
}
HRESULT CSxsRegKey::WriteQwordNoThrow(const std::u16string& name, uint64_t value) {
  return CatchAsHresult([&] { WriteQword(name, value); });
}
HRESULT CSxsRegKey::WriteBoolNoThrow(const std::u16string& name, bool value) {
  return CatchAsHresult([&] { WriteBool(name, value); });
}
HRESULT CSxsRegKey::WriteStringNoThrow(const std::u16string& name, const std::u16string& value) {
  return CatchAsHresult([&] { WriteString(name, value); });
}
HRESULT CSxsRegKey::WriteMultiStringNoThrow(const std::u16string& name,
                                            const std::vector<std::u16string>& values) {
  return CatchAsHresult([&] { WriteMultiString(name, values); });
}
HRESULT CSxsRegKey::WriteBinaryNoThrow(const std::u16string& name,
                                       const std::vector<uint8_t>& value) {
  return CatchAsHresult([&] { WriteBinary(name, value); });
}
// Deleting a value that does not exist is a failure, 0x80070002, not a success.
HRESULT CSxsRegKey::DeleteValueNoThrow(const std::u16string& name) {
  return CatchAsHresult([&] { DeleteValue(name); });
}
HRESULT CSxsRegKey::DeleteKeyNoThrow(const std::u16string& relative_path) {
  return CatchAsHresult([&] { DeleteKey(relative_path); });
}

}  // namespace picodex::sxs

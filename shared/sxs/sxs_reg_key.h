// A registry key named by root selector and path, opened on first use with the
// access mask it was made with. Every failure throws CVeskSXSError with the
// platform error and facility 0x50000; each operation has a twin (suffix
// NoThrow) that returns the HRESULT instead.
#ifndef PICODEX_SHARED_SXS_SXS_REG_KEY_H_
#define PICODEX_SHARED_SXS_SXS_REG_KEY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "picodex/types.h"
#include "platform/win/registry.h"

namespace picodex::sxs {

// Root selectors.
inline constexpr int32_t kRootLocalMachine = 1;
inline constexpr int32_t kRootCurrentUser = 2;
inline constexpr int32_t kRootClassesRoot = 3;

class CSxsRegKey {
 public:
  CSxsRegKey() = default;
  CSxsRegKey(int32_t root_selector, std::u16string path, uint32_t access_mask);
  ~CSxsRegKey();
  // Copies name the same key; the handles stay with the original.
  CSxsRegKey(const CSxsRegKey& other);
  CSxsRegKey& operator=(const CSxsRegKey& other);
  CSxsRegKey(CSxsRegKey&& other) noexcept;
  CSxsRegKey& operator=(CSxsRegKey&& other) noexcept;

  const std::u16string& Path() const { return path_; }
  int32_t RootSelector() const { return root_selector_; }
  uint32_t AccessMask() const { return access_mask_; }

  void Open();
  void Create();
  bool Exists();
  CSxsRegKey SubKey(const std::u16string& relative_path) const;

  uint32_t ReadDword(const std::u16string& name);
  uint64_t ReadQword(const std::u16string& name);
  bool ReadBool(const std::u16string& name);
  std::u16string ReadString(const std::u16string& name);
  std::vector<std::u16string> ReadMultiString(const std::u16string& name);
  std::vector<uint8_t> ReadBinary(const std::u16string& name);

  void WriteDword(const std::u16string& name, uint32_t value);
  void WriteQword(const std::u16string& name, uint64_t value);
  void WriteBool(const std::u16string& name, bool value);
  void WriteString(const std::u16string& name, const std::u16string& value);
  void WriteMultiString(const std::u16string& name, const std::vector<std::u16string>& values);
  void WriteBinary(const std::u16string& name, const std::vector<uint8_t>& value);

  bool ValueExists(const std::u16string& name);
  void DeleteValue(const std::u16string& name);
  // Removes the sub-key and, first, every key below it, depth first.
  void DeleteKey(const std::u16string& relative_path);
  void Close();

  HRESULT OpenNoThrow();
  HRESULT CreateNoThrow();
  HRESULT ReadDwordNoThrow(const std::u16string& name, uint32_t* value);
  HRESULT ReadQwordNoThrow(const std::u16string& name, uint64_t* value);
  HRESULT ReadBoolNoThrow(const std::u16string& name, bool* value);
  HRESULT ReadStringNoThrow(const std::u16string& name, std::u16string* value);
  HRESULT ReadMultiStringNoThrow(const std::u16string& name, std::vector<std::u16string>* values);
  HRESULT ReadBinaryNoThrow(const std::u16string& name, std::vector<uint8_t>* value);
  HRESULT WriteDwordNoThrow(const std::u16string& name, uint32_t value);
  HRESULT WriteQwordNoThrow(const std::u16string& name, uint64_t value);
  HRESULT WriteBoolNoThrow(const std::u16string& name, bool value);
  HRESULT WriteStringNoThrow(const std::u16string& name, const std::u16string& value);
  HRESULT WriteMultiStringNoThrow(const std::u16string& name,
                                  const std::vector<std::u16string>& values);
  HRESULT WriteBinaryNoThrow(const std::u16string& name, const std::vector<uint8_t>& value);
  HRESULT DeleteValueNoThrow(const std::u16string& name);
  HRESULT DeleteKeyNoThrow(const std::u16string& relative_path);

 private:
  win::HKEY RootHandle();
  win::HKEY OpenedHandle();  // opens the existing key on first use
  // The value's type and bytes; throws unless its type is `type` (any when 0xFFFFFFFF).
  std::vector<uint8_t> ReadValue(const std::u16string& name, uint32_t type);
  void WriteValue(const std::u16string& name, uint32_t type, const void* data, size_t size);
  void DeleteTree(win::HKEY parent, const std::u16string& relative_path, int depth);

  std::u16string path_;
  int32_t root_selector_ = 0;
  uint32_t access_mask_ = 0;
  win::HKEY key_ = nullptr;
  win::HKEY root_ = nullptr;
};

}  // namespace picodex::sxs

#endif  // PICODEX_SHARED_SXS_SXS_REG_KEY_H_

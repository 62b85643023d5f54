// Display entries: small reference-counted objects the host asks for the readable
// text of a value (a rational as a fraction with its unit, version bytes as text, a
// user comment decoded by its character code), and the names of enumerated values.
#ifndef PICODEX_EXIF_DISPLAY_ENTRIES_H_
#define PICODEX_EXIF_DISPLAY_ENTRIES_H_

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "picodex/com_ptr.h"
#include "picodex/interfaces.h"

namespace picodex::exif {

class CCustomMetaDataEntryBase : public ICustomMetaDataObject {
 public:
  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override;
  uint32_t PICODEX_STDCALL AddRef() override;
  uint32_t PICODEX_STDCALL Release() override;
  int32_t PICODEX_STDCALL GetLineCount() override { return 0; }
  const char16_t* PICODEX_STDCALL GetText(int32_t line, uint32_t type, const void* value, int32_t count,
                          uint32_t reserved) override {
    return nullptr;
  }
  virtual ~CCustomMetaDataEntryBase() = default;

 protected:
  CCustomMetaDataEntryBase() = default;

  std::u16string text_;
  // Starts at 0: the record that stores the entry takes the first reference.
  std::atomic<uint32_t> refs_{0};
};

// Undefined bytes that hold text, such as the version "0220".
class CCustomMDExif_UndefinedAsASCII : public CCustomMetaDataEntryBase {
 public:
  int32_t PICODEX_STDCALL GetLineCount() override { return 1; }
  const char16_t* PICODEX_STDCALL GetText(int32_t line, uint32_t type, const void* value, int32_t count,
                          uint32_t reserved) override;
};

enum class Fraction : uint8_t { kDecimal, kShowFraction };

class CCustomMDExif_Rational : public CCustomMetaDataEntryBase {
 public:
  CCustomMDExif_Rational(std::u16string unit, Fraction fraction, bool decimal_suffix,
                         int32_t decimals);
  int32_t PICODEX_STDCALL GetLineCount() override { return 1; }
  const char16_t* PICODEX_STDCALL GetText(int32_t line, uint32_t type, const void* value, int32_t count,
                          uint32_t reserved) override;

 protected:
  void MakeText(uint32_t host_type, const void* value);

 private:
  std::u16string unit_;
  bool fraction_;
  bool decimal_;
  std::string value_format_;   // "%.3f %s"
  std::string suffix_format_;  // " [%.3f]"
};

// Brightness: a numerator of 0xFFFFFFFF means "unknown" and has no text.
class CCustomMDExif_BrightnessValue : public CCustomMDExif_Rational {
 public:
  CCustomMDExif_BrightnessValue(std::u16string unit, Fraction fraction, bool decimal_suffix,
                                int32_t decimals)
      : CCustomMDExif_Rational(std::move(unit), fraction, decimal_suffix, decimals) {}
  const char16_t* PICODEX_STDCALL GetText(int32_t line, uint32_t type, const void* value, int32_t count,
                          uint32_t reserved) override;
};

class CCustomMDExif_Integer : public CCustomMetaDataEntryBase {
 public:
  explicit CCustomMDExif_Integer(std::u16string unit) : unit_(std::move(unit)) {}
  int32_t PICODEX_STDCALL GetLineCount() override { return 1; }
  const char16_t* PICODEX_STDCALL GetText(int32_t line, uint32_t type, const void* value, int32_t count,
                          uint32_t reserved) override;

 private:
  std::u16string unit_;
};

// ComponentsConfiguration: "YCbCr " from the bytes 1 2 3 0.
class CCustomMDExif_0x9101 : public CCustomMetaDataEntryBase {
 public:
  explicit CCustomMDExif_0x9101(std::span<const uint8_t> value);
  int32_t PICODEX_STDCALL GetLineCount() override { return 1; }
  const char16_t* PICODEX_STDCALL GetText(int32_t line, uint32_t type, const void* value, int32_t count,
                          uint32_t reserved) override {
    return text_.c_str();
  }
};

// UserComment: an 8-byte character code, then the comment.
class CCustomMDExif_0x9286 : public CCustomMetaDataEntryBase {
 public:
  explicit CCustomMDExif_0x9286(std::span<const uint8_t> value);
  int32_t PICODEX_STDCALL GetLineCount() override { return static_cast<int32_t>(lines_.size()); }
  const char16_t* PICODEX_STDCALL GetText(int32_t line, uint32_t type, const void* value, int32_t count,
                          uint32_t reserved) override;

 private:
  std::vector<std::u16string> lines_;
};

// The display entry for an attribute's tag (in any directory), or null when the tag
// has none.
ComPtr<ICustomMetaDataObject> MakeDisplayEntry(uint16_t tag, std::span<const uint8_t> value);

struct ValueName {
  uint16_t tag;
  uint32_t kind_mask;
  uint32_t value;
  std::u16string_view name;
};
// The 119 rows of value names, in search order.
std::span<const ValueName> ExifValueNameTable();

// Narrow text in the system's code page (UTF-8 here) up to its first zero byte.
std::u16string NarrowToWide(std::span<const uint8_t> bytes);

}  // namespace picodex::exif

#endif  // PICODEX_EXIF_DISPLAY_ENTRIES_H_

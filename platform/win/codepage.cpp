#include "platform/win/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace picodex::win {
namespace {

struct LangCodePage {
  uint16_t key;  // a full LANGID, or a primary language id
  uint16_t code_page;
};

// Identifiers whose code page depends on the region, not only on the language.
constexpr LangCodePage kExactLangIds[] = {
    {0x0404, 950},   // Chinese, Taiwan
    {0x042C, 1254},  // Azeri, Latin
    {0x0443, 1254},  // Uzbek, Latin
    {0x0804, 936},   // Chinese, PRC
    {0x081A, 1250},  // Serbian, Latin
    {0x082C, 1251},  // Azeri, Cyrillic
    {0x0843, 1251},  // Uzbek, Cyrillic
    {0x0C04, 950},   // Chinese, Hong Kong
    {0x0C1A, 1251},  // Serbian, Cyrillic
    {0x1004, 936},   // Chinese, Singapore
    {0x101A, 1250},  // Croatian, Bosnia and Herzegovina
    {0x1404, 950},   // Chinese, Macao
    {0x141A, 1250},  // Bosnian, Latin
    {0x1C1A, 1251},  // Serbian, Cyrillic, Bosnia and Herzegovina
    {0x201A, 1251},  // Bosnian, Cyrillic
};

// Primary languages (low 10 bits of a LANGID) and their ANSI code page.
constexpr LangCodePage kPrimaryLanguages[] = {
    {0x01, 1256}, {0x02, 1251}, {0x03, 1252}, {0x04, 936},  {0x05, 1250}, {0x06, 1252},
    {0x07, 1252}, {0x08, 1253}, {0x09, 1252}, {0x0A, 1252}, {0x0B, 1252}, {0x0C, 1252},
    {0x0D, 1255}, {0x0E, 1250}, {0x0F, 1252}, {0x10, 1252}, {0x11, 932},  {0x12, 949},
    {0x13, 1252}, {0x14, 1252}, {0x15, 1250}, {0x16, 1252}, {0x18, 1250}, {0x19, 1251},
    {0x1A, 1250}, {0x1B, 1250}, {0x1C, 1250}, {0x1D, 1252}, {0x1E, 874},  {0x1F, 1254},
    {0x20, 1256}, {0x21, 1252}, {0x22, 1251}, {0x23, 1251}, {0x24, 1250}, {0x25, 1257},
    {0x26, 1257}, {0x27, 1257}, {0x29, 1256}, {0x2A, 1258}, {0x2C, 1254}, {0x2D, 1252},
    {0x2F, 1251}, {0x36, 1252}, {0x38, 1252}, {0x3E, 1252}, {0x3F, 1251}, {0x41, 1252},
    {0x43, 1254}, {0x44, 1251}, {0x56, 1252},
};

constexpr bool SortedByKey(const auto& table) {
  return std::ranges::is_sorted(table, {}, &LangCodePage::key);
}
static_assert(SortedByKey(kExactLangIds));
static_assert(SortedByKey(kPrimaryLanguages));

std::optional<uint16_t> Find(const auto& table, uint16_t key) {
  auto it = std::ranges::lower_bound(table, key, {}, &LangCodePage::key);
  if (it == std::end(table) || it->key != key) return std::nullopt;
  return it->code_page;
}

// Owns one iconv descriptor.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`; nullopt at the first sequence the target cannot take.
  std::optional<std::string> Run(std::string_view in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a reused descriptor starts afresh
    std::string out;
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    std::array<char, 1024> chunk;
    while (true) {
      char* dst = chunk.data();
      size_t dst_left = chunk.size();
      const size_t r = iconv(cd_, src_left ? &src : nullptr, &src_left, &dst, &dst_left);
      out.append(chunk.data(), chunk.size() - dst_left);
      if (r != static_cast<size_t>(-1)) {
        if (src_left == 0) break;
        continue;
      }
      if (errno != E2BIG) return std::nullopt;  // EILSEQ or EINVAL: not representable
    }
    return out;
  }

 private:
  iconv_t cd_;
};

std::string IconvName(uint32_t code_page) {
  return "CP" + std::to_string(code_page == CP_ACP ? GetACP() : code_page);
}

enum class Direction { kToWide, kFromWide };

// Opening a descriptor costs far more than a short conversion; a translation table
// converts every text of the dictionary, so descriptors are kept per code page.
Converter& ConverterFor(uint32_t code_page, Direction direction) {
  thread_local std::map<std::pair<uint32_t, Direction>, std::unique_ptr<Converter>> cache;
  auto& slot = cache[{code_page, direction}];
  if (!slot) {
    slot = direction == Direction::kToWide
               ? std::make_unique<Converter>("UTF-16LE", IconvName(code_page))  // "UTF-16" adds a BOM
               : std::make_unique<Converter>(IconvName(code_page), "UTF-16LE");
  }
  return *slot;
}

}  // namespace

uint32_t GetACP() { return kSystemAnsiCodePage; }

uint32_t AnsiCodePageForLangId(LANGID lang_id) {
  if (auto cp = Find(kExactLangIds, lang_id)) return *cp;
  return Find(kPrimaryLanguages, static_cast<uint16_t>(lang_id & 0x3FF)).value_or(0);
}

std::optional<std::u16string> MultiByteToWide(uint32_t code_page, std::string_view bytes) {
  Converter& conv = ConverterFor(code_page, Direction::kToWide);
  if (!conv.valid()) return std::nullopt;
  auto raw = conv.Run(bytes);
  if (!raw || raw->size() % 2 != 0) return std::nullopt;
  std::u16string out(raw->size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<uint8_t>((*raw)[2 * i]) |
                                   static_cast<uint8_t>((*raw)[2 * i + 1]) << 8);
  }
  return out;
}

std::optional<std::string> WideToMultiByte(uint32_t code_page, std::u16string_view text) {
  Converter& conv = ConverterFor(code_page, Direction::kFromWide);
  if (!conv.valid()) return std::nullopt;
  std::string raw(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    raw[2 * i] = static_cast<char>(text[i] & 0xFF);
    raw[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return conv.Run(raw);
}

}  // namespace picodex::win

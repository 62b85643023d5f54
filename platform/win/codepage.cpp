#include "platform/win/codepage.h"

#include <algorithm>
#include <string>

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

}  // namespace

uint32_t AnsiCodePageForLangId(LANGID lang_id) {
  if (auto cp = Find(kExactLangIds, lang_id)) return *cp;
  return Find(kPrimaryLanguages, static_cast<uint16_t>(lang_id & 0x3FF)).value_or(0);
}

}  // namespace picodex::win

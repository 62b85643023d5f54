/*
 * Represents a language as an index into one constant table, from which its identifier, code and
 * code page are derived on demand. The factories turn an identifier, code or row number into such
 * an index, and searches go through FirstRow, so table order settles ties. A failed lookup gives
 * the invalid language, whose empty code and zero identifier flow through the other methods
 * without a special case in callers. Comparison for maps works on codes, not on rows.
 */
#include "shared/localization/language.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "platform/win/codepage.h"

namespace picodex::loc {
namespace {

struct LanguageRow {
  LANGID lang_id;
  // Three letters and the terminating zero, which the conversions to string_view rely on to find
  // the end.
  char code[4];
};

// Lookups return the first matching row, so the order is part of the behaviour:
// ENG comes before ENU (0x0009 is British English), and ESP before the ESL rows.
constexpr LanguageRow kLanguages[] = {
    {0x0809, "ENG"}, {0x0409, "ENU"}, {0x1009, "ENU"}, {0x0C09, "ENA"}, {0x0422, "UKR"},
    {0x0411, "JPN"}, {0x0419, "RUS"}, {0x0407, "DEU"}, {0x040C, "FRA"}, {0x0C0C, "FRC"},
    {0x0410, "ITA"}, {0x0416, "PTB"}, {0x0816, "PTG"}, {0x0406, "DAN"}, {0x0413, "NLD"},
    {0x0404, "CHT"}, {0x0804, "CHS"}, {0x040B, "FIN"}, {0x040E, "HUN"}, {0x0415, "PLK"},
    {0x041D, "SVE"}, {0x0414, "NOR"}, {0x0405, "CSY"}, {0x0412, "KOR"}, {0x041B, "SKY"},
    {0x0424, "SLV"}, {0x0408, "ELL"}, {0x041F, "TRK"}, {0x041E, "THA"}, {0x040A, "ESP"},
    {0x040A, "ESP"}, {0x0C0A, "ESP"}, {0x340A, "ESL"}, {0x2C0A, "ESL"}, {0x400A, "ESL"},
    {0x240A, "ESL"}, {0x140A, "ESL"}, {0x1C0A, "ESL"}, {0x300A, "ESL"}, {0x100A, "ESL"},
    {0x480A, "ESL"}, {0x080A, "ESL"}, {0x4C0A, "ESL"}, {0x180A, "ESL"}, {0x3C0A, "ESL"},
    {0x280A, "ESL"}, {0x500A, "ESL"}, {0x440A, "ESL"}, {0x380A, "ESL"}, {0x200A, "ESL"},
    {0x041A, "HRV"}, {0x0401, "ARA"}, {0x1401, "ARA"}, {0x3C01, "ARA"}, {0x0C01, "ARA"},
    {0x0801, "ARA"}, {0x2C01, "ARA"}, {0x3401, "ARA"}, {0x3001, "ARA"}, {0x1001, "ARA"},
    {0x1801, "ARA"}, {0x2001, "ARA"}, {0x4001, "ARA"}, {0x2801, "ARA"}, {0x1C01, "ARA"},
    {0x3801, "ARA"}, {0x2401, "ARA"}, {0x040D, "HEB"}, {0x0421, "IND"}, {0x043E, "MSL"},
};
static_assert(std::size(kLanguages) == 70);

constexpr LANGID PrimaryLanguage(LANGID id) { return static_cast<LANGID>(id & 0x3FF); }

template <typename Pred>
CLanguage FirstRow(Pred pred) {
  for (size_t i = 0; i < std::size(kLanguages); ++i) {
    if (pred(kLanguages[i])) return CLanguage::FromRow(static_cast<int32_t>(i));
  }
  return CLanguage();
}

// A text that is a prefix of the other sorts first, so the empty code of an invalid language
// precedes every table code. The casts keep negative char values out of toupper, where they are
// undefined.
int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = std::toupper(static_cast<unsigned char>(a[i]));
    const int y = std::toupper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

CLanguage CLanguage::FromRow(int32_t row) {
  return row >= 0 && row < LanguageTableSize() ? CLanguage(row) : CLanguage();
}

CLanguage CLanguage::FromLangId(LANGID lang_id) {
  CLanguage exact = FirstRow([&](const LanguageRow& r) { return r.lang_id == lang_id; });
  if (exact.IsValid()) return exact;
  // 0x080C has no row of its own; its primary part 0x00C matches 0x040C first, giving FRA.
  // Identifier 0 matches nothing and stays invalid.
  return FirstRow([&](const LanguageRow& r) {
    return PrimaryLanguage(r.lang_id) == PrimaryLanguage(lang_id);
  });
}

CLanguage CLanguage::FromCode(std::string_view code) {
  // Four characters are kept, not three, so that "ENGLISH" becomes "ENGL" and fails instead of
  // passing as ENG.
  std::string upper(code.substr(0, std::min<size_t>(code.size(), 4)));
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return FirstRow([&](const LanguageRow& r) { return upper == r.code; });
}

std::string CLanguage::Code() const { return std::string(CodeView()); }

// The view points into the static table, so it outlives the CLanguage it came from.
std::string_view CLanguage::CodeView() const { return IsValid() ? kLanguages[row_].code : std::string_view(); }

LANGID CLanguage::LangId() const { return IsValid() ? kLanguages[row_].lang_id : 0; }

uint32_t CLanguage::AnsiCodePage() const {
  return IsValid() ? win::AnsiCodePageForLangId(LangId()) : 0;
}

CLanguage CLanguage::PrimaryLanguageFallback() const {
  if (!IsValid()) return CLanguage();
  const LANGID primary = PrimaryLanguage(LangId());
  // A valid language finds at least its own row; PTG (0x0816) gives PTB (0x0416), which comes
  // earlier.
  return FirstRow([&](const LanguageRow& r) { return PrimaryLanguage(r.lang_id) == primary; });
}

bool CLanguage::IsBaseLanguage() const {
  // ENA is not a base language although its primary language is English; neither is an invalid
  // one.
  return CompareNoCase(CodeView(), "ENU") == 0 || CompareNoCase(CodeView(), "ENG") == 0;
}

bool operator<(const CLanguage& a, const CLanguage& b) {
  // A dictionary entry read as "ESL" gets row 0x340A, yet a lookup with 0x080A still finds it
  // because both codes are equal.
  return CompareNoCase(a.CodeView(), b.CodeView()) < 0;
}

const CLanguage& BaseLanguage() {
  static const CLanguage kBase = CLanguage::FromCode("ENG");
  return kBase;
}

int32_t LanguageTableSize() { return static_cast<int32_t>(std::size(kLanguages)); }

}  // namespace picodex::loc

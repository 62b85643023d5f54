/*
 * Pins down how CLanguage resolves Windows language identifiers and three-letter codes to rows of
 * the language table, and what the resulting values answer. Two parameterized suites feed small
 * case tables to FromLangId and FromCode and compare only the row number, with -1 standing for no
 * match. The plain tests then check the invalid value, fallback, ordering, base language and code
 * pages. The last test walks a full copy of the table, so a moved, added or dropped row fails even
 * where the small cases miss it.
 */
#include "shared/localization/language.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>

namespace picodex::loc {
namespace {

struct LangIdCase {
  const char* name;
  LANGID lang_id;
  int32_t row;  // -1: invalid
};

// The first row wins: the exact identifier, then the primary language.
constexpr LangIdCase kLangIdCases[] = {
    {"German", 0x0407, 7},
    {"GermanAustriaByPrimaryLanguage", 0x0C07, 7},
    {"NeutralEnglishIsBritish", 0x0009, 0},
    {"UsEnglish", 0x0409, 1},
    {"CanadianEnglishSecondEnuRow", 0x1009, 2},
    {"SpanishTraditionalIsFirstEspRow", 0x040A, 29},
    {"SpanishMexico", 0x080A, 41},
    {"ArabicByPrimaryLanguage", 0x4401, 51},
    {"Malay", 0x043E, 69},
    {"UnknownPrimaryLanguage", 0x0439, -1},
    {"Zero", 0x0000, -1},
};

class LanguageFromLangId : public testing::TestWithParam<LangIdCase> {};

// 0x0C07 has no row of its own, but its low ten bits are 0x007, the same as those of 0x0407, so
// row 7 answers. The low bits of 0x0439 are 0x039, which no row has, so the result is -1.
TEST_P(LanguageFromLangId, FindsTheFirstMatchingRow) {
  EXPECT_EQ(CLanguage::FromLangId(GetParam().lang_id).row(), GetParam().row);
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, LanguageFromLangId, testing::ValuesIn(kLangIdCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CodeCase {
  const char* name;
  const char* code;
  int32_t row;
};

constexpr CodeCase kCodeCases[] = {
    {"LowerCase", "enu", 1},       {"UpperCase", "DEU", 7},     {"Mixed", "cHs", 16},
    {"FourLetters", "ENUS", -1},   {"TwoLetters", "EN", -1},    {"Empty", "", -1},
    {"Unknown", "XYZ", -1},        {"LongText", "ENGLISH", -1},
};

class LanguageFromCode : public testing::TestWithParam<CodeCase> {};

// Case is ignored but length is not: "EN" and "ENUS" fail although ENU exists. ENU stands in rows
// 1 and 2, and the lower one is returned.
TEST_P(LanguageFromCode, MatchesWholeCodesOnly) {
  EXPECT_EQ(CLanguage::FromCode(GetParam().code).row(), GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(Table, LanguageFromCode, testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A default-constructed language is the invalid one, and its accessors answer with neutral values
// instead of needing an IsValid() check first.
TEST(Language, InvalidLanguageHasNoCodeIdOrCodePage) {
  const CLanguage none;
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.Code(), "");
  EXPECT_EQ(none.LangId(), 0);
  EXPECT_EQ(none.AnsiCodePage(), 0u);
  EXPECT_FALSE(none.PrimaryLanguageFallback().IsValid());
  EXPECT_FALSE(none.IsBaseLanguage());
}

// The fallback goes by primary language, not by code: ESL first stands in row 32 (0x340A), whose
// low bits 0x00A first occur in row 29, ESP.
TEST(Language, PrimaryLanguageFallbackIsTheFirstRowOfTheLanguage) {
  EXPECT_EQ(CLanguage::FromCode("ESL").PrimaryLanguageFallback().Code(), "ESP");
  EXPECT_EQ(CLanguage::FromCode("ENA").PrimaryLanguageFallback().Code(), "ENG");
  EXPECT_EQ(CLanguage::FromCode("FRC").PrimaryLanguageFallback().Code(), "FRA");
  EXPECT_EQ(CLanguage::FromCode("DEU").PrimaryLanguageFallback().Code(), "DEU");
}

TEST(Language, RowsSharingACodeDifferButAreOneMapKey) {
  const CLanguage us = CLanguage::FromLangId(0x0409), canada = CLanguage::FromLangId(0x1009);
  EXPECT_FALSE(us == canada);
  // The map orders by code alone. Both rows are ENU, so neither is less than the other and canada
  // finds the entry stored under us.
  std::map<CLanguage, int> by_code{{us, 1}};
  EXPECT_EQ(by_code.count(canada), 1u);
  // By row number ENG (0) would come before DEU (7), so this holds only because the codes are
  // compared.
  EXPECT_TRUE(CLanguage::FromCode("deu") < CLanguage::FromCode("ENG"));
}

TEST(Language, BaseLanguageIsEnglish) {
  EXPECT_EQ(BaseLanguage().Code(), "ENG");
  EXPECT_EQ(BaseLanguage().LangId(), 0x0809);
  // US English counts as the base language although BaseLanguage() itself is row 0; ENA, of the
  // same primary language, does not.
  EXPECT_TRUE(CLanguage::FromCode("enu").IsBaseLanguage());
  EXPECT_TRUE(BaseLanguage().IsBaseLanguage());
  EXPECT_FALSE(CLanguage::FromCode("ENA").IsBaseLanguage());
}

TEST(Language, CodePagesOfTheDictionaryLanguages) {
  const std::map<std::string, uint32_t> expected = {
      {"CHS", 936},  {"CHT", 950},  {"JPN", 932},  {"KOR", 949},  {"CSY", 1250}, {"HUN", 1250},
      {"PLK", 1250}, {"RUS", 1251}, {"ELL", 1253}, {"TRK", 1254}, {"THA", 874},  {"DAN", 1252},
      {"DEU", 1252}, {"ENU", 1252}, {"ESL", 1252}, {"ESP", 1252}, {"FIN", 1252}, {"FRA", 1252},
      {"ITA", 1252}, {"NLD", 1252}, {"NOR", 1252}, {"PTB", 1252}, {"PTG", 1252}, {"SVE", 1252},
  };
  for (const auto& [code, code_page] : expected) {
    EXPECT_EQ(CLanguage::FromCode(code).AnsiCodePage(), code_page) << code;
  }
}

// The whole table, in order: lookups take the first matching row, so the order is
// behaviour. Each row gives its identifier and code back, and its identifier finds
// the first row that has it.
TEST(Language, EveryRowInOrder) {
  const struct {
    LANGID lang_id;
    const char* code;
  } kRows[] = {
      {0x0809, "ENG"}, {0x0409, "ENU"}, {0x1009, "ENU"}, {0x0C09, "ENA"}, {0x0422, "UKR"}, {0x0411, "JPN"},
      {0x0419, "RUS"}, {0x0407, "DEU"}, {0x040C, "FRA"}, {0x0C0C, "FRC"}, {0x0410, "ITA"}, {0x0416, "PTB"},
      {0x0816, "PTG"}, {0x0406, "DAN"}, {0x0413, "NLD"}, {0x0404, "CHT"}, {0x0804, "CHS"}, {0x040B, "FIN"},
      {0x040E, "HUN"}, {0x0415, "PLK"}, {0x041D, "SVE"}, {0x0414, "NOR"}, {0x0405, "CSY"}, {0x0412, "KOR"},
      {0x041B, "SKY"}, {0x0424, "SLV"}, {0x0408, "ELL"}, {0x041F, "TRK"}, {0x041E, "THA"}, {0x040A, "ESP"},
      {0x040A, "ESP"}, {0x0C0A, "ESP"}, {0x340A, "ESL"}, {0x2C0A, "ESL"}, {0x400A, "ESL"}, {0x240A, "ESL"},
      {0x140A, "ESL"}, {0x1C0A, "ESL"}, {0x300A, "ESL"}, {0x100A, "ESL"}, {0x480A, "ESL"}, {0x080A, "ESL"},
      {0x4C0A, "ESL"}, {0x180A, "ESL"}, {0x3C0A, "ESL"}, {0x280A, "ESL"}, {0x500A, "ESL"}, {0x440A, "ESL"},
      {0x380A, "ESL"}, {0x200A, "ESL"}, {0x041A, "HRV"}, {0x0401, "ARA"}, {0x1401, "ARA"}, {0x3C01, "ARA"},
      {0x0C01, "ARA"}, {0x0801, "ARA"}, {0x2C01, "ARA"}, {0x3401, "ARA"}, {0x3001, "ARA"}, {0x1001, "ARA"},
      {0x1801, "ARA"}, {0x2001, "ARA"}, {0x4001, "ARA"}, {0x2801, "ARA"}, {0x1C01, "ARA"}, {0x3801, "ARA"},
      {0x2401, "ARA"}, {0x040D, "HEB"}, {0x0421, "IND"}, {0x043E, "MSL"},
  };
  // Keeps the loop below within the copy and turns a row lost here into a compile error.
  static_assert(std::size(kRows) == 70);
  EXPECT_EQ(LanguageTableSize(), 70);
  for (int32_t row = 0; row < 70; ++row) {
    SCOPED_TRACE(row);
    const CLanguage language = CLanguage::FromRow(row);
    EXPECT_EQ(language.LangId(), kRows[row].lang_id);
    EXPECT_EQ(language.Code(), kRows[row].code);
    // The scan ends at `row` itself at the latest. Row 30 repeats 0x040A, so it stops at 29, and
    // that is what FromLangId must return.
    int32_t first_with_id = 0;
    while (kRows[first_with_id].lang_id != kRows[row].lang_id) ++first_with_id;
    EXPECT_EQ(CLanguage::FromLangId(kRows[row].lang_id).row(), first_with_id);
    // The same scan by code: row 41 is ESL, first found in row 32.
    int32_t first_with_code = 0;
    while (std::string(kRows[first_with_code].code) != kRows[row].code) ++first_with_code;
    EXPECT_EQ(CLanguage::FromCode(kRows[row].code).row(), first_with_code);
  }
  EXPECT_FALSE(CLanguage::FromRow(70).IsValid());
  EXPECT_FALSE(CLanguage::FromRow(-1).IsValid());
}

}  // namespace
}  // namespace picodex::loc

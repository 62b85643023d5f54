#include "shared/localization/language.h"

#include <gtest/gtest.h>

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

TEST_P(LanguageFromLangId, FindsTheFirstMatchingRow) {
  EXPECT_EQ(CLanguage::FromLangId(GetParam().lang_id).row(), GetParam().row);
}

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

TEST_P(LanguageFromCode, MatchesWholeCodesOnly) {
  EXPECT_EQ(CLanguage::FromCode(GetParam().code).row(), GetParam().row);
}

INSTANTIATE_TEST_SUITE_P(Table, LanguageFromCode, testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Language, InvalidLanguageHasNoCodeIdOrCodePage) {
  const CLanguage none;
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.Code(), "");
  EXPECT_EQ(none.LangId(), 0);
  EXPECT_EQ(none.AnsiCodePage(), 0u);
  EXPECT_FALSE(none.PrimaryLanguageFallback().IsValid());
  EXPECT_FALSE(none.IsBaseLanguage());
}

TEST(Language, PrimaryLanguageFallbackIsTheFirstRowOfTheLanguage) {
  EXPECT_EQ(CLanguage::FromCode("ESL").PrimaryLanguageFallback().Code(), "ESP");
  EXPECT_EQ(CLanguage::FromCode("ENA").PrimaryLanguageFallback().Code(), "ENG");
  EXPECT_EQ(CLanguage::FromCode("FRC").PrimaryLanguageFallback().Code(), "FRA");
  EXPECT_EQ(CLanguage::FromCode("DEU").PrimaryLanguageFallback().Code(), "DEU");
}

TEST(Language, RowsSharingACodeDifferButAreOneMapKey) {
  const CLanguage us = CLanguage::FromLangId(0x0409), canada = CLanguage::FromLangId(0x1009);
  EXPECT_FALSE(us == canada);
  std::map<CLanguage, int> by_code{{us, 1}};
  EXPECT_EQ(by_code.count(canada), 1u);
  EXPECT_TRUE(CLanguage::FromCode("deu") < CLanguage::FromCode("ENG"));
}

TEST(Language, BaseLanguageIsEnglish) {
  EXPECT_EQ(BaseLanguage().Code(), "ENG");
  EXPECT_EQ(BaseLanguage().LangId(), 0x0809);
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

TEST(Language, TableHasSeventyRows) {
  EXPECT_EQ(LanguageTableSize(), 70);
  EXPECT_EQ(CLanguage::FromRow(69).Code(), "MSL");
  EXPECT_FALSE(CLanguage::FromRow(70).IsValid());
}

}  // namespace
}  // namespace picodex::loc

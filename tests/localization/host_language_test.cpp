/*
 * Checks how a language is chosen from an argument's text and from the locale variables, both
 * giving a Windows language identifier. The argument cases run from a table; the environment test
 * runs in a fixture that puts the variables back, since they belong to the whole process.
 */
#include "host/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace picodex::host {
namespace {

struct ArgumentCase {
  const char* name;
  const char* text;
  LANGID expected;  // 0: not understood
};

// 1031 is 0x0407 in decimal, and 0x10000 is one more than a 16-bit LANGID can hold. An unknown
// territory falls back to the language's default, so "fr_XX" gives 0x040C, while one bad hex digit
// rejects the whole number.
constexpr ArgumentCase kArguments[] = {
    {"HexId", "0x0407", 0x0407},         {"UpperHexId", "0X0c07", 0x0C07},
    {"DecimalId", "1031", 0x0407},       {"TooLarge", "0x10000", 0},
    {"BadHex", "0x04g7", 0},             {"Code", "DEU", 0x0407},
    {"LowerCode", "chs", 0x0804},        {"CodeOfSeveralRows", "ESL", 0x340A},
    {"LocaleWithTerritory", "de_AT", 0x0C07}, {"LocaleWithHyphen", "pt-PT", 0x0816},
    {"LocaleWithCodeset", "ja_JP.UTF-8", 0x0411}, {"UnknownTerritory", "fr_XX", 0x040C},
    {"LanguageAlone", "de", 0x0407},     {"Korean", "ko", 0x0412},
    {"Unknown", "klingon", 0},           {"Empty", "", 0},
};

class LanguageArgument : public testing::TestWithParam<ArgumentCase> {};

TEST_P(LanguageArgument, Parses) {
  EXPECT_EQ(ParseLanguageArgument(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Table, LanguageArgument, testing::ValuesIn(kArguments),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets the locale variables for one test and restores them afterwards.
class LocaleEnvironment : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      // Copies the value before unsetenv, which may invalidate the pointer from getenv. An unset
      // variable is kept apart from an empty one.
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
      else unsetenv(kNames[i]);
    }
  }
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

// The variables add up from step to step, so emptying LC_ALL at the end uncovers the Russian
// LC_MESSAGES and not the French LANG.
TEST_F(LocaleEnvironment, FirstSetVariableDecides) {
  EXPECT_EQ(LanguageFromEnvironment(), 0x0409);
  setenv("LANG", "fr_CA.UTF-8", 1);
  EXPECT_EQ(LanguageFromEnvironment(), 0x0C0C);
  setenv("LC_MESSAGES", "ru_RU.UTF-8", 1);
  EXPECT_EQ(LanguageFromEnvironment(), 0x0419);
  setenv("LC_ALL", "C", 1);  // set, and says English
  EXPECT_EQ(LanguageFromEnvironment(), 0x0409);
  setenv("LC_ALL", "", 1);  // empty counts as unset
  EXPECT_EQ(LanguageFromEnvironment(), 0x0419);
}

}  // namespace
}  // namespace picodex::host

// Colour texts: "r,g,b", "#RRGGBB" and names, and the global test setup.
#include <gtest/gtest.h>

#include "shared/controls/named_colors.h"
#include "tests/controls/test_support.h"

namespace picodex::controls {
namespace {

// Sets up a private registry for the whole test program and checks how colour texts turn into
// colour values. The environment is registered while globals are initialised, before the tests
// start, and GoogleTest owns and deletes it. The table then feeds each text to CXNamedColors and
// compares GetRGB.
const auto* const kRegistry = ::testing::AddGlobalTestEnvironment(new testing_support::PrivateRegistry);

struct ColourCase {
  const char* name;
  std::u16string_view text;
  win::COLORREF expected;  // 0x00BBGGRR
};

// A blue part left out counts as 0, and blanks before a number are skipped. Unreadable texts also
// give 0, the value of black, so a caller cannot tell the two apart.
const ColourCase kColourCases[] = {
    {"HashGreen", u"#00FF00", 0x0000FF00},
    {"TripleGreen", u"0,255,0", 0x0000FF00},
    {"TripleWithoutBlue", u"10,20", win::Rgb(10, 20, 0)},
    {"TripleWithBlanks", u" 1, 2, 3", win::Rgb(1, 2, 3)},
    {"HashLowerCase", u"#ff8000", win::Rgb(255, 128, 0)},
    {"HashWrongLength", u"#FF00", 0},
    {"NameRed", u"Red", 0x000000FF},
    {"NameAnyCase", u"rEd", 0x000000FF},
    {"GrayIsNotCss", u"gray", win::Rgb(0x7F, 0x7F, 0x7F)},
    {"BlanchedAlmondIsNotCss", u"BlanchedAlmond", win::Rgb(0xFF, 0xFF, 0xCD)},
    {"YellowGreenIsNotCss", u"YellowGreen", win::Rgb(0x8B, 0xCD, 0x32)},
    {"CssValue", u"CornflowerBlue", win::Rgb(0x64, 0x95, 0xED)},
    {"LastName", u"yellowgreen", win::Rgb(0x8B, 0xCD, 0x32)},
    {"FirstName", u"AliceBlue", win::Rgb(0xF0, 0xF8, 0xFF)},
    {"UnknownName", u"NoSuchColour", 0},
    {"Empty", u"", 0},
};

class NamedColoursTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(NamedColoursTest, GivesTheColourOfTheText) {
  EXPECT_EQ(CXNamedColors(GetParam().text).GetRGB(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, NamedColoursTest, ::testing::ValuesIn(kColourCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The table's tests run as Texts/NamedColoursTest, so this plain test can share the suite name.
TEST(NamedColoursTest, KnowsOneHundredAndFortyNames) { EXPECT_EQ(CXNamedColors::NamedColourCount(), 140u); }

}  // namespace
}  // namespace picodex::controls

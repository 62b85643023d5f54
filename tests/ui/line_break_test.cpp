// Where text breaks into lines, script by script, and the focus rectangle that
// encloses a text as drawn.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <vector>

#include "platform/win/ui/canvas.h"
#include "platform/win/ui/line_break.h"
#include "platform/win/unicode.h"

namespace picodex::win {
namespace {

struct BreakCase {
  const char* name;
  std::u16string text;
  std::vector<size_t> breaks;  // every opportunity inside the text
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

const BreakCase kBreakCases[] = {
    {"LatinAfterSpaces", u"Hello world, again", {6, 13}},
    // Kana and kanji break between characters, never before closing punctuation.
    {"JapaneseFullStopStaysWithItsSentence", u"設定します。次へ", {1, 2, 3, 4, 6, 7}},
    {"JapaneseBracketsStayWithTheirWord", u"（テスト）です", {2, 3, 5, 6}},
    // Korean interface text keeps its words whole.
    {"KoreanBetweenWords", u"설정하십시오. 다음", {8}},
    // Thai has no spaces between words: the dictionary finds them.
    {"ThaiBetweenWords", u"ภาษาไทยเป็นภาษาที่ใช้", {4, 7, 11, 15, 18}},
};

class LineBreakTest : public testing::TestWithParam<BreakCase> {};

TEST_P(LineBreakTest, BreaksOnlyWhereTheScriptAllows) {
  const BreakCase& c = GetParam();
  const std::vector<bool> opportunities = LineBreakOpportunities(c.text);
  ASSERT_EQ(opportunities.size(), c.text.size() + 1);
  EXPECT_TRUE(opportunities.front());
  EXPECT_TRUE(opportunities.back());
  std::vector<size_t> inside;
  for (size_t i = 1; i < c.text.size(); ++i) {
    if (opportunities[i]) inside.push_back(i);
  }
  EXPECT_EQ(inside, c.breaks);
}

INSTANTIATE_TEST_SUITE_P(Scripts, LineBreakTest, testing::ValuesIn(kBreakCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines drawn in a narrow rectangle: the first never begins with what closes.
TEST(LineBreakTest, WrappedJapaneseNeverStartsALineWithAFullStop) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 200);
  cairo_t* cr = cairo_create(surface);
  {
    Canvas canvas(cr);
    canvas.SelectFont({});
    const std::u16string sentence = u"無損失圧縮を使用するには、品質を100に設定してください。";
    const int full = canvas.GetTextExtent(sentence).cx;
    // Every width that would leave "。" alone on the next line with a break anywhere.
    for (int width = full - 12; width < full; ++width) {
      RECT need = {0, 0, width, 0};
      canvas.DrawText(sentence, &need, DT_WORDBREAK | DT_CALCRECT);
      RECT one_line = {0, 0, 0, 0};
      canvas.DrawText(u"x", &one_line, DT_CALCRECT);
      ASSERT_EQ(need.Height(), 2 * one_line.Height()) << width;
      // The second line holds more than the full stop.
      const int last_two = canvas.GetTextExtent(u"い。").cx;
      EXPECT_LE(need.Width(), full - last_two + 1) << width;
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// Thai marks stand above the Latin cell of the dialog font; what encloses the text
// (the focus rectangle) reaches up to them.
TEST(TextBoundsTest, EncloseThaiMarksAboveTheCell) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 100);
  cairo_t* cr = cairo_create(surface);
  {
    Canvas canvas(cr);
    canvas.SelectFont({});
    const RECT rect = {10, 30, 300, 50};
    const RECT latin = canvas.TextBounds(u"Compress", rect, DT_SINGLELINE | DT_VCENTER);
    const RECT thai = canvas.TextBounds(u"ปิดที่นี่ทั้งหมด", rect, DT_SINGLELINE | DT_VCENTER);
    RECT cell = rect;
    canvas.DrawText(u"x", &cell, DT_CALCRECT);
    const int cell_top = rect.top + (rect.Height() - cell.Height()) / 2;
    EXPECT_EQ(latin.top, cell_top);
    EXPECT_LT(thai.top, cell_top);
    EXPECT_GE(thai.bottom, cell_top + cell.Height());
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace picodex::win

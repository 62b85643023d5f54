// Rich text: the markup's layout with a fixed-width measure, and the control
// drawn headless, hovered, clicked and driven by the keyboard.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/win/ui/canvas.h"
#include "platform/win/ui/ui.h"
#include "shared/controls/html_layout.h"
#include "shared/controls/html_static.h"
#include "shared/controls/text_measure.h"
#include "tests/controls/test_support.h"

namespace picodex::controls {
namespace {

using namespace win;

// Every character 6 pixels wide (7 in bold), lines 12 pixels high.
SIZE FixedMeasure(const LogFont& font, std::u16string_view text) {
  // The width follows from the number of UTF-16 units alone, so a test can work out where a line
  // breaks: "our" takes 18 pixels, or 21 in bold. A weight of 700 or more counts as bold.
  return {static_cast<int>(text.size()) * (font.weight >= 700 ? 7 : 6), 12};
}

// Lays the markup out from the origin in black on white with the default LogFont, so text outside
// tags must come back with colour 0 and LogFont{}. The default 600 pixels hold 100 regular
// characters; tests about wrapping pass a smaller width.
std::vector<HtmlSegment> Layout(std::u16string_view markup, int width = 600, int height = 200) {
  return LayoutHtml(markup, {{0, 0, width, height}, LogFont{}, 0x000000, 0xFFFFFF}, FixedMeasure);
}

// Matches a substring and returns the first segment that holds it, or nullptr. The pointer leads
// into the caller's vector, so that vector must be kept in a variable, and the word looked for
// must not also occur in an earlier segment.
const HtmlSegment* FindSegment(const std::vector<HtmlSegment>& segments, std::u16string_view text) {
  const auto it = std::ranges::find_if(segments, [&](const HtmlSegment& s) { return s.text.find(text) != std::u16string::npos; });
  return it == segments.end() ? nullptr : &*it;
}

TEST(HtmlLayoutTest, BoldAndColouredWords) {
  const auto segments = Layout(u"plain <b>strong</b> <font color=\"Red\">red</font> again");
  ASSERT_NE(FindSegment(segments, u"strong"), nullptr);
  EXPECT_EQ(FindSegment(segments, u"strong")->font.weight, 700);
  EXPECT_EQ(FindSegment(segments, u"plain")->font.weight, 400);
  ASSERT_NE(FindSegment(segments, u"red"), nullptr);
  // A COLORREF keeps red in its lowest byte (0x00BBGGRR), so pure red is 0xFF and not 0xFF0000.
  EXPECT_EQ(FindSegment(segments, u"red")->colour, 0x000000FFu);
  EXPECT_EQ(FindSegment(segments, u"again")->colour, 0u);
}

TEST(HtmlLayoutTest, EachTagIsRecognisedInEitherSpellingOnItsOwn) {
  const auto segments = Layout(u"<B>bold</b> after <Font color=\"Red\">mixed</font>");
  // Opened with <B> and closed with </b>: the spelling of the two ends may differ, and "after"
  // shows that the bold really ended.
  EXPECT_EQ(FindSegment(segments, u"bold")->font.weight, 700);
  EXPECT_EQ(FindSegment(segments, u"after")->font.weight, 400);
  // A mixed-case "<Font" is no tag: it is drawn as text.
  EXPECT_NE(FindSegment(segments, u"<"), nullptr);
  EXPECT_NE(FindSegment(segments, u"Font"), nullptr);
  // The opening tag was not recognised, so its colour is never applied and the word keeps the
  // black passed in by Layout.
  EXPECT_EQ(FindSegment(segments, u"mixed")->colour, 0u);
}

TEST(HtmlLayoutTest, FontAttributesSetFaceSizeAndColourUntilTheFontEnds) {
  // The name bgcolor ends in "color" and comes before the real attribute. Taking its value by
  // mistake would give blue, 0x00FF0000, instead of the green expected below.
  const auto segments = Layout(u"<font face=\"Serif\" size=\"4\" bgcolor=\"Blue\" COLOR=\"#00FF00\">big</font>small");
  const HtmlSegment* big = FindSegment(segments, u"big");
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->font.face, u"Serif");
  // The size attribute is subtracted from the default height. Windows reads a negative height as a
  // character height, so for such a font a size of 4 makes the text 4 units larger.
  EXPECT_EQ(big->font.height, LogFont{}.height - 4);
  EXPECT_EQ(big->colour, 0x0000FF00u);
  // The whole font is compared, so face and size must both have gone back, not just one of them.
  EXPECT_EQ(FindSegment(segments, u"small")->font, LogFont{});
}

TEST(HtmlLayoutTest, CountersNeverGoBelowZero) {
  // If the two stray closing tags brought a count down to -2, the <b> would raise it only to -1
  // and "one" would stay regular.
  const auto segments = Layout(u"</b></b><b>one</b>two");
  EXPECT_EQ(FindSegment(segments, u"one")->font.weight, 700);
  EXPECT_EQ(FindSegment(segments, u"two")->font.weight, 400);
}

TEST(HtmlLayoutTest, ALinkWrappingOverTwoLinesRecordsTwoAreasWithOneTarget) {
  // "Go to our" fills 54 of 100 pixels; " support" would end at 102.
  const auto segments = Layout(u"Go to <a href=http://www.vesk.example/x>our support pages</a>", 100);
  std::vector<HtmlSegment> links;
  std::ranges::copy_if(segments, std::back_inserter(links), [](const HtmlSegment& s) { return s.link; });
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].text, u"our");
  // On its new line the rest of the link takes 13 * 6 = 78 of 100 pixels, so it stays in one
  // piece. The blank at which the line broke belongs to neither segment.
  EXPECT_EQ(links[1].text, u"support pages");
  EXPECT_EQ(links[0].link_target, u"http://www.vesk.example/x");
  // Each piece carries the full target, so a click on either one can open the link without looking
  // for the other.
  EXPECT_EQ(links[1].link_target, links[0].link_target);
  EXPECT_LT(links[0].rect.top, links[1].rect.top);
  EXPECT_EQ(links[1].rect.left, 0);
  EXPECT_EQ(links[0].colour, kLinkColour);
  EXPECT_TRUE(links[0].font.underline);
}

TEST(HtmlLayoutTest, LineBreaksAndTooLongWords) {
  const auto segments = Layout(u"one<br>two", 600);
  // The break tag moves the position down by one line of 12 pixels and leaves no segment of its
  // own.
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[1].rect.top, 12);
  EXPECT_EQ(segments[1].rect.left, 0);
  // A word wider than the line is cut where it stops fitting.
  const auto cut = Layout(u"abcdefghij", 36);
  ASSERT_EQ(cut.size(), 2u);
  // Six characters take exactly 36 pixels, so text that fills the line to its last pixel still
  // fits; the other four go to the next line.
  EXPECT_EQ(cut[0].text, u"abcdef");
  EXPECT_EQ(cut[1].text, u"ghij");
}

TEST(HtmlLayoutTest, StopsAtTheBottomEdge) {
  // Lines end at 12, 24 and 36 pixels. The third would pass the edge at 30, so it is left out
  // entirely rather than cut, and nothing after it is laid out.
  const auto segments = Layout(u"a<br>b<br>c<br>d", 600, 30);
  EXPECT_EQ(segments.size(), 2u);
}

TEST(HtmlLayoutTest, UnclosedTagsNeitherHangNorReadPastTheText) {
  for (std::u16string_view markup : {u"x <font color=\"Red\"", u"<a href=nowhere", u"<", u"<font", u"<<<>>>", u"<a href=>"}) {
    // With 6-pixel characters nothing ever fits in 5 pixels, so the layout has to move on
    // regardless or it would loop for ever. A height of 1000 leaves room for 83 lines, more than
    // the longest markup has characters, so the bottom edge cannot be what ends the loop.
    const auto segments = Layout(markup, 5, 1000);  // narrower than one character, too
    for (const HtmlSegment& s : segments) EXPECT_FALSE(s.text.empty());
  }
}

// The control in a dialog, drawn headless.
class HtmlStaticTest : public ::testing::Test {
 protected:
  // The dialog comes first because SubclassDlgItem needs an existing item 100 to attach to. A
  // failed ASSERT here is fatal, and the test body is then not run.
  void SetUp() override {
    DialogTemplate tmpl;
    tmpl.style = WS_POPUP | WS_CAPTION;
    tmpl.cx = 200;
    tmpl.cy = 80;
    tmpl.caption = u"Rich";
    // Position and size are in dialog units, not pixels. The style leaves out SS_NOTIFY on purpose
    // for AttachingAddsTheNotifyStyle, which expects the control to add it.
    tmpl.items.push_back({100, "Static", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 7, 150, 60, u""});
    dialog_ = CreateDialogIndirect(tmpl, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> intptr_t { return 0; }, 0);
    ASSERT_NE(dialog_, nullptr);
    ASSERT_TRUE(control_.SubclassDlgItem(100, dialog_));
  }
  // The framework calls TearDown before it destroys the fixture, so the window goes while control_
  // still exists.
  void TearDown() override { DestroyWindow(dialog_); }

  // Sets the text, then draws the whole dialog. Tests call this before they read
  // painted_segments() or link_areas(), which describe the text just drawn.
  RenderedWindow Render(std::u16string_view markup) {
    SetWindowText(control_.GetSafeHwnd(), markup);
    return RenderWindow(dialog_);
  }

  // Pixels in a segment's rectangle whose colour is near `colour`.
  int PixelsNear(const RenderedWindow& image, const HtmlSegment& segment, COLORREF colour) {
    RECT at;
    GetWindowRect(control_.GetSafeHwnd(), &at);
    int count = 0;
    for (int y = segment.rect.top; y < segment.rect.bottom; ++y) {
      for (int x = segment.rect.left; x < segment.rect.right; ++x) {
        // Three offsets add up: the client area within the image, the control within the client
        // area, and the pixel within the control, since segment rectangles are relative to the
        // control.
        const int px = image.client_left + at.left + x, py = image.client_top + at.top + y;
        if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
        const uint32_t argb = image.argb[static_cast<size_t>(py * image.width + px)];
        // The image holds red in bits 16 to 23 while a COLORREF holds it in bits 0 to 7, so the
        // two are unpacked in opposite order.
        const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
        const int cr = colour & 0xFF, cg = (colour >> 8) & 0xFF, cb = (colour >> 16) & 0xFF;
        // The summed distance lets smoothed glyph edges count. Against pure red, (255, 60, 50) is
        // 110 away and counts; black is 255 away and white 510, so neither does.
        if (std::abs(r - cr) + std::abs(g - cg) + std::abs(b - cb) < 120) ++count;
      }
    }
    return count;
  }

  HWND dialog_ = nullptr;
  CXHTMLStatic control_;
};

TEST_F(HtmlStaticTest, DrawsBoldAndColouredWords) {
  const RenderedWindow image = Render(u"plain <b>strong</b> <font color=\"Red\">crimson</font>");
  const auto& painted = control_.painted_segments();
  const HtmlSegment* strong = FindSegment(painted, u"strong");
  const HtmlSegment* red = FindSegment(painted, u"crimson");
  const HtmlSegment* plain = FindSegment(painted, u"plain");
  ASSERT_TRUE(strong && red && plain);
  EXPECT_EQ(strong->font.weight, 700);
  EXPECT_EQ(red->colour, 0x000000FFu);
  EXPECT_GT(PixelsNear(image, *red, 0x000000FF), 0);
  // Checks the other direction, so that a wholly red picture could not pass.
  EXPECT_EQ(PixelsNear(image, *plain, 0x000000FF), 0);
  // The same word is wider in bold.
  EXPECT_GT(MeasureText(strong->font, u"strong").cx, MeasureText(plain->font, u"strong").cx);
  EXPECT_TRUE(image.problems.empty());
}

TEST_F(HtmlStaticTest, AWrappedLinkHasTwoAreasAndBothOpenIt) {
  testing_support::FakeOpener opener;
  // Enough words before the link that it has to wrap in the control's width.
  Render(u"Visit <a href=https://www.vesk.example/manuals>our support pages for the manuals and help "
         u"files of every language</a>.");
  const auto& areas = control_.link_areas();
  ASSERT_EQ(areas.size(), 2u) << "segments: " << control_.painted_segments().size();
  EXPECT_EQ(areas[0].target, areas[1].target);
  EXPECT_LT(areas[0].rect.top, areas[1].rect.top);
  // Works on a copy of the first two areas, so the loop does not depend on the control's own list
  // staying unchanged while the clicks are handled. The ASSERT above makes begin() + 2 valid.
  for (const auto& area : std::vector(areas.begin(), areas.begin() + 2)) {
    // Areas are relative to the control but ClickAt takes a point of the dialog, hence the
    // mapping.
    const POINT centre = MapWindowPoint(control_.GetSafeHwnd(), dialog_,
                                        {(area.rect.left + area.rect.right) / 2, (area.rect.top + area.rect.bottom) / 2});
    ClickAt(dialog_, centre);
  }
  EXPECT_EQ(opener.Arguments(), (std::vector<std::string>{"https://www.vesk.example/manuals", "https://www.vesk.example/manuals"}));
}

TEST_F(HtmlStaticTest, HoveringALinkShowsTheHandAndLeavingRestoresTheCursor) {
  Render(u"text <a href=https://www.vesk.example/a>link</a>");
  ASSERT_EQ(control_.link_areas().size(), 1u);
  // The timer already runs once a link has been drawn, before the pointer has moved at all.
  EXPECT_TRUE(HasTimer(control_.GetSafeHwnd(), CXHTMLStatic::kHoverTimerId));
  const RECT link = control_.link_areas()[0].rect;
  const HCURSOR before = GetCursor();
  SendMouse(dialog_, WM_MOUSEMOVE, MapWindowPoint(control_.GetSafeHwnd(), dialog_, {link.left + 2, link.top + 2}));
  // The hover state is looked at after the timer has fired, so one full interval has to pass after
  // the move.
  FireDueTimers(CXHTMLStatic::kHoverTimerMs);
  EXPECT_TRUE(control_.hovering());
  EXPECT_EQ(GetCursor(), LoadCursor(IDC_HAND));
  // A result of 1 tells Windows that the cursor has been dealt with; otherwise default handling
  // could put the arrow back over the hand.
  EXPECT_EQ(SendMessage(control_.GetSafeHwnd(), WM_SETCURSOR, 0, 0), 1);
  // The control starts at 7 dialog units from each edge, so this point lies outside it and not
  // just outside the link.
  SendMouse(dialog_, WM_MOUSEMOVE, {1, 1});
  FireDueTimers(CXHTMLStatic::kHoverTimerMs);
  EXPECT_FALSE(control_.hovering());
  EXPECT_EQ(GetCursor(), before);
}

TEST_F(HtmlStaticTest, SpaceOpensTheFirstLinkAndClicksBesideLinksOpenNothing) {
  testing_support::FakeOpener opener;
  Render(u"<a href=first>one</a> and <a href=second>two</a>");
  // This point is still on the control but well below its single line of text, so it hits no link.
  ClickAt(dialog_, MapWindowPoint(control_.GetSafeHwnd(), dialog_, {1, 50}));
  EXPECT_TRUE(opener.Arguments().empty());
  // The key goes straight to the control, so the test needs no focus. Of the two links only the
  // first is opened.
  SendMessage(control_.GetSafeHwnd(), WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(opener.Arguments(), std::vector<std::string>{"first"});
}

TEST_F(HtmlStaticTest, AttachingAddsTheNotifyStyle) {
  // A static control without SS_NOTIFY lets mouse input through to its parent, so links in it
  // could not be clicked.
  EXPECT_TRUE(GetWindowLong(control_.GetSafeHwnd(), GWL_STYLE) & SS_NOTIFY);
}

TEST(WebLinkTest, LinkIdentifiersBecomeAddressesOfTheCurrentLanguage) {
  // The language is put in lower case and added as a query.
  EXPECT_EQ(ConvertWebLinks(u"see <a weblinkid=616>here</a>", "DEU"),
            u"see <a href=https://www.vesk.example/manuals?lang=deu>here</a>");
  // Without a language there is no query. Only the opening tag is rewritten, so </A> keeps its
  // spelling.
  EXPECT_EQ(ConvertWebLinks(u"<A WEBLINKID=25>x</A>", ""), u"<a href=https://www.vesk.example/support/help-files>x</A>");
  // Identifier 0 stays as it is; an unknown one gets an empty address.
  EXPECT_EQ(ConvertWebLinks(u"<a weblinkid=0>x</a>", "DEU"), u"<a weblinkid=0>x</a>");
  EXPECT_EQ(ConvertWebLinks(u"<a weblinkid=99>x</a>", "DEU"), u"<a href=>x</a>");
  // A tag with no closing bracket is left exactly as it was.
  EXPECT_EQ(ConvertWebLinks(u"<a weblinkid=616", "DEU"), u"<a weblinkid=616");
}

}  // namespace
}  // namespace picodex::controls

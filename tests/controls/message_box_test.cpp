// The message box that can be silenced: stored answers, the check box, rich text.
#include <gtest/gtest.h>

#include <optional>

#include "platform/win/registry.h"
#include "platform/win/ui/ui.h"
#include "platform/win/unicode.h"
#include "shared/controls/conditional_message_box.h"
#include "shared/controls/message_box_window.h"
#include "shared/sxs/sxs_config.h"
#include "tests/controls/test_support.h"

namespace picodex::controls {
namespace {

using namespace win;

// Checks that a message box can be silenced by an answer kept in the registry, and that its window
// is laid out, drawn and closed correctly. A test stores a value under AnswerKeyPath, builds a box
// with the same scope and generation, and calls Show, while AnswerBoxes plays the user and records
// each request. A value has to be stored before the box is built, because suppressed() already
// reflects it before Show. The handler is global state, so whoever replaces it puts the previous
// one back. The style tests skip Show and work on the window directly.
constexpr int32_t kScopeCurrentUser = 2;
constexpr int32_t kGeneration = 2009;

// The applications' shared key of generation 2009 for the current user.
std::u16string AnswerKeyPath() {
  // Scope and generation must be the ones the tests pass to CConditionalMessageBox; otherwise the
  // helpers and the box would use different keys.
  sxs::CSxsConfig config(false);
  return config.ResolveRegistryPath(kScopeCurrentUser, sxs::kKindSharedForApplications, 0, u"", kGeneration);
}

// Takes the type and raw bytes, so a test can also store a value of the wrong kind. It returns
// void because ASSERT needs that, and a failed ASSERT leaves only this helper, not the test
// calling it.
void StoreValue(const std::u16string& name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  // Opens the key if it is already there and creates it otherwise, so tests can run in any order.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, AnswerKeyPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueEx(key, name.c_str(), 0, type, static_cast<const uint8_t*>(data), size);
  RegCloseKey(key);
}

void StoreAnswer(const std::u16string& name, uint32_t answer) { StoreValue(name, REG_DWORD, &answer, sizeof(answer)); }

// A missing key and a missing value both give nullopt, which tests read as "nothing was stored".
std::optional<uint32_t> ReadAnswer(const std::u16string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, AnswerKeyPath().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0;
  uint32_t value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status = RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<uint8_t*>(&value), &size);
  // Closed before the status is looked at, so the handle is released on both paths.
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

// Answers every box with `answer`, ticking the check box first when asked to.
class AnswerBoxes {
 public:
  // The handler captures this, so the object must stay where it is until its destructor puts the
  // previous handler back. Nested objects undo each other in reverse order.
  AnswerBoxes(int answer, bool tick) {
    previous_ = SetMessageBoxHandler([this, answer, tick](const MessageBoxRequest& request) {
      requests.push_back(request);
      // A request may come without a window; then it is only recorded and answered.
      if (request.window) {
        check_box_present = GetDlgItem(request.window, CConditionalMessageBox::kCheckBoxId) != nullptr;
        check_box_text = GetDlgItemText(request.window, CConditionalMessageBox::kCheckBoxId);
        // The click comes before the handler returns, so the box finds the check mark set when it
        // deals with the answer. The test for presence keeps a missing control from being clicked.
        if (tick && check_box_present) ClickControl(GetDlgItem(request.window, CConditionalMessageBox::kCheckBoxId));
        // Drawn inside the handler, while the window is up and after the tick, so the picture
        // shows the final state.
        rendered = RenderWindow(request.window);
      }
      return answer;
    });
  }
  ~AnswerBoxes() { SetMessageBoxHandler(previous_); }

  // Empty means that no box was shown, which is how tests prove that a stored answer was used.
  std::vector<MessageBoxRequest> requests;
  // Describes the latest box only, as each request with a window overwrites it.
  bool check_box_present = false;
  std::u16string check_box_text;
  RenderedWindow rendered;

 private:
  MessageBoxHandler previous_;
};

class ConditionalMessageBoxTest : public ::testing::Test {
 protected:
  // Each test has a value name of its own.
  std::u16string ValueName() const {
    // The running test's name keeps stored answers apart, so one test cannot silence the box of
    // another. Copying char by char is enough because test names are plain ASCII.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::u16string name = u"Test";
    for (char c : std::string(info->name())) name += static_cast<char16_t>(c);
    return name;
  }
};

TEST_F(ConditionalMessageBoxTest, AStoredYesIsReturnedWithoutShowingAnything) {
  StoreAnswer(ValueName(), IDYES);
  // Would answer No, so a Yes can only have come from the registry.
  AnswerBoxes boxes(IDNO, false);
  CConditionalMessageBox box(ValueName(), kScopeCurrentUser, kGeneration, 1);
  EXPECT_TRUE(box.suppressed());
  EXPECT_EQ(box.Show(u"Go on?", MB_YESNO), IDYES);
  EXPECT_TRUE(boxes.requests.empty());
}

TEST_F(ConditionalMessageBoxTest, AStoredCancelShowsTheBoxAgain) {
  StoreAnswer(ValueName(), IDCANCEL);
  AnswerBoxes boxes(IDOK, false);
  CConditionalMessageBox box(ValueName(), kScopeCurrentUser, kGeneration, 1);
  EXPECT_FALSE(box.suppressed());
  EXPECT_EQ(box.Show(u"Go on?", MB_OKCANCEL), IDOK);
  ASSERT_EQ(boxes.requests.size(), 1u);
  EXPECT_EQ(boxes.requests[0].text, u"Go on?");
  // Showing the box again without a tick leaves the stored value alone, even though the new answer
  // was OK.
  EXPECT_EQ(ReadAnswer(ValueName()), static_cast<uint32_t>(IDCANCEL));
}

TEST_F(ConditionalMessageBoxTest, OnlyAThirtyTwoBitValueCountsAsAnAnswer) {
  const char16_t text[] = u"6";
  // The text is the digit of IDYES, and with its terminator it takes 4 bytes, as many as a 32-bit
  // answer. Only the type tells them apart, so a check of the size alone would not do.
  StoreValue(ValueName(), REG_SZ, text, sizeof(text));
  CConditionalMessageBox box(ValueName(), kScopeCurrentUser, kGeneration, 1);
  EXPECT_EQ(box.stored_answer(), 0u);
  EXPECT_FALSE(box.suppressed());
}

TEST_F(ConditionalMessageBoxTest, TickingNeverShowAgainStoresTheAnswerForNextTime) {
  {
    // The block ends the first box and its handler before the second pair is set up, so the second
    // box can learn the answer only from the registry.
    AnswerBoxes boxes(IDYES, true);
    CConditionalMessageBox box(ValueName(), kScopeCurrentUser, kGeneration, CConditionalMessageBox::kFlagShowCheckBox);
    EXPECT_EQ(box.Show(u"Go on?", MB_YESNO), IDYES);
    EXPECT_TRUE(boxes.check_box_present);
    EXPECT_EQ(boxes.check_box_text, u"Never show this message again");
    // The same object counts as silenced straight after Show, without being built anew.
    EXPECT_TRUE(box.suppressed());
  }
  EXPECT_EQ(ReadAnswer(ValueName()), static_cast<uint32_t>(IDYES));
  AnswerBoxes later(IDNO, false);
  CConditionalMessageBox again(ValueName(), kScopeCurrentUser, kGeneration, CConditionalMessageBox::kFlagShowCheckBox);
  EXPECT_EQ(again.Show(u"Go on?", MB_YESNO), IDYES);
  EXPECT_TRUE(later.requests.empty());
}

TEST_F(ConditionalMessageBoxTest, TickingAndCancellingStoresNothing) {
  // Cancel is not kept even with the box ticked, which matches the rule that a stored Cancel does
  // not silence anything.
  AnswerBoxes boxes(IDCANCEL, true);
  CConditionalMessageBox box(ValueName(), kScopeCurrentUser, kGeneration, CConditionalMessageBox::kFlagShowCheckBox);
  EXPECT_EQ(box.Show(u"Go on?", MB_OKCANCEL), IDCANCEL);
  EXPECT_TRUE(boxes.check_box_present);
  EXPECT_FALSE(ReadAnswer(ValueName()).has_value());
}

TEST_F(ConditionalMessageBoxTest, WithoutTheCheckBoxFlagThereIsNoCheckBox) {
  // Asks for a tick although no check box is expected; the handler then finds nothing to click,
  // and nothing is stored.
  AnswerBoxes boxes(IDOK, true);
  CConditionalMessageBox box(ValueName(), kScopeCurrentUser, kGeneration, 0);
  EXPECT_EQ(box.Show(u"Note", MB_OK), IDOK);
  EXPECT_FALSE(boxes.check_box_present);
  EXPECT_FALSE(ReadAnswer(ValueName()).has_value());
}

TEST_F(ConditionalMessageBoxTest, RichTextShowsPlainTextToThePlatformAndDrawsTheLinks) {
  AnswerBoxes boxes(IDOK, false);
  CConditionalMessageBox box(ValueName(), kScopeCurrentUser, kGeneration,
                             CConditionalMessageBox::kFlagRichText | CConditionalMessageBox::kFlagShowCheckBox);
  box.Show(u"First line\nVisit <a weblinkid=616>the manuals</a> now.", MB_OK | MB_ICONINFORMATION);
  ASSERT_EQ(boxes.requests.size(), 1u);
  // Each line break gets a blank after it, the tags disappear but their text stays, and a final
  // line break is added.
  EXPECT_EQ(boxes.requests[0].text, u"First line\n Visit the manuals now.\n");
  EXPECT_EQ(boxes.requests[0].style, MB_OK | MB_ICONINFORMATION);
  EXPECT_TRUE(boxes.rendered.problems.empty());
}

TEST(RichTextSplitTest, PlainTextHasLineBreaksAndNoTagsHtmlHasBreakTags) {
  std::u16string plain, html;
  // The line break becomes "\n " in the plain text and "<br> " in the markup. The <br> already
  // there becomes a bare "\n" in the plain text and stays as it is in the markup, which gets no
  // final break.
  CConditionalMessageBox::SplitRichText(u"a\n<b>b</b><br>c", &plain, &html);
  EXPECT_EQ(plain, u"a\n b\nc\n");
  EXPECT_EQ(html, u"a<br> <b>b</b><br>c");
}

// The box window itself: the check box row fits, and the buttons moved below it.
TEST(MessageBoxWindowTest, TheCheckBoxTakesThePlaceOfTheButtonsWhichMoveDown) {
  AnswerBoxes boxes(IDOK, false);
  std::optional<RECT> check, ok;
  // Takes the place of the handler that boxes installed, to measure the controls while the window
  // exists. It writes to locals by reference, so it is removed again before the test ends.
  const auto previous = SetMessageBoxHandler([&](const MessageBoxRequest& request) {
    RECT r;
    if (GetWindowRect(GetDlgItem(request.window, CConditionalMessageBox::kCheckBoxId), &r)) check = r;
    if (GetWindowRect(GetDlgItem(request.window, IDOK), &r)) ok = r;
    RECT client;
    GetClientRect(request.window, &client);
    EXPECT_LE(ok->bottom, client.bottom);
    EXPECT_LE(check->right, client.right);
    return IDOK;
  });
  CConditionalMessageBox box(u"LayoutCase", kScopeCurrentUser, kGeneration, CConditionalMessageBox::kFlagShowCheckBox);
  box.Show(u"Short", MB_OK);
  SetMessageBoxHandler(previous);
  ASSERT_TRUE(check && ok);
  // The same as bottom <= top: the row may touch the button but not overlap it. With the button at
  // 40, a bottom of 40 passes and 41 fails.
  EXPECT_LT(check->bottom, ok->top + 1);
}

// A box as it is shown where the dialogs are: the icon of its style left of the
// text, drawn; Escape answers as the close button does.
struct BoxStyleCase {
  const char* name;
  UINT style;
  int icon;           // 0: none
  int escape_answer;  // 0: Escape leaves the box open
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const BoxStyleCase& c, std::ostream* os) { *os << c.name; }

// Escape needs a button that can stand for cancelling. A lone OK serves as one, but Yes/No has
// none, so there the key must do nothing.
const BoxStyleCase kBoxStyles[] = {
    {"OkInformation", MB_OK | MB_ICONINFORMATION, IDI_ASTERISK, IDOK},
    {"OkError", MB_OK | MB_ICONERROR, IDI_HAND, IDOK},
    {"OkCancelWarning", MB_OKCANCEL | MB_ICONWARNING, IDI_EXCLAMATION, IDCANCEL},
    {"YesNoQuestion", MB_YESNO | MB_ICONQUESTION, IDI_QUESTION, 0},
    {"RetryCancelWithoutIcon", MB_RETRYCANCEL, 0, IDCANCEL},
};

class MessageBoxStyleTest : public ::testing::TestWithParam<BoxStyleCase> {};

TEST_P(MessageBoxStyleTest, ShowsItsIconAndAnswersEscapeLikeItsCloseButton) {
  const BoxStyleCase& c = GetParam();
  // The count runs on through the whole program, so only the difference from here says what this
  // box did.
  const uint32_t beeps = MessageBeepCount();
  // Created without a modal loop, so the test itself sends the key, asks for the result and
  // destroys the window.
  const HWND box = CreateMessageBoxWindow({nullptr, u"The file was not found.", u"Caption", c.style, 0}, {});
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(MessageBeepCount() - beeps, c.icon ? 1u : 0u);
  const HWND icon = GetDlgItem(box, kMessageBoxIconId);
  // Checks both directions: an icon where the style has one, and no icon control where it has
  // none.
  ASSERT_EQ(icon != nullptr, c.icon != 0);
  const RenderedWindow shown = RenderWindow(box);
  EXPECT_TRUE(shown.problems.empty()) << shown.problems.front().what;
  if (icon) {
    EXPECT_EQ(GetWindowText(icon), u"#" + Utf8ToUtf16(std::to_string(c.icon)));
    RECT icon_rect, text_rect;
    GetWindowRect(icon, &icon_rect);
    GetWindowRect(GetDlgItem(box, kMessageBoxTextId), &text_rect);
    EXPECT_LT(icon_rect.right, text_rect.left);
    // The sign is drawn: the icon's middle is not the box's face.
    const int x = shown.client_left + (icon_rect.left + icon_rect.right) / 2;
    // Three quarters of the way down, for instance row 24 of a 32-pixel icon.
    const int y = shown.client_top + icon_rect.top + icon_rect.Height() * 3 / 4;
    const uint32_t face = GetSysColor(COLOR_BTNFACE);
    // Swaps red and blue to get from COLORREF order to the image's order: 0xF0E0D0 becomes
    // 0xD0E0F0. The comparison below masks off alpha, which a system colour does not have.
    const uint32_t face_argb = ((face & 0xFF) << 16) | (face & 0xFF00) | ((face >> 16) & 0xFF);
    EXPECT_NE(shown.argb[static_cast<size_t>(y) * shown.width + x] & 0xFFFFFF, face_argb);
  }
  SendKey(box, VK_ESCAPE);
  intptr_t answer = 0;
  EXPECT_EQ(IsDialogEnded(box, &answer), c.escape_answer != 0);
  if (c.escape_answer) {
    EXPECT_EQ(answer, c.escape_answer);
  }
  DestroyWindow(box);
}

// The case name becomes part of the test name, so it must be unique and may hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Styles, MessageBoxStyleTest, ::testing::ValuesIn(kBoxStyles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace picodex::controls

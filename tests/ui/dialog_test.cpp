// The window layer: templates, dialog units, controls, keyboard and mouse input,
// posted messages, timers and rendering.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

#include "platform/win/ui/canvas.h"
#include "platform/win/ui/cdialog.h"
#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"

namespace picodex::win {
namespace {

// Exercises the window layer from template text to rendered pixels without a person at the screen.
// This helper loads a dialog template from the source tree; DialogFixture opens a dialog from it,
// records the commands and scroll positions its procedure receives, and destroys it afterwards.
// Tests then inject keys, characters and clicks and read back focus, check state, positions and
// the dialog result. Posted messages and timers advance when a test pumps or fires them, so the
// outcome does not depend on real time.
DialogTemplate TemplateFile(const std::string& name) {
  std::ifstream in(std::string(PICODEX_SOURCE_DIR) + "/resources/dialogs/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string error;
  auto tmpl = ParseDialogTemplate(ss.str(), &error);
  // A check that continues is used because the function returns a value; after a failure the
  // caller gets an empty template.
  EXPECT_TRUE(tmpl) << error;
  return tmpl ? *tmpl : DialogTemplate{};
}

// A dialog created from a template, with a procedure that records commands and
// scroll notifications, destroyed at the end of the test.
class DialogFixture : public testing::Test {
 protected:
  HWND Open(const std::string& file) {
    // The procedure captures the fixture, so the dialog must be destroyed before the fixture goes
    // away, which TearDown takes care of.
    dialog_ = CreateDialogIndirect(TemplateFile(file), nullptr,
                                   [this](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> intptr_t {
                                     if (msg == WM_COMMAND) commands_.push_back(static_cast<int>(LoWord(wparam)));
                                     // The high word of a scroll notification carries the slider
                                     // position.
                                     if (msg == WM_HSCROLL) scroll_positions_.push_back(static_cast<int>(HiWord(wparam)));
                                     // Ending the dialog records a result but leaves the window in
                                     // place, so tests can still ask IsDialogEnded about it.
                                     if (msg == WM_COMMAND && (LoWord(wparam) == IDOK || LoWord(wparam) == IDCANCEL)) {
                                       EndDialog(hwnd, LoWord(wparam));
                                     }
                                     // A nonzero answer to WM_INITDIALOG leaves the initial focus
                                     // to the dialog code, which puts it on the first tab stop.
                                     return msg == WM_INITDIALOG ? 1 : 0;
                                   },
                                   0);
    ShowDialog(dialog_);
    // Delivers what was posted while the dialog was created and shown, so a test starts from a
    // settled state.
    PumpPostedMessages();
    return dialog_;
  }
  void TearDown() override { DestroyWindow(dialog_); }

  HWND dialog_ = nullptr;
  std::vector<int> commands_;
  std::vector<int> scroll_positions_;
};

TEST(DialogTemplateTest, ParsesEveryStatement) {
  // Covers escaped quotes in a caption, styles joined by a bar, a raw number among the style names
  // and a trailing comment. Style names are written without their WS_ or BS_ prefix.
  const auto tmpl = ParseDialogTemplate(
      "DIALOG 100 50\nCAPTION \"Say \\\"hi\\\"\"\nFONT 9 \"Tahoma\"\nSTYLE POPUP|CAPTION\n"
      "CONTROL 7 Button AUTOCHECKBOX|TABSTOP|0x1000 1 2 3 4 \"&Box\"  # comment\n");
  ASSERT_TRUE(tmpl);
  EXPECT_EQ(tmpl->caption, u"Say \"hi\"");
  EXPECT_EQ(tmpl->font_points, 9);
  EXPECT_EQ(tmpl->style, WS_POPUP | WS_CAPTION);
  ASSERT_EQ(tmpl->items.size(), 1u);
  EXPECT_EQ(tmpl->items[0].style, BS_AUTOCHECKBOX | WS_TABSTOP | 0x1000u);
  EXPECT_EQ(tmpl->items[0].text, u"&Box");
}

TEST(DialogTemplateTest, RefusesMalformedLines) {
  // The inputs range from a size that is not a number and an unknown style name to a quote that is
  // never closed.
  for (const char* bad : {"DIALOG x 5\n", "DIALOG 10 10\nCONTROL 1 Button NOSUCHSTYLE 0 0 1 1 \"a\"\n",
                          "DIALOG 10 10\nCAPTION \"open\n", "CONTROL 1 Button 0 0 1 1 \"no dialog\"\n",
                          "DIALOG 10 10\nCONTROL 1 Button TABSTOP 0 0 1 \"short\"\n"}) {
    std::string error;
    EXPECT_FALSE(ParseDialogTemplate(bad, &error)) << bad;
    // A refusal has to come with an explanation, since callers such as TemplateFile print it.
    EXPECT_FALSE(error.empty());
  }
}

// A two-control dialog as the platform's resource compiler writes it:
//   7 DIALOGEX 0, 0, 60, 30  STYLE DS_SETFONT | WS_POPUP | WS_CAPTION  CAPTION "Hi"
//   FONT 8, "MS Shell Dlg", 400, 0, 0x1
//   DEFPUSHBUTTON "OK",1,5,10,20,14
//   CONTROL "",9,"msctls_trackbar32",WS_TABSTOP,30,10,25,8
constexpr uint8_t kCompiledTemplate[] = {
    0x01, 0x00, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0xc0, 0x80,
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3c, 0x00, 0x1e, 0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x00,
    0x69, 0x00, 0x00, 0x00, 0x08, 0x00, 0x90, 0x01, 0x00, 0x01, 0x4d, 0x00, 0x53, 0x00, 0x20, 0x00,
    0x53, 0x00, 0x68, 0x00, 0x65, 0x00, 0x6c, 0x00, 0x6c, 0x00, 0x20, 0x00, 0x44, 0x00, 0x6c, 0x00,
    0x67, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x50,
    0x05, 0x00, 0x0a, 0x00, 0x14, 0x00, 0x0e, 0x00, 0x01, 0x00, 0x00, 0x00, 0xff, 0xff, 0x80, 0x00,
    0x4f, 0x00, 0x4b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x50, 0x1e, 0x00, 0x0a, 0x00, 0x19, 0x00, 0x08, 0x00, 0x09, 0x00, 0x00, 0x00,
    0x4d, 0x00, 0x53, 0x00, 0x43, 0x00, 0x54, 0x00, 0x4c, 0x00, 0x53, 0x00, 0x5f, 0x00, 0x54, 0x00,
    0x52, 0x00, 0x41, 0x00, 0x43, 0x00, 0x4b, 0x00, 0x42, 0x00, 0x41, 0x00, 0x52, 0x00, 0x33, 0x00,
    0x32, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

TEST(BinaryDialogTemplateTest, ReadsAndWritesWhatTheResourceCompilerWrites) {
  const auto tmpl = ui_internal::DecodeDialogTemplate(kCompiledTemplate);
  ASSERT_TRUE(tmpl);
  EXPECT_EQ(tmpl->caption, u"Hi");
  EXPECT_EQ(tmpl->font_face, u"MS Shell Dlg");
  EXPECT_EQ(tmpl->font_points, 8);
  EXPECT_EQ(tmpl->cx, 60);
  ASSERT_EQ(tmpl->items.size(), 2u);
  EXPECT_EQ(tmpl->items[0].class_name, "Button");  // given by the class ordinal
  // The child and visible flags are not written in the source statement above; the binary form
  // carries them explicitly.
  EXPECT_EQ(tmpl->items[0].style, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
  EXPECT_EQ(tmpl->items[0].text, u"OK");
  EXPECT_EQ(tmpl->items[1].id, 9);
  // The name keeps the spelling stored in the binary data. Restoring the lower case of the source
  // statement would break the comparison of bytes below.
  EXPECT_EQ(tmpl->items[1].class_name, "MSCTLS_TRACKBAR32");
  EXPECT_EQ(tmpl->items[1].x, 30);
  EXPECT_EQ(tmpl->items[1].cy, 8);
  // Encoding the decoded template must give back the identical bytes, including padding and the
  // choice between class ordinal and class name.
  const std::vector<uint8_t> again = ui_internal::EncodeDialogTemplate(*tmpl);
  EXPECT_EQ(again, std::vector<uint8_t>(std::begin(kCompiledTemplate), std::end(kCompiledTemplate)));
}

TEST(BinaryDialogTemplateTest, EveryDialogKeepsItsControlsInTheBinaryForm) {
  for (const char* file : {"jpeg_settings.dlg", "png_settings.dlg", "tiff_settings.dlg", "jp2_settings.dlg", "help_topics.dlg"}) {
    const DialogTemplate text = TemplateFile(file);
    // The text form goes through the encoder and back, so a loss on either side shows up.
    const auto binary = ui_internal::DecodeDialogTemplate(ui_internal::EncodeDialogTemplate(text));
    ASSERT_TRUE(binary) << file;
    EXPECT_EQ(binary->caption, text.caption) << file;
    // The binary form adds DS_SETFONT for the dialog and the child and visible flags for controls;
    // the comparisons allow for exactly these differences.
    EXPECT_EQ(binary->style, text.style | DS_SETFONT) << file;
    // Stops here on a mismatch, because the loop below indexes both lists by the same number.
    ASSERT_EQ(binary->items.size(), text.items.size()) << file;
    for (size_t i = 0; i < text.items.size(); ++i) {
      const DialogItemTemplate& a = text.items[i];
      const DialogItemTemplate& b = binary->items[i];
      EXPECT_EQ(std::tie(a.id, a.class_name, a.x, a.y, a.cx, a.cy, a.text),
                std::tie(b.id, b.class_name, b.x, b.y, b.cx, b.cy, b.text))
          << file << " control " << a.id;
      EXPECT_EQ(b.style, a.style | WS_CHILD | WS_VISIBLE) << file << " control " << a.id;
    }
  }
}

TEST(BinaryDialogTemplateTest, RefusesEveryCutTemplate) {
  // Tries each length from zero to one byte short of the whole. The span carries the cut length,
  // so the decoder has to check its reads against that length.
  for (size_t size = 0; size < std::size(kCompiledTemplate); ++size) {
    EXPECT_FALSE(ui_internal::DecodeDialogTemplate(std::span<const uint8_t>(kCompiledTemplate, size))) << size;
  }
}

TEST(DialogUnitsTest, FollowTheDialogFont) {
  // A negative height is the character height in pixels: 8 points at 96 dots per inch are 10.67,
  // rounded to 11. The bounds below are ranges, which leaves room for small differences in font
  // metrics.
  const DialogBaseUnits units = GetDialogBaseUnits(LogFont{u"MS Shell Dlg", -11});
  EXPECT_GE(units.cx, 6);
  EXPECT_LE(units.cx, 8);
  EXPECT_GE(units.cy, 12);
  EXPECT_LE(units.cy, 15);
  // Doubling the font height must enlarge both units.
  const DialogBaseUnits larger = GetDialogBaseUnits(LogFont{u"MS Shell Dlg", -22});
  EXPECT_GT(larger.cx, units.cx);
  EXPECT_GT(larger.cy, units.cy);
}

TEST_F(DialogFixture, ControlsTakeTheirTemplateRectanglesInPixels) {
  HWND d = Open("jpeg_settings.dlg");
  // A rectangle in dialog units: left 67, top 66, 50 wide and 14 high, with right and bottom given
  // as sums. MapDialogRect replaces it by pixels in place.
  RECT r{67, 66, 67 + 50, 66 + 14};
  ASSERT_TRUE(MapDialogRect(d, &r));
  RECT ok;
  GetWindowRect(GetDlgItem(d, IDOK), &ok);
  // Left and bottom together cover both axes, and bottom also includes the height.
  EXPECT_EQ(ok.left, r.left);
  EXPECT_EQ(ok.bottom, r.bottom);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, IDOK));  // the first tab stop
}

TEST_F(DialogFixture, TabWalksTheTabStopsAndEnterEscapePressTheButtons) {
  HWND d = Open("jpeg_settings.dlg");
  // Focus starts on the OK button, where opening the dialog left it.
  SendKey(d, VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, IDCANCEL));
  SendKey(d, VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 4001));
  SendKey(d, VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 4003));
  SendKey(d, VK_SPACE);
  EXPECT_EQ(IsDlgButtonChecked(d, 4003), BST_CHECKED);
  // Shift reverses the walk and leaves the focus on the slider. The Enter key that follows
  // therefore has to find the default button by itself.
  SendKey(d, VK_TAB, /*shift=*/true);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 4001));
  SendKey(d, VK_RETURN);  // the default button
  intptr_t result = 0;
  // The result is what the fixture's procedure passed to EndDialog when the command of the button
  // arrived.
  EXPECT_TRUE(IsDialogEnded(d, &result));
  EXPECT_EQ(result, IDOK);
}

TEST_F(DialogFixture, EscapeCancels) {
  HWND d = Open("png_settings.dlg");
  SendKey(d, VK_ESCAPE);
  intptr_t result = 0;
  EXPECT_TRUE(IsDialogEnded(d, &result));
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(DialogFixture, SliderFollowsKeysAndTheMouseAndNotifiesItsParent) {
  HWND d = Open("jpeg_settings.dlg");
  HWND slider = GetDlgItem(d, 4001);
  // The low word is the minimum and the high word the maximum, so positions run from 1 to 100.
  SendMessage(slider, TBM_SETRANGE, 1, MakeLParam(1, 100));
  SendMessage(slider, TBM_SETPOS, 1, 50);
  SetFocus(slider);
  // An arrow key moves by one, from 50 to 51, and End jumps to the maximum.
  SendKey(d, VK_RIGHT);
  EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 51);
  SendKey(d, VK_END);
  EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 100);
  RECT r;
  GetWindowRect(slider, &r);
  // Clicking one pixel inside the left edge moves the slider to its minimum, 1, and the last
  // recorded notification must carry that position.
  ClickAt(d, {r.left + 1, r.top + r.Height() / 2});  // the left end
  EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 1);
  ASSERT_FALSE(scroll_positions_.empty());
  EXPECT_EQ(scroll_positions_.back(), 1);
}

TEST_F(DialogFixture, RadioButtonsOfAGroupExcludeEachOtherAndArrowsMoveTheCheck) {
  HWND d = Open("tiff_settings.dlg");
  ClickControl(GetDlgItem(d, 4012));
  EXPECT_EQ(IsDlgButtonChecked(d, 4012), BST_CHECKED);
  ClickControl(GetDlgItem(d, 4016));
  EXPECT_EQ(IsDlgButtonChecked(d, 4016), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, 4012), BST_UNCHECKED);
  // The arrow moves focus and check together. It leads from 4016 to 4013 although 4012 is in the
  // group too, so the order is not that of the ids.
  SendKey(d, VK_RIGHT);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 4013));
  EXPECT_EQ(IsDlgButtonChecked(d, 4013), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, 4016), BST_UNCHECKED);
  // Moving by arrow sends the parent a command just as a click would.
  EXPECT_EQ(commands_.back(), 4013);
}

TEST_F(DialogFixture, MnemonicsClickButtonsAndLabelsFocusTheirControl) {
  HWND d = Open("png_settings.dlg");
  // The text is changed after the dialog was created, so the mnemonic must be taken from the
  // current text.
  SetWindowText(GetDlgItem(d, 4002), u"&Convert");
  SendChar(d, u'c', /*alt=*/true);
  EXPECT_EQ(IsDlgButtonChecked(d, 4002), BST_CHECKED);
  SetWindowText(GetDlgItem(d, IDCANCEL), u"C&ancel");
  // A capital A matches the small letter in the text, and the small c above matched a capital, so
  // letter case does not matter.
  SendChar(d, u'A', true);
  intptr_t result = 0;
  EXPECT_TRUE(IsDialogEnded(d, &result));
  EXPECT_EQ(result, IDCANCEL);
}

TEST(MessageQueueTest, PostedMessagesArriveInOrderAndDeadWindowsAreSkipped) {
  HWND a = CreateWindowEx(0, "Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  HWND b = CreateWindowEx(0, "Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  std::vector<UINT> seen;
  auto record = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    // Leaves out system messages, such as those sent while a window is destroyed; the posted
    // numbers lie above WM_USER.
    if (m >= WM_USER) seen.push_back(m);
    return DefWindowProc(h, m, w, l);
  };
  SetWindowProc(a, record);
  SetWindowProc(b, record);
  PostMessage(a, 0x523, 0, 0);
  PostMessage(b, 0x525, 0, 0);
  PostMessage(a, 0x524, 0, 0);
  // The message for this window is still queued. It must be dropped without stopping the one
  // behind it, and the pump counts 2 of the 3 posted.
  DestroyWindow(b);
  EXPECT_EQ(PumpPostedMessages(), 2);
  EXPECT_EQ(seen, (std::vector<UINT>{0x523, 0x524}));
  // The window goes before `seen` does, because its procedure refers to that list.
  DestroyWindow(a);
}

TEST(TimerTest, FiresWhenDueUntilKilled) {
  HWND w = CreateWindowEx(0, "Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
  int fired = 0;
  SetWindowProc(w, [&](HWND h, UINT m, WPARAM wp, LPARAM l) -> LRESULT {
    if (m == WM_TIMER && wp == 1) ++fired;
    return DefWindowProc(h, m, wp, l);
  });
  SetTimer(w, 1, 80);
  // The argument is the time to advance: 79 is one short of the period of 80, and one more makes
  // the timer due.
  FireDueTimers(79);
  EXPECT_EQ(fired, 0);
  FireDueTimers(1);
  EXPECT_EQ(fired, 1);
  // Two full periods pass in one step but the timer fires once, so missed ticks are merged.
  FireDueTimers(160);
  EXPECT_EQ(fired, 2);
  KillTimer(w, 1);
  FireDueTimers(1000);
  EXPECT_EQ(fired, 2);
  DestroyWindow(w);
}

TEST_F(DialogFixture, RendersWithoutClippingOrMissingGlyphs) {
  for (const char* file : {"jpeg_settings.dlg", "png_settings.dlg", "tiff_settings.dlg", "jp2_settings.dlg"}) {
    HWND d = Open(file);
    const RenderedWindow shot = RenderWindow(d);
    EXPECT_GT(shot.width, 200);
    // Each problem is reported as a failure of its own, so one run lists them all.
    for (const RenderProblem& p : shot.problems) ADD_FAILURE() << file << ": " << p.what;
    // Leaves a picture in the temporary directory for looking at the result.
    RenderWindowToPng(d, testing::TempDir() + "/" + file + ".png");
    DestroyWindow(d);
    // TearDown destroys whatever is stored here, so the handle is cleared once the window is gone.
    dialog_ = nullptr;
  }
}

}  // namespace
}  // namespace picodex::win

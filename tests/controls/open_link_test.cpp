// Links reach the desktop's opener as one argument; the link button and the
// "help viewer missing" dialog.
#include <gtest/gtest.h>

#include "platform/win/shell.h"
#include "platform/win/ui/ui.h"
#include "shared/controls/dlg_ie4_necessary.h"
#include "shared/controls/open_link.h"
#include "tests/controls/test_support.h"

namespace picodex::controls {
namespace {

using namespace win;

// Checks how a link target travels to the desktop's opener and how failures come back, first
// through OpenLink directly and then through the link button of a dialog. FakeOpener takes the
// opener's place, so it has to exist before a link is opened; it lists the arguments it got or
// reports a chosen failure. The dialog tests install a driver before DoModal, which then acts as
// the user from inside that call.
TEST(OpenLinkTest, TheTargetIsOneArgumentWhateverItHolds) {
  testing_support::FakeOpener opener;
  const std::u16string hostile = u"https://www.vesk.example/a b;$(touch /tmp/picodex-pwned)`id`\"' | x";
  // Results above 32 mean success, as with ShellExecute; the SE_ERR codes lie below that.
  EXPECT_GT(OpenLink(hostile, SW_SHOWNORMAL, false), 32);
  EXPECT_EQ(opener.Arguments(), std::vector<std::string>{"https://www.vesk.example/a b;$(touch /tmp/picodex-pwned)`id`\"' | x"});
}

TEST(OpenLinkTest, MailAddressesGetTheMailSchemeThroughTheShellOnly) {
  testing_support::FakeOpener opener;
  // The scheme is added only if the last argument is true and the target lacks it, so the second
  // address does not get it twice and the third stays bare.
  OpenLink(u"someone@vesk.example", SW_SHOWNORMAL, true);
  OpenLink(u"mailto:other@vesk.example", SW_SHOWNORMAL, true);
  OpenLink(u"third@vesk.example", SW_SHOWNORMAL, false);
  EXPECT_EQ(opener.Arguments(),
            (std::vector<std::string>{"mailto:someone@vesk.example", "mailto:other@vesk.example", "third@vesk.example"}));
}

TEST(OpenLinkTest, EmptyTargetsAndOptionLookalikesAreRefused) {
  testing_support::FakeOpener opener;
  EXPECT_EQ(OpenLink(u"", SW_SHOWNORMAL, false), SE_ERR_FNF);
  // A target that starts with a dash could be read by the opener as an option, so it is turned
  // down before the opener is called.
  EXPECT_EQ(OpenLink(u"--help", SW_SHOWNORMAL, false), SE_ERR_ACCESSDENIED);
  EXPECT_TRUE(opener.Arguments().empty());
}

TEST(OpenLinkTest, OpenerFailuresMapToThePlatformsCodes) {
  {
    // The number is the failure the fake reports. Each fake has its own block, so one is gone
    // before the next takes over.
    testing_support::FakeOpener missing_file(2);
    EXPECT_EQ(OpenLink(u"/no/such/file.chm", SW_SHOWNORMAL, false), SE_ERR_FNF);
  }
  {
    testing_support::FakeOpener no_handler(3);
    EXPECT_EQ(OpenLink(u"/some/file.chm", SW_SHOWNORMAL, false), SE_ERR_NOASSOC);
  }
  // Names a program that does not exist, to cover an opener that cannot even be started. It is
  // cleared afterwards so that later tests are not affected.
  setenv(kOpenerVariable, "/nonexistent/opener", 1);
  EXPECT_EQ(OpenLink(u"https://www.vesk.example", SW_SHOWNORMAL, false), SE_ERR_NOASSOC);
  unsetenv(kOpenerVariable);
}

TEST(LinkFailureReasonTest, KnownCodesHaveTheirTextOthersTheCode) {
  // These are the numbers of SE_ERR_FNF and SE_ERR_NOASSOC, so what OpenLink returns can be passed
  // in as it is.
  EXPECT_EQ(LinkFailureReason(2), u"The specified file was not found.");
  EXPECT_EQ(LinkFailureReason(31), u"There is no application associated\nwith the given filename extension.");
  EXPECT_EQ(LinkFailureReason(17), u"Unknown Error (17) occurred.");
}

TEST(WebLinkTest, OurTwoLinksHaveAddressesOnOurDomain) {
  EXPECT_EQ(ResolveWebLink(kLinkManualsDownload, ""), u"https://www.vesk.example/manuals");
  EXPECT_EQ(ResolveWebLink(kLinkHelpFileSupport, "ESP"), u"https://www.vesk.example/support/help-files?lang=esp");
  // An unknown identifier gives an empty address, which OpenLink refuses.
  EXPECT_EQ(ResolveWebLink(1, "ESP"), u"");
}

// Runs the dialog with `body` driving it once shown.
class DriveDialog {
 public:
  // Must be alive when DoModal is called, and the body may use locals by reference because it runs
  // only within that call.
  explicit DriveDialog(std::function<void(HWND)> body) { previous_ = SetModalDriver(std::move(body)); }
  ~DriveDialog() { SetModalDriver(previous_); }

 private:
  ModalDriver previous_;
};

TEST(DlgIE4NecessaryTest, ItsLinkOpensItsCaptionAndTurnsVisited) {
  testing_support::FakeOpener opener;
  CDlgIE4Necessary dialog(nullptr);
  DriveDialog drive([&](HWND d) {
    EXPECT_EQ(GetWindowText(d), u"Help Topics");
    const HWND link = GetDlgItem(d, CDlgIE4Necessary::kDownloadLinkId);
    EXPECT_EQ(GetWindowText(link), u"Internet Explorer Downloads");
    EXPECT_EQ(dialog.download_link().target(), u"Internet Explorer Downloads");
    EXPECT_EQ(dialog.download_link().CurrentColour(), CHyperLinkButton::kLinkColour);
    EXPECT_TRUE(GetWindowLong(link, GWL_STYLE) & WS_TABSTOP);
    ClickControl(link);
    EXPECT_TRUE(dialog.download_link().visited());
    // Pressing OK ends the dialog and gives DoModal its result.
    ClickControl(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(opener.Arguments(), std::vector<std::string>{"Internet Explorer Downloads"});
}

// The pointer resting on the link shows its target above the dialog's controls
// until the pointer leaves.
TEST(DlgIE4NecessaryTest, RestingOnTheLinkShowsItsTargetAsAToolTip) {
  CDlgIE4Necessary dialog(nullptr);
  DriveDialog drive([&](HWND d) {
    const HWND link = GetDlgItem(d, CDlgIE4Necessary::kDownloadLinkId);
    RECT r;
    GetWindowRect(link, &r);
    SendMouse(d, WM_MOUSEMOVE, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    // Stops one millisecond short of the delay and then adds it, so the test pins the exact moment
    // at which the tip appears.
    FireDueTimers(CHyperLinkButton::kToolTipDelayMs - 1);
    EXPECT_EQ(dialog.download_link().tool_tip_window(), nullptr) << "not before the pointer rested";
    FireDueTimers(1);
    const HWND tip = dialog.download_link().tool_tip_window();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(GetParent(tip), d);
    EXPECT_EQ(GetWindowText(tip), u"Internet Explorer Downloads");
    EXPECT_TRUE(IsWindowVisible(tip));
    RECT tip_rect, client;
    GetWindowRect(tip, &tip_rect);
    GetClientRect(d, &client);
    EXPECT_TRUE(tip_rect.left >= 0 && tip_rect.right <= client.right && tip_rect.bottom <= client.bottom);
    const RenderedWindow shown = RenderWindow(d);
    EXPECT_TRUE(shown.problems.empty());
    SendMouse(d, WM_MOUSEMOVE, {1, 1});
    // Leaving takes the tip away at once, with no timer in between, and its window is really
    // destroyed, not just hidden.
    EXPECT_EQ(dialog.download_link().tool_tip_window(), nullptr);
    EXPECT_FALSE(IsWindow(tip));
  });
  dialog.DoModal();
}

TEST(DlgIE4NecessaryTest, AFailedLinkIsReportedAndStaysUnvisited) {
  testing_support::FakeOpener opener(2);
  std::vector<MessageBoxRequest> boxes;
  uint32_t beeps_before_box = 0;
  const uint32_t beeps_before = MessageBeepCount();
  const auto previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
    boxes.push_back(r);
    // Taken inside the handler, so it counts only beeps made before the box was answered.
    beeps_before_box = MessageBeepCount() - beeps_before;
    return IDOK;
  });
  CDlgIE4Necessary dialog(nullptr);
  DriveDialog drive([&](HWND d) {
    // The key goes to the control with the focus, so the link must have it first.
    SetFocus(GetDlgItem(d, CDlgIE4Necessary::kDownloadLinkId));
    SendKey(d, VK_SPACE);  // the keyboard presses the link too
    EXPECT_FALSE(dialog.download_link().visited());
  });
  dialog.DoModal();
  SetMessageBoxHandler(previous);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Unable to open hyperlink:\n\nThe specified file was not found.");
  // The mask keeps only the icon bits of the style, so the buttons do not matter here.
  EXPECT_EQ(boxes[0].style & 0xF0, MB_ICONWARNING);
  EXPECT_EQ(beeps_before_box, 1u) << "the warning beep sounds before the box";
}

}  // namespace
}  // namespace picodex::controls

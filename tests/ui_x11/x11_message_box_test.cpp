// Message boxes where the dialogs are: F1 in a settings dialog on a real X
// server (Xvfb) brings the English-help notice up as a window of its own above
// the dialog; its "never show again" check box, clicked, silences the notice for
// the next F1.
//
// This program stands in for a host whose dialogs are on a display: its message
// box hook asks the plug-in's layer to show the box there.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/app.h"
#include "platform/win/registry.h"
#include "platform/win/ui/ui.h"
#include "platform/win/unicode.h"
#include "shared/controls/conditional_message_box.h"
#include "shared/help/help_system.h"
#include "shared/localization/keltowin_app.h"
#include "shared/sxs/sxs_config.h"
#include "tests/controls/test_support.h"
#include "tests/ui_x11/x_server.h"
#include "writers/dialogs/config_dialogs.h"

extern "C" __attribute__((visibility("default"))) int32_t PicodexShowMessageBox(const char16_t*, const char16_t*,
                                                                               uint32_t, uint32_t) {
  return picodex::win::kShowBoxOnDisplay;
}

namespace picodex::writers {
namespace {

namespace fs = std::filesystem;
using testing_x11::kPatience;

const auto* const kRegistry = testing::AddGlobalTestEnvironment(new testing_support::PrivateRegistry);

// A window as its own thread saw it when it was shown: its title and where its
// controls are.
struct Described {
  std::string title;
  std::map<int, win::POINT> centres;
};

// Hands each shown window from the thread that runs it to the person.
class ShownWindows {
 public:
  void Add(Described d) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(d));
    ++count_;
    changed_.notify_all();
  }
  std::optional<Described> Next() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience, [&] { return !queue_.empty(); })) return std::nullopt;
    Described d = std::move(queue_.front());
    queue_.pop_front();
    return d;
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Described> queue_;
  int count_ = 0;
};

Described Describe(win::HWND window) {
  Described d{win::Utf16ToUtf8(win::GetWindowText(window)), {}};
  for (win::HWND c = win::GetWindow(window, win::GW_CHILD); c; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
    win::RECT r;
    win::GetWindowRect(c, &r);
    d.centres[win::GetWindowLong(c, win::GWL_ID)] = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  return d;
}

class X11MessageBoxTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = testing_x11::StartXvfb(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
    help::InstallHelpSystem();
    app_ = dynamic_cast<loc::CKeltoWinApp*>(win::AfxGetApp());
    ASSERT_NE(app_, nullptr);
    saved_help_file_ = app_->help_file_path();
  }
  void TearDown() override {
    if (!app_) return;
    // The other dialogs of this program are checked in English.
    app_->ChangeLanguageById(0x0409);
    app_->set_help_file_path(saved_help_file_);
  }

  static testing_x11::XServer* server_;
  loc::CKeltoWinApp* app_ = nullptr;
  std::u16string saved_help_file_;
};
testing_x11::XServer* X11MessageBoxTest::server_ = nullptr;

bool NoticeIsSilenced() {
  sxs::CSxsConfig config(false);
  const std::u16string path = config.ResolveRegistryPath(2, sxs::kKindSharedForApplications, 0, u"", 2009);
  win::HKEY key = nullptr;
  if (win::RegOpenKeyEx(win::HKEY_CURRENT_USER, path.c_str(), 0, win::KEY_READ, &key) != win::ERROR_SUCCESS) return false;
  uint32_t value = 0;
  win::DWORD type = 0, size = sizeof(value);
  const bool stored = win::RegQueryValueEx(key, help::kNoticeValueName.data(), nullptr, &type,
                                           reinterpret_cast<uint8_t*>(&value), &size) == win::ERROR_SUCCESS;
  win::RegCloseKey(key);
  return stored && value == static_cast<uint32_t>(win::IDOK);
}

TEST_F(X11MessageBoxTest, NeverShowAgainClickedOnTheNoticeSilencesTheNextF1) {
  testing_support::FakeOpener opener;
  const fs::path folder = testing_support::MakeTempFolder("picodex-x11-help");
  std::ofstream(folder / "App_eng.chm") << "help";
  ASSERT_TRUE(app_->ChangeLanguageById(0x0407));
  app_->set_help_file_path(win::Utf8ToUtf16((folder / "App_eng.chm").string()));
  const uint32_t beeps_before = win::MessageBeepCount();

  ShownWindows shown;
  const std::string display = server_->display();
  std::string failure;
  std::atomic<bool> dialog_done = false;
  std::thread person([&] {
    testing_x11::Person p(display);
    auto fail = [&](const std::string& why) {
      failure = why;
      if (!dialog_done) server_->Stop();  // the dialog cannot end otherwise
    };
    const std::optional<Described> dialog = shown.Next();
    if (!dialog) return fail("the settings dialog was never shown");
    const Window dialog_window = p.WaitForWindow(dialog->title);
    if (!dialog_window) return fail("the settings dialog is not on the display");
    p.Key(dialog_window, XK_F1);
    const std::optional<Described> box = shown.Next();
    if (!box) return fail("F1 showed no message box");
    const Window box_window = p.WaitForWindow(box->title);
    if (!box_window) return fail("the message box is not on the display");
    if (!box->centres.contains(controls::CConditionalMessageBox::kCheckBoxId)) return fail("the box has no check box");
    p.Click(box_window, box->centres.at(controls::CConditionalMessageBox::kCheckBoxId));
    p.Click(box_window, box->centres.at(win::IDOK));
    if (!p.WaitGone(box_window)) return fail("the message box stayed on the display");
    // The second F1 opens the help straight away.
    p.Key(dialog_window, XK_F1);
    const auto deadline = testing_x11::Clock::now() + kPatience;
    while (opener.Arguments().size() < 2 && testing_x11::Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    p.Key(dialog_window, XK_Escape);
    if (!p.WaitGone(dialog_window)) fail("the settings dialog stayed on the display");
  });
  const win::ModalDriver previous = win::SetModalDriver([&](win::HWND window) {
    shown.Add(Describe(window));
    win::RunOnX11(window, display);
  });
  JpegOptions options{75, 1};
  RunJpegConfigDialog(options);
  dialog_done = true;
  win::SetModalDriver(previous);
  person.join();
  std::error_code ignored;
  fs::remove_all(folder, ignored);

  EXPECT_EQ(failure, "");
  EXPECT_EQ(shown.count(), 2) << "the settings dialog and one notice";
  EXPECT_EQ(opener.Arguments().size(), 2u) << "each F1 opens the help";
  EXPECT_TRUE(NoticeIsSilenced());
  EXPECT_GT(win::MessageBeepCount(), beeps_before) << "the information box sounds";
}

}  // namespace
}  // namespace picodex::writers

// A settings dialog on a real X server (Xvfb) through the X11 back end: the window
// shows what the headless renderer draws, and key presses, clicks and the window
// manager's close request arriving as X events answer it.
//
// The dialog runs on the test's main thread, as in the plug-in; a second thread
// plays the person at the display over an X connection of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/win/ui/ui.h"
#include "writers/dialogs/config_dialogs.h"

// Xlib last: its macros (None, Bool, Status) would reach our headers.
#include "tests/ui_x11/x_server.h"

namespace picodex::writers {
namespace {

using testing_x11::Clock;
using testing_x11::kPatience;
using testing_x11::XServer;

// What the dialog looks like headless, and where its controls are (client
// coordinates), as the dialog's own thread sees them once it is shown.
struct Shown {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // the client area, 0xRRGGBB
  std::map<int, win::POINT> centres;
};

Shown Describe(win::HWND dialog) {
  Shown shown;
  const win::RenderedWindow rendered = win::RenderWindow(dialog);
  win::RECT client;
  win::GetClientRect(dialog, &client);
  shown.width = client.Width();
  shown.height = client.Height();
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const size_t at = static_cast<size_t>(y + rendered.client_top) * rendered.width + x + rendered.client_left;
      shown.rgb.push_back(rendered.argb[at] & 0xFFFFFF);
    }
  }
  for (int id : {win::IDOK, win::IDCANCEL, CJPEGConfigDlg::kProgressive}) {
    win::RECT r;
    win::GetWindowRect(win::GetDlgItem(dialog, id), &r);
    shown.centres[id] = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  return shown;
}

int ChannelDistance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return worst;
}

// How a person answers the dialog.
struct PressKey {
  KeySym sym;
};
struct ClickOn {
  int control_id;
};
struct CloseWindow {};
using Action = std::variant<PressKey, ClickOn, CloseWindow>;

// What the person at the display saw and did.
struct Observed {
  bool found = false;
  int width = 0, height = 0;
  size_t differing = 0;  // pixels unlike the headless rendering, at best
  bool gone = false;     // the window left the display after the answer
  std::string failure;
};

// The person: finds the dialog's window by its title, looks at it and answers it
// with X events.
class Person : public testing_x11::Person {
 public:
  using testing_x11::Person::Person;

  Observed Answer(const std::string& title, const Shown& shown, const std::vector<Action>& actions,
                  const std::atomic<bool>& dialog_done) {
    Observed seen;
    if (!display()) {
      seen.failure = "cannot connect to the display";
      return seen;
    }
    const auto deadline = Clock::now() + kPatience;
    Window window = 0;
    while (!window && !dialog_done && Clock::now() < deadline) {
      window = FindViewable(title);
      if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!window) {
      seen.failure = "no window titled \"" + title + "\" appeared";
      return seen;
    }
    seen.found = true;
    XWindowAttributes attributes;
    XGetWindowAttributes(display(), window, &attributes);
    seen.width = attributes.width;
    seen.height = attributes.height;
    // The first frames may still be on their way; wait for the picture to settle
    // on the headless one, and keep the closest.
    seen.differing = shown.rgb.size();
    const auto settled = Clock::now() + std::chrono::seconds(5);
    while (seen.differing > shown.rgb.size() / 200 && Clock::now() < settled) {
      seen.differing = std::min(seen.differing, Differing(window, shown));
      if (seen.differing > shown.rgb.size() / 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const Action& action : actions) Do(window, shown, action);
    XFlush(display());
    seen.gone = WaitGone(window);
    return seen;
  }

 private:
  size_t Differing(Window window, const Shown& shown) {
    XImage* image = XGetImage(display(), window, 0, 0, static_cast<unsigned>(shown.width),
                              static_cast<unsigned>(shown.height), AllPlanes, ZPixmap);
    if (!image) return shown.rgb.size();
    size_t differing = 0;
    for (int y = 0; y < shown.height; ++y) {
      for (int x = 0; x < shown.width; ++x) {
        const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
        if (ChannelDistance(pixel, shown.rgb[static_cast<size_t>(y) * shown.width + x]) > 64) ++differing;
      }
    }
    XDestroyImage(image);
    return differing;
  }

  void Do(Window window, const Shown& shown, const Action& action) {
    if (const auto* key = std::get_if<PressKey>(&action)) Key(window, key->sym);
    else if (const auto* click = std::get_if<ClickOn>(&action)) Click(window, shown.centres.at(click->control_id));
    else Close(window);
  }
};

class X11DialogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = testing_x11::StartXvfb();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
  }

  struct Outcome {
    bool confirmed = false;
    bool shown_on_x11 = false;
    Shown shown;
    Observed seen;
  };

  // Runs the JPEG settings dialog on the X server while the person answers it.
  Outcome RunJpegDialog(JpegOptions& options, const std::vector<Action>& actions) {
    Outcome out;
    std::promise<Shown> shown_promise;
    std::future<Shown> shown_future = shown_promise.get_future();
    std::atomic<bool> dialog_done = false;
    const std::string display = server_->display();
    std::thread person([&] {
      Person p(display);
      if (shown_future.wait_for(kPatience) != std::future_status::ready) {
        out.seen.failure = "the dialog was never shown";
        return;
      }
      const Shown shown = shown_future.get();
      out.seen = p.Answer("JPEG Settings", shown, actions, dialog_done);
      if (!out.seen.gone && !dialog_done) {
        // The last resort for a dialog nobody can end: without its display the
        // back end stops the process, so the test fails instead of hanging.
        std::fprintf(stderr, "The dialog did not end (%s); stopping the X server.\n", out.seen.failure.c_str());
        server_->Stop();
      }
    });
    const win::ModalDriver previous = win::SetModalDriver([&](win::HWND dialog) {
      out.shown = Describe(dialog);
      shown_promise.set_value(out.shown);
      out.shown_on_x11 = win::RunOnX11(dialog, display);
      dialog_done = true;
    });
    out.confirmed = RunJpegConfigDialog(options);
    dialog_done = true;
    win::SetModalDriver(previous);
    person.join();
    return out;
  }

  static XServer* server_;
};
XServer* X11DialogTest::server_ = nullptr;

TEST_F(X11DialogTest, TheWindowShowsWhatTheHeadlessRendererDraws) {
  JpegOptions options{75, 1};
  const Outcome out = RunJpegDialog(options, {PressKey{XK_Escape}});
  ASSERT_TRUE(out.shown_on_x11);
  ASSERT_TRUE(out.seen.found) << out.seen.failure;
  EXPECT_EQ(out.seen.width, out.shown.width);
  EXPECT_EQ(out.seen.height, out.shown.height);
  // Text may be anti-aliased a little differently on the way to the server; a
  // missing control or a moved word changes far more pixels than this.
  EXPECT_LE(out.seen.differing, out.shown.rgb.size() / 200) << out.seen.differing << " pixels differ";
}

struct AnswerCase {
  const char* name;
  std::vector<Action> actions;
  bool confirmed;
  int progressive;  // starts at 1
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class X11AnswerTest : public X11DialogTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(X11AnswerTest, TheDialogEndsWithTheAnswer) {
  const AnswerCase& c = GetParam();
  JpegOptions options{75, 1};
  const Outcome out = RunJpegDialog(options, c.actions);
  ASSERT_TRUE(out.shown_on_x11);
  ASSERT_TRUE(out.seen.found) << out.seen.failure;
  EXPECT_TRUE(out.seen.gone) << "the window stayed on the display";
  EXPECT_EQ(out.confirmed, c.confirmed);
  EXPECT_EQ(options.quality, 75);
  EXPECT_EQ(options.progressive, c.progressive);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, X11AnswerTest,
    testing::Values(AnswerCase{"EscapeCancels", {PressKey{XK_Escape}}, false, 1},
                    AnswerCase{"EnterConfirms", {PressKey{XK_Return}}, true, 1},
                    AnswerCase{"ClickingOkConfirms", {ClickOn{win::IDOK}}, true, 1},
                    AnswerCase{"ClickingCancelCancels", {ClickOn{CJPEGConfigDlg::kProgressive}, ClickOn{win::IDCANCEL}}, false, 1},
                    AnswerCase{"AClickedCheckBoxIsConfirmedWithEnter",
                               {ClickOn{CJPEGConfigDlg::kProgressive}, PressKey{XK_Return}}, true, 0},
                    AnswerCase{"ClosingTheWindowCancels", {ClickOn{CJPEGConfigDlg::kProgressive}, CloseWindow{}}, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace picodex::writers

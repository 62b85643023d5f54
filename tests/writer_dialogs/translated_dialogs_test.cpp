// Every settings dialog in every language of the dictionary, rendered headless
// once: each translated text must fit its control (nothing clipped, no character
// without a glyph), no two controls may overlap, and no two controls may share a
// mnemonic letter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "platform/win/app.h"
#include "platform/win/ui/canvas.h"
#include "platform/win/ui/ui.h"
#include "platform/win/unicode.h"
#include "shared/localization/keltowin_app.h"
#include "writers/dialogs/config_dialogs.h"

namespace picodex::writers {
namespace {

using namespace win;

// The languages of the dictionary (one PO file each), by Windows language id.
struct Language {
  const char* code;
  LANGID id;
};
// Some rows share a primary language and differ in the sublanguage bits: 0x0804 and 0x0404, 0x340A
// and 0x040A, 0x0416 and 0x0816. A lookup by the low ten bits alone would mix them up.
constexpr Language kLanguages[] = {
    {"chs", 0x0804}, {"cht", 0x0404}, {"csy", 0x0405}, {"dan", 0x0406}, {"deu", 0x0407}, {"ell", 0x0408},
    {"enu", 0x0409}, {"esl", 0x340A}, {"esp", 0x040A}, {"fin", 0x040B}, {"fra", 0x040C}, {"hun", 0x040E},
    {"ita", 0x0410}, {"jpn", 0x0411}, {"kor", 0x0412}, {"nld", 0x0413}, {"nor", 0x0414}, {"plk", 0x0415},
    {"ptb", 0x0416}, {"ptg", 0x0816}, {"rus", 0x0419}, {"sve", 0x041D}, {"tha", 0x041E}, {"trk", 0x041F},
};

enum class Dialog { kJpeg, kPng, kTiff, kJp2 };
constexpr std::pair<Dialog, const char*> kDialogs[] = {
    {Dialog::kJpeg, "jpeg"}, {Dialog::kPng, "png"}, {Dialog::kTiff, "tiff"}, {Dialog::kJp2, "jp2"}};

struct Case {
  Language language;
  Dialog dialog;
  const char* dialog_name;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
// failing case, for example "tiff in deu".
void PrintTo(const Case& c, std::ostream* os) { *os << c.dialog_name << " in " << c.language.code; }

// Crosses the two tables: 24 languages times 4 dialogs gives 96 cases. A new row in either table
// is picked up without further change.
std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Language& l : kLanguages) {
    for (const auto& [dialog, name] : kDialogs) cases.push_back({l, dialog, name});
  }
  return cases;
}

// The options type selects the RunConfigDialog overload. Results are dropped, since the test is
// about how the dialog looks and not what it returns.
void RunDialog(Dialog dialog) {
  switch (dialog) {
    case Dialog::kJpeg: {
      JpegOptions o;
      RunConfigDialog(o);
      return;
    }
    case Dialog::kPng: {
      PngOptions o;
      RunConfigDialog(o);
      return;
    }
    case Dialog::kTiff: {
      TiffOptions o;
      RunConfigDialog(o);
      return;
    }
    case Dialog::kJp2: {
      Jp2Options o;
      RunConfigDialog(o);
      return;
    }
  }
}

// A button's kind sits in the low four bits of its style, so the mask keeps flags such as
// visibility out of the comparison. The class is tested first because those bits mean something
// else for other classes.
bool IsGroupBox(HWND control) {
  return GetClassName(control) == kButtonClass && (GetWindowLong(control, GWL_STYLE) & 0xF) == 0x7;
}

bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// What a person would see wrong in the shown dialog, one line each.
std::vector<std::string> Faults(HWND dialog) {
  std::vector<std::string> faults;
  for (const RenderProblem& p : RenderWindow(dialog).problems) {
    faults.push_back(p.what + ": \"" + Utf16ToUtf8(p.text) + "\"");
  }
  std::vector<HWND> controls;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    // Hidden controls cannot collide with anything a person sees, so they take no part in either
    // check below.
    if (IsWindowVisible(c)) controls.push_back(c);
  }
  std::map<char16_t, std::u16string> mnemonics;
  for (size_t i = 0; i < controls.size(); ++i) {
    const std::u16string text = GetWindowText(controls[i]);
    const MnemonicText label = StripMnemonic(text);
    // A static control with SS_NOPREFIX draws "&" as a plain character, so it has no mnemonic to
    // share.
    const bool shows_prefix =
        GetClassName(controls[i]) != kStaticClass || !(GetWindowLong(controls[i], GWL_STYLE) & SS_NOPREFIX);
    if (label.underline >= 0 && shows_prefix) {
      // Lower-cased so that "&Save" and "E&xit s" style labels are compared by letter, whatever
      // its case.
      const char16_t key = static_cast<char16_t>(std::towlower(label.text[static_cast<size_t>(label.underline)]));
      // The first control to claim a letter keeps it. If three share one, two faults are reported,
      // each naming that first control.
      if (auto [at, added] = mnemonics.emplace(key, text); !added) {
        faults.push_back("mnemonic shared by \"" + Utf16ToUtf8(at->second) + "\" and \"" + Utf16ToUtf8(text) + "\"");
      }
    }
    // A group box frames its controls; anything else stands alone.
    if (IsGroupBox(controls[i])) continue;
    RECT a;
    GetWindowRect(controls[i], &a);
    // Starting at i + 1 compares each pair once and never a control with itself. Both rectangles
    // come from GetWindowRect, so they are in the same coordinates.
    for (size_t j = i + 1; j < controls.size(); ++j) {
      RECT b;
      GetWindowRect(controls[j], &b);
      if (!IsGroupBox(controls[j]) && Overlap(a, b)) {
        faults.push_back("\"" + Utf16ToUtf8(text) + "\" overlaps \"" + Utf16ToUtf8(GetWindowText(controls[j])) + "\"");
      }
    }
  }
  return faults;
}

class TranslatedDialogTest : public testing::TestWithParam<Case> {
 protected:
  // The language belongs to the application object, which outlives this suite. Going back to
  // 0x0409 keeps later suites from running in whichever language came last.
  static void TearDownTestSuite() {
    if (auto* app = dynamic_cast<loc::CKeltoWinApp*>(AfxGetApp())) app->ChangeLanguageById(0x0409);
  }
};

TEST_P(TranslatedDialogTest, EveryTextFitsItsControl) {
  const Case& c = GetParam();
  auto* app = dynamic_cast<loc::CKeltoWinApp*>(AfxGetApp());
  ASSERT_NE(app, nullptr);
  // A false result is tolerated for 0x0409 alone; for the other languages it means the switch did
  // not happen, and the dialog would be checked in the wrong language.
  ASSERT_TRUE(app->ChangeLanguageById(c.language.id) || c.language.id == 0x0409);
  std::vector<std::string> faults;
  bool shown = false;
  // The driver inspects without answering, so the dialog ends by being cancelled. It refers to
  // this test's local variables and must be taken out before they go away, which is why no ASSERT
  // stands between here and the restoring call.
  const ModalDriver previous = SetModalDriver([&](HWND dialog) {
    shown = true;
    faults = Faults(dialog);
  });
  RunDialog(c.dialog);
  SetModalDriver(previous);
  // Without this, a dialog that never opened would leave the fault list empty and pass.
  ASSERT_TRUE(shown);
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, TranslatedDialogTest, testing::ValuesIn(AllCases()), [](const auto& info) {
  return std::string(info.param.dialog_name) + "_" + info.param.language.code;
});

}  // namespace
}  // namespace picodex::writers

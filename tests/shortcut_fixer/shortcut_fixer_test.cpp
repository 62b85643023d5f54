// The mnemonic fixer: the rules of each language on small window trees built
// here, then the writers' real settings dialogs in German, Japanese and Chinese.
#include "shared/localization/shortcut_fixer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/win/app.h"
#include "platform/win/ui/ui.h"
#include "platform/win/unicode.h"
#include "shared/localization/dictionary.h"
#include "shared/localization/keltowin_app.h"
#include "shared/localization/ui_localization.h"
#include "writers/dialogs/config_dialogs.h"

namespace picodex::loc {
namespace {

using namespace picodex::win;

// Runs the mnemonic fixers on window trees and compares the texts they leave behind. The rule
// tests build a dialog from a table, attach a fixer of the wanted kind and run it directly. The
// next group goes through HandleFixShortcutsMessage and the one fixer that CurrentShortcutFixer
// returns. The last group opens the writers' modal dialogs in three languages, records their texts
// from a driver callback while the windows exist, and judges them after the dialog has closed. The
// current language and fixer are shared by the whole process, so fixtures reset them before and
// after each test.
struct WindowOwner {
  HWND hwnd;
  ~WindowOwner() { DestroyWindow(hwnd); }
};

// ---------------------------------------------------------------------------
// The rules on window trees built in the test.

enum class Kind { kWestern, kAsia, kChinese };

// One child window, with its text before and after the fixer runs. style is added to WS_CHILD, and
// the order in the table is the order of creation.
struct Control {
  const char* class_name;
  uint32_t style;
  const char16_t* text;
  const char16_t* expected;
  bool visible = true;
};

struct RuleCase {
  const char* name;
  Kind kind;
  std::vector<Control> controls;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// The Western kind leaves the switch for the common return, so every path yields a fixer.
std::unique_ptr<CShortcutFixer> MakeFixer(Kind kind) {
  switch (kind) {
    case Kind::kAsia: return std::make_unique<CShortcutFixer_Asia>();
    case Kind::kChinese: return std::make_unique<CShortcutFixer_Chinese>();
    case Kind::kWestern: break;
  }
  return std::make_unique<CShortcutFixer>();
}

class RuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(RuleTest, GivesTheExpectedTexts) {
  const RuleCase& c = GetParam();
  WindowOwner dialog{CreateWindowEx(0, "#32770", u"Dialog", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, 0)};
  std::vector<HWND> windows;
  for (const Control& control : c.controls) {
    const uint32_t style = WS_CHILD | control.style | (control.visible ? WS_VISIBLE : 0);
    windows.push_back(CreateWindowEx(0, control.class_name, control.text, style, 0, 0, 10, 10, dialog.hwnd, 0));
  }
  std::unique_ptr<CShortcutFixer> fixer = MakeFixer(c.kind);
  fixer->Attach(dialog.hwnd);
  EXPECT_TRUE(fixer->Run());
  for (size_t i = 0; i < windows.size(); ++i) {
    // Compared as UTF-8 so that a failure prints readable text.
    EXPECT_EQ(Utf16ToUtf8(GetWindowText(windows[i])), Utf16ToUtf8(c.controls[i].expected)) << "control " << i;
  }
  MSG msg;
  // The notice is posted, not sent, so it is still queued after Run returns. The loop also empties
  // the queue, so a later case cannot pick up this one's messages.
  bool fixed_posted = false;
  while (PeekMessage(&msg)) fixed_posted |= msg.hwnd == dialog.hwnd && msg.message == kMsgShortcutsFixed;
  EXPECT_TRUE(fixed_posted);
}

// In the first case "OK" takes O and "Cancel" takes C, so "Copy to Clipboard", listed first, is
// left with P; alone, in the second case, it takes the C of "Clipboard". In the third, "Width:"
// labels the edit after it and takes W, which moves the check box to I, while "&&" stays a literal
// ampersand. Group boxes, hidden controls and a static without an edit after it lose their
// markers. Asian markers stand before a closing ":" or "...", and a free one is kept even when an
// earlier letter is unused, as with [&C].
const RuleCase kRuleCases[] = {
    {"WesternShortestTextsChooseFirst", Kind::kWestern,
     {{"Button", BS_PUSHBUTTON, u"Copy to Clipboard", u"Co&py to Clipboard"},
      {"Button", BS_PUSHBUTTON, u"Cancel", u"&Cancel"},
      {"Button", BS_PUSHBUTTON, u"OK", u"&OK"}}},
    {"WesternPrefersTheLetterStartingALaterWord", Kind::kWestern,
     {{"Button", BS_PUSHBUTTON, u"Copy to Clipboard", u"Copy to &Clipboard"}}},
    {"WesternLabelsGroupBoxesAndHiddenControls", Kind::kWestern,
     {{"Button", BS_GROUPBOX, u"&Frame", u"Frame"},
      {"Static", 0, u"Width:", u"&Width:"},
      {"Edit", 0, u"", u""},
      {"Button", BS_PUSHBUTTON, u"&Hidden", u"Hidden", false},
      {"Button", BS_AUTOCHECKBOX, u"&Wide && tall", u"W&ide && tall"}}},
    {"JapaneseKeepsAFreeMarkerAndGivesADuplicateTheNextLetter", Kind::kAsia,
     {{"Button", BS_PUSHBUTTON, u"設定(&A)", u"設定(&A)"},
      {"Static", 0, u"幅(&A):", u"幅(&B):"},
      {"Edit", 0, u"", u""},
      {"Button", BS_PUSHBUTTON, u"開く(&A)...", u"開く(&C)..."}}},
    {"JapaneseRemovesWesternMarkers", Kind::kAsia,
     {{"Button", BS_PUSHBUTTON, u"&OK", u"OK(&A)"}, {"Static", 0, u"説明(&Z)", u"説明"}}},
    {"ChineseWritesSquareMarkers", Kind::kChinese,
     {{"Button", BS_PUSHBUTTON, u"确定(&A)", u"确定[&A]"}, {"Button", BS_PUSHBUTTON, u"取消[&C]", u"取消[&C]"}}},
};
INSTANTIATE_TEST_SUITE_P(Examples, RuleTest, testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Which dialog the fixer in use belongs to, as dialogs come and go.
class FixerInUseTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateLocalization(kDictionaryLocalizationType));  // no language: Western
    ClearShortcutFixer();
  }
  // Draining the queue keeps notices posted for this test's dialogs from reaching the next test.
  void TearDown() override {
    ClearShortcutFixer();
    PumpPostedMessages();
  }
  // With a parent the dialog becomes a child window, which is how the nested case is built;
  // without one it is a popup.
  static HWND Dialog(HWND parent = nullptr) {
    const uint32_t style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
    return CreateWindowEx(0, "#32770", u"Dialog", style, 0, 0, 200, 100, parent, 0);
  }
  static HWND Button(HWND parent, const char16_t* text) {
    return CreateWindowEx(0, "Button", text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 10, 10, parent, 0);
  }
};

TEST_F(FixerInUseTest, AStaleFixerDoesNothingAndTheNewDialogIsFixed) {
  HWND first = Dialog();
  HWND save = Button(first, u"Save");
  HandleFixShortcutsMessage(first, nullptr);
  EXPECT_EQ(GetWindowText(save), u"&Save");
  DestroyWindow(first);  // closed without clearing the fixer in use

  WindowOwner second{Dialog()};
  HWND send = Button(second.hwnd, u"Send");
  HWND stop = Button(second.hwnd, u"Stop");
  HandleFixShortcutsMessage(second.hwnd, nullptr);
  // Had the letters of the first dialog been carried over, S would still be taken by "Save". Here
  // "Send" gets it and "Stop" moves on to T.
  EXPECT_EQ(GetWindowText(send), u"&Send");
  EXPECT_EQ(GetWindowText(stop), u"S&top");
  ASSERT_NE(CurrentShortcutFixer(), nullptr);
  EXPECT_EQ(CurrentShortcutFixer()->dialog(), second.hwnd);
}

TEST_F(FixerInUseTest, ADialogInsideAFixingDialogIsLeftToTheOuterOne) {
  WindowOwner outer{Dialog()};
  HWND inner = Dialog(outer.hwnd);
  HWND open = Button(inner, u"Open");
  // Static so that the lambdas below can read it without capturing anything.
  static HWND fixing = nullptr;
  fixing = outer.hwnd;
  // The predicate tells whether a window is a dialog that fixes itself. It is true for the outer
  // one, so the call for the inner dialog must neither create a fixer nor touch the text.
  HandleFixShortcutsMessage(inner, [](HWND w) { return w == fixing; });
  EXPECT_EQ(CurrentShortcutFixer(), nullptr);
  EXPECT_EQ(GetWindowText(open), u"Open");

  // The predicate is true for this very window, yet it is fixed: only a fixing dialog around it
  // would hold it back.
  HandleFixShortcutsMessage(outer.hwnd, [](HWND w) { return w == fixing; });
  EXPECT_EQ(GetWindowText(open), u"&Open");  // the outer dialog fixes its children
}

// ---------------------------------------------------------------------------
// The writers' settings dialogs, translated.

enum class Writer { kJpeg, kPng, kTiff, kJp2 };

// lang selects the translation and kind the marker form and fixer class expected for it.
struct DialogCase {
  const char* name;
  Writer writer;
  LANGID lang;
  Kind kind;
  // Controls whose text must come out exactly so; the others are checked by form.
  std::vector<std::pair<int, std::u16string>> exact;
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

// The options are local and discarded, since only the dialog's texts matter. JPEG 2000 leaves the
// switch for the final return.
bool RunDialog(Writer writer) {
  switch (writer) {
    case Writer::kJpeg: {
      writers::JpegOptions o{80, 0};
      return writers::RunJpegConfigDialog(o);
    }
    case Writer::kPng: {
      writers::PngOptions o{0};
      return writers::RunPngConfigDialog(o);
    }
    case Writer::kTiff: {
      writers::TiffOptions o{80, 1};
      return writers::RunTiffConfigDialog(o);
    }
    case Writer::kJp2: break;
  }
  writers::Jp2Options o{};
  return writers::RunJp2ConfigDialog(o);
}

// Depth first: each child is followed by its own subtree before its next sibling. The root itself
// is not included.
std::vector<HWND> Descendants(HWND root) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(root, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    out.push_back(c);
    for (HWND d : Descendants(c)) out.push_back(d);
  }
  return out;
}

// A null or unknown handle gives "(missing)", so a control that was not found fails the comparison
// with a readable message.
std::u16string TextOf(const std::vector<std::pair<HWND, std::u16string>>& texts, HWND hwnd) {
  for (const auto& [h, t] : texts) {
    if (h == hwnd) return t;
  }
  return u"(missing)";
}

// The mnemonic of a text in the language's form, 0 when it has none; a text that
// carries a marker in any other form fails the test.
char16_t MnemonicIn(std::u16string_view text, Kind kind) {
  std::vector<size_t> marks;
  for (size_t i = 0; i < text.size(); ++i) {
    // A doubled ampersand is a literal one and is skipped as a pair, so "a && b" has no marker,
    // while in "&&&x" the third one marks x.
    if (text[i] == u'&' && i + 1 < text.size() && text[i + 1] == u'&') {
      ++i;
    } else if (text[i] == u'&') {
      marks.push_back(i);
    }
  }
  if (marks.empty()) return 0;
  EXPECT_EQ(marks.size(), 1u) << Utf16ToUtf8(std::u16string(text));
  const size_t at = marks[0];
  // Checked before the next character is read; a lone ampersand at the very end is recorded as a
  // marker too.
  if (at + 1 >= text.size()) {
    ADD_FAILURE() << "marker at the end of " << Utf16ToUtf8(std::u16string(text));
    return 0;
  }
  const char16_t c = text[at + 1];
  if (kind == Kind::kWestern) {
    EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
        << Utf16ToUtf8(std::u16string(text));
    // Folded to lower case because "&S" and "&s" answer to the same key; digits pass unchanged.
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
  }
  const char16_t open = kind == Kind::kChinese ? u'[' : u'(';
  const char16_t close = kind == Kind::kChinese ? u']' : u')';
  // The bounds are tested before each neighbour is read. In "OK(&A)" the ampersand is at 3, the
  // bracket at 2, the letter at 4 and the closing bracket at 5, giving 'a'. Lower-case letters and
  // digits are not accepted in this form.
  EXPECT_TRUE(at > 0 && text[at - 1] == open && at + 2 < text.size() && text[at + 2] == close && c >= u'A' &&
              c <= u'Z')
      << Utf16ToUtf8(std::u16string(text));
  return static_cast<char16_t>(c - u'A' + u'a');
}

// Check boxes and radio buttons are of class Button as well, so they count. Group boxes do not,
// and labels may go without a mnemonic.
bool NeedsMnemonic(HWND hwnd) {
  if (GetClassName(hwnd) != "Button" || !IsWindowVisible(hwnd)) return false;
  return ClassifyControl("Button", static_cast<uint32_t>(GetWindowLong(hwnd, GWL_STYLE))) != ControlType::kGroupBox;
}

class TranslatedDialogTest : public testing::TestWithParam<DialogCase> {
 protected:
  // The order matters: the localization is created first, then told which dictionary to use, and
  // only then is the language changed. Clearing the fixer last makes the dialog choose one for the
  // new language.
  void SetUp() override {
    auto* app = dynamic_cast<CKeltoWinApp*>(AfxGetApp());
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(CreateLocalization(kDictionaryLocalizationType));
    GetCurrentLocalization()->set_dictionary_resource_id(static_cast<int32_t>(kDictionaryResourceId));
    GetTranslationTable().Clear();
    ASSERT_TRUE(app->ChangeLanguageById(GetParam().lang));
    ClearShortcutFixer();
  }
  void TearDown() override {
    ClearShortcutFixer();
    CreateLocalization(kDictionaryLocalizationType);  // back to no language for other tests
    GetTranslationTable().Clear();
  }
};

TEST_P(TranslatedDialogTest, EveryButtonHasItsOwnMnemonicInTheLanguagesForm) {
  const DialogCase& c = GetParam();
  std::vector<std::pair<HWND, std::u16string>> texts;
  bool fixer_ran_on_show = false, fixed_posted = false;
  std::map<HWND, int> ids;
  std::map<HWND, bool> needs;
  // Runs while the modal dialog is open. The handles are dead once it closes, so texts, ids and
  // the need for a mnemonic are all gathered here; afterwards the handles serve only as map keys.
  const ModalDriver previous = SetModalDriver([&](HWND d) {
    CShortcutFixer* in_use = CurrentShortcutFixer();
    fixer_ran_on_show = in_use && in_use->dialog() == d;
    if (!fixer_ran_on_show) {
      // A dialog without context help does not fix itself; the fixer of the
      // language still has to give it sound mnemonics.
      in_use = SelectShortcutFixer();
      in_use->Attach(d);
      EXPECT_TRUE(in_use->Run());
    }
    const std::type_info& expected_type = c.kind == Kind::kChinese ? typeid(CShortcutFixer_Chinese)
                                          : c.kind == Kind::kAsia  ? typeid(CShortcutFixer_Asia)
                                                                   : typeid(CShortcutFixer);
    // Compares the exact class. The Asian fixers convert to CShortcutFixer, so a cast to that base
    // would accept them for a Western language too.
    EXPECT_EQ(typeid(*in_use), expected_type);
    for (HWND w : Descendants(d)) {
      texts.emplace_back(w, GetWindowText(w));
      ids[w] = GetWindowLong(w, GWL_ID);
      needs[w] = NeedsMnemonic(w);
    }

    // The fix is announced to the dialog, and showing it again changes nothing.
    WindowProc before = SetWindowProc(d, nullptr);
    // The old procedure was taken out first so that this wrapper can hold a copy and pass messages
    // on. The flag is captured by reference, which works because RunDialog returns before the
    // test's locals end.
    SetWindowProc(d, [&, before](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      if (msg == kMsgShortcutsFixed) fixed_posted = true;
      return before ? before(h, msg, wp, lp) : DefWindowProc(h, msg, wp, lp);
    });
    in_use->Run();
    // Delivers the posted notice while the wrapper is still in place to see it.
    PumpPostedMessages();
    for (const auto& [w, text] : texts) EXPECT_EQ(Utf16ToUtf8(GetWindowText(w)), Utf16ToUtf8(text));
  });
  RunDialog(c.writer);
  // Restored before the assertions, since a failing ASSERT leaves the test at once and would leave
  // a driver holding references to dead locals.
  SetModalDriver(previous);

  // If the driver never ran, the loops below would have nothing to check and would pass.
  ASSERT_FALSE(texts.empty());
  // Of the four dialogs, only the TIFF one is expected not to fix itself when shown.
  EXPECT_EQ(fixer_ran_on_show, c.writer != Writer::kTiff);
  EXPECT_TRUE(fixed_posted);
  std::set<char16_t> used;
  for (const auto& [hwnd, text] : texts) {
    const char16_t mnemonic = MnemonicIn(text, c.kind);
    if (needs[hwnd]) {
      EXPECT_NE(mnemonic, 0) << Utf16ToUtf8(text);
    }
    if (mnemonic) {
      // insert reports false for a letter already present. Mnemonics come back in lower case, so
      // the same letter in two cases counts as shared.
      EXPECT_TRUE(used.insert(mnemonic).second) << "shared mnemonic in " << Utf16ToUtf8(text);
    }
  }
  for (const auto& [id, text] : c.exact) {
    HWND control = nullptr;
    for (const auto& [h, t] : texts) {
      // If no control has this id, control stays null and TextOf supplies the text that fails the
      // comparison.
      if (ids[h] == id) control = h;
    }
    EXPECT_EQ(Utf16ToUtf8(TextOf(texts, control)), Utf16ToUtf8(text)) << "control " << id;
  }
}

// The language ids are German (0x0407), Japanese (0x0411) and Simplified Chinese (0x0804). In the
// Asian JPEG dialogs the letters run A, B, C over OK, Cancel and the check box, while the German
// one uses letters from the words. Label 4004 must end up without a marker. Cases with an empty
// list are checked only for form and uniqueness.
const DialogCase kDialogCases[] = {
    {"JpegGerman", Writer::kJpeg, 0x0407, Kind::kWestern,
     {{IDOK, u"&OK"}, {IDCANCEL, u"&Abbrechen"}, {4003, u"&Progressive Komprimierung"}, {4004, u"Komprimierungsqualität:"}}},
    {"JpegJapanese", Writer::kJpeg, 0x0411, Kind::kAsia,
     {{IDOK, u"OK(&A)"}, {IDCANCEL, u"キャンセル(&B)"}, {4003, u"プログレッシブ圧縮(&C)"}, {4004, u"圧縮品質:"}}},
    {"JpegChinese", Writer::kJpeg, 0x0804, Kind::kChinese,
     {{IDOK, u"确定[&A]"}, {IDCANCEL, u"取消[&B]"}, {4003, u"渐进式压缩[&C]"}, {4004, u"压缩质量:"}}},
    {"TiffGerman", Writer::kTiff, 0x0407, Kind::kWestern, {{4015, u"Komprimierung"}}},
    {"TiffJapanese", Writer::kTiff, 0x0411, Kind::kAsia, {{4010, u"なし(&A)"}}},
    {"TiffChinese", Writer::kTiff, 0x0804, Kind::kChinese, {{4010, u"无[&A]"}}},
    {"PngGerman", Writer::kPng, 0x0407, Kind::kWestern, {}},
    {"PngJapanese", Writer::kPng, 0x0411, Kind::kAsia, {}},
    {"PngChinese", Writer::kPng, 0x0804, Kind::kChinese, {}},
    {"Jp2German", Writer::kJp2, 0x0407, Kind::kWestern, {}},
    {"Jp2Japanese", Writer::kJp2, 0x0411, Kind::kAsia, {}},
    {"Jp2Chinese", Writer::kJp2, 0x0804, Kind::kChinese, {}},
};
INSTANTIATE_TEST_SUITE_P(Writers, TranslatedDialogTest, testing::ValuesIn(kDialogCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace picodex::loc

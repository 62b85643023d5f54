/*
 * Runs LocalizeWindow and the localized string loaders on windows, menus and property sheets built
 * by the tests, then compares the texts with the translators' PO files through German().
 * LocalizeWindowTest switches the app to German after the base fixture has created a fresh
 * strategy; tests placed directly on FreshLocalization choose their language themselves. Small
 * helpers create child controls, fill combo boxes and read their items back.
 */
#include "shared/localization/ui_localization.h"

#include <gtest/gtest.h>

#include "platform/win/window.h"
#include "shared/localization/localization.h"
#include "tests/localization/localization_fixture.h"

namespace picodex::loc {
namespace {

using namespace picodex::win;

// Owns a top-level window for the length of a test.
struct WindowOwner {
  HWND hwnd;
  // Runs also when a failed ASSERT leaves the test early, so the window does not stay behind for
  // the next test.
  ~WindowOwner() { DestroyWindow(hwnd); }
};

// For a child window the menu parameter of CreateWindowEx carries the control identifier, which is
// why `id` is passed there.
HWND Child(HWND parent, const char* cls, const char16_t* text, uint32_t style = 0, int id = 0) {
  return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent, static_cast<uintptr_t>(id));
}

void AddItems(HWND combo, std::initializer_list<const char16_t*> items) {
  for (const char16_t* item : items) SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
}

std::u16string Item(HWND combo, int index) {
  // CB_GETLBTEXTLEN does not count the terminating null, so the buffer gets one character more and
  // the result is cut back to the reported length. `text` serves only to hold that length.
  std::u16string text(static_cast<size_t>(SendMessage(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0)), u'\0');
  std::u16string buffer(text.size() + 1, u'\0');
  SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
  return buffer.substr(0, text.size());
}

class LocalizeWindowTest : public FreshLocalization {
 protected:
  void SetUp() override {
    // The base fixture installs a new strategy with no current language, so German has to be
    // chosen after it.
    FreshLocalization::SetUp();
    ASSERT_TRUE(app_->ChangeLanguageById(0x0407));
  }
  int wrapper_ = 0;  // stands for a dialog's combo-box wrapper object
};

// A text is looked up as it stands and then without its ampersand. "&Help" is itself a key and
// keeps a marker in "&Hilfe", while "&Compression quality:" matches only the bare key and loses
// it. The reverse is not tried, so "Help" stays English.
TEST_F(LocalizeWindowTest, TranslatesButtonsStaticsAndTheDialogItself) {
  WindowOwner dialog{CreateWindowEx(0, "#32770", u"JPEG Settings", WS_POPUP, 0, 0, 100, 100, nullptr, 0)};
  HWND help = Child(dialog.hwnd, "Button", u"&Help", BS_PUSHBUTTON, 9);
  HWND quality = Child(dialog.hwnd, "Static", u"Compression quality:");
  HWND marked = Child(dialog.hwnd, "Static", u"&Compression quality:");
  HWND bare = Child(dialog.hwnd, "Button", u"Help");
  HWND unknown = Child(dialog.hwnd, "Static", u"No such text");

  EXPECT_EQ(LocalizeWindow(dialog.hwnd), 0);
  EXPECT_EQ(GetWindowText(dialog.hwnd), German("JPEG Settings"));
  EXPECT_EQ(GetWindowText(help), u"&Hilfe");
  EXPECT_EQ(GetWindowText(quality), German("Compression quality:"));
  EXPECT_EQ(GetWindowText(marked), German("Compression quality:"));  // found through the bare key
  EXPECT_EQ(GetWindowText(bare), u"Help");                             // no stripping towards the key
  EXPECT_EQ(GetWindowText(unknown), u"No such text");
}

TEST_F(LocalizeWindowTest, ComboBoxes) {
  WindowOwner dialog{CreateWindowEx(0, "#32770", u"TIFF Settings", WS_POPUP, 0, 0, 100, 100, nullptr, 0)};
  // A drop-down extended combo box keeps its texts, its inner combo box included.
  HWND extended = Child(dialog.hwnd, "ComboBoxEx32", u"None", CBS_DROPDOWN);
  // This inner box has a wrapper and the drop-down list style, just like `bound` below, so only
  // its extended parent keeps it from being translated.
  HWND inner = Child(extended, "ComboBox", u"None", CBS_DROPDOWNLIST);
  SetWindowObject(inner, &wrapper_);
  AddItems(inner, {u"None", u"LZW"});
  // A bound combo box gets its items translated and keeps its selection.
  HWND bound = Child(dialog.hwnd, "ComboBox", u"", CBS_DROPDOWNLIST);
  SetWindowObject(bound, &wrapper_);
  AddItems(bound, {u"None", u"Group 3 fax", u"Not in the dictionary", u"Group 4 fax"});
  SendMessage(bound, CB_SETCURSEL, 3, 0);
  // One item with data keeps the whole list as it is.
  HWND with_data = Child(dialog.hwnd, "combobox", u"", CBS_DROPDOWNLIST);
  SetWindowObject(with_data, &wrapper_);
  AddItems(with_data, {u"None", u"Group 3 fax"});
  // Item 0 has no data and has a translation, yet it must stay English too: the decision is made
  // for the list as a whole.
  SendMessage(with_data, CB_SETITEMDATA, 1, 42);
  // A combo box without a wrapper is not the dialog's to translate.
  HWND unbound = Child(dialog.hwnd, "ComboBox", u"", CBS_DROPDOWNLIST);
  AddItems(unbound, {u"None"});

  LocalizeWindow(dialog.hwnd);
  EXPECT_EQ(GetWindowText(extended), u"None");
  EXPECT_EQ(Item(inner, 0), u"None");
  // Item count and selection must both survive translation: index 3 still has to mean the fax
  // entry that was selected before.
  ASSERT_EQ(SendMessage(bound, CB_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(Item(bound, 0), German("None"));
  EXPECT_EQ(Item(bound, 1), German("Group 3 fax"));
  EXPECT_EQ(Item(bound, 2), u"Not in the dictionary");
  EXPECT_EQ(Item(bound, 3), German("Group 4 fax"));
  EXPECT_EQ(SendMessage(bound, CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(Item(with_data, 0), u"None");
  EXPECT_EQ(Item(with_data, 1), u"Group 3 fax");
  EXPECT_EQ(SendMessage(with_data, CB_GETITEMDATA, 1, 0), 42);
  EXPECT_EQ(Item(unbound, 0), u"None");
  // The fixture's translations must differ from English for these checks to mean anything.
  EXPECT_NE(German("None"), u"None");
}

TEST_F(LocalizeWindowTest, MenuWithPopupKeepsItsSubmenuAndTranslatesIt) {
  HMENU bar = CreateMenu();
  HMENU popup = CreatePopupMenu();
  AppendMenu(popup, MF_STRING | MF_CHECKED, 101, u"Cancel");
  AppendMenu(popup, MF_SEPARATOR, 0, u"");
  AppendMenu(popup, MF_STRING, 102, u"Stays English");
  // With MF_POPUP the identifier parameter carries the submenu handle.
  AppendMenu(bar, MF_POPUP, reinterpret_cast<uintptr_t>(popup), u"&Help");
  WindowOwner frame{CreateWindowEx(0, "#32770", u"", WS_POPUP, 0, 0, 10, 10, nullptr, reinterpret_cast<uintptr_t>(bar))};

  LocalizeWindow(frame.hwnd);
  EXPECT_EQ(GetMenuString(bar, 0), u"&Hilfe");
  // The same handle has to remain, so code that kept `popup` still reaches the live menu.
  // Identifier, check mark and separator are likewise untouched by the new text.
  EXPECT_EQ(GetSubMenu(bar, 0), popup);
  EXPECT_EQ(GetMenuString(popup, 0), German("Cancel"));
  EXPECT_EQ(GetMenuItemID(popup, 0), 101u);
  EXPECT_TRUE(GetMenuState(popup, 0, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_TRUE(GetMenuState(popup, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(GetMenuString(popup, 2), u"Stays English");
}

TEST_F(LocalizeWindowTest, PropertySheetCreatesEveryPageAndReturnsToTheActiveOne) {
  int built = 0;
  auto page = [&](const char16_t* title) {
    // The callback runs when the page window is created, so `built` counts the pages that exist so
    // far.
    return PropSheetPage{title, [&built](HWND p) { ++built, Child(p, "Button", u"&Help"); }};
  };
  WindowOwner sheet{CreatePropertySheet(nullptr, u"Help Topics", {page(u"Compression"), page(u"None"), page(u"LZW")})};
  SendMessage(sheet.hwnd, PSM_SETCURSEL, 1, 0);
  HWND page0 = reinterpret_cast<HWND>(SendMessage(sheet.hwnd, PSM_INDEXTOHWND, 0, 0));
  // Page 0 was created with the sheet and page 1 by selecting it; page 2 does not exist yet.
  ASSERT_EQ(built, 2);

  EXPECT_EQ(LocalizeWindow(sheet.hwnd), 1);
  // Page 2 had no controls to translate until it was created, so localizing has to build it and
  // then go back to page 1.
  EXPECT_EQ(built, 3);
  EXPECT_EQ(SendMessage(sheet.hwnd, PSM_HWNDTOINDEX, SendMessage(sheet.hwnd, PSM_GETCURRENTPAGEHWND, 0, 0), 0), 1);
  EXPECT_EQ(GetWindowText(sheet.hwnd), German("Help Topics"));
  EXPECT_EQ(GetWindowText(page0), u"Compression");  // a page's own title is the sheet's business
  EXPECT_EQ(GetWindowText(GetWindow(page0, GW_CHILD)), u"&Hilfe");
}

TEST_F(FreshLocalization, NothingIsWalkedInTheBaseLanguage) {
  // 0x0809 is the base language. Both texts used here have German entries, so they would change if
  // the window were walked in German.
  ASSERT_TRUE(app_->ChangeLanguageById(0x0809));
  WindowOwner dialog{CreateWindowEx(0, "#32770", u"Cancel", WS_POPUP, 0, 0, 10, 10, nullptr, 0)};
  HWND help = Child(dialog.hwnd, "Button", u"&Help");
  EXPECT_EQ(LocalizeWindow(dialog.hwnd), 1);
  EXPECT_EQ(GetWindowText(help), u"&Help");
  EXPECT_EQ(LocalizeWindow(nullptr), 0);
}

TEST_F(FreshLocalization, LoadLocalizedString) {
  // The old content shows that a failed load empties the string instead of leaving it as it was.
  std::u16string text = u"x";
  EXPECT_FALSE(LoadLocalizedString(text, 12345));
  EXPECT_EQ(text, u"");
  // With a strategy but no language chosen, the English text counts as a success.
  EXPECT_TRUE(LoadLocalizedString(text, 3001));
  EXPECT_EQ(text, u"Color\\Convert to Gray Scale");
  ASSERT_TRUE(app_->ChangeLanguageById(0x0407));
  EXPECT_TRUE(LoadLocalizedString(text, 3001));
  EXPECT_EQ(text, German("Color\\Convert to Gray Scale"));
  EXPECT_EQ(LoadLocalizedString(3040), German("TIFF (Tagged Image File Format) format (Writer)"));
  EXPECT_EQ(CLocalizedString(MakeIntResource(3001)), German("Color\\Convert to Gray Scale"));
  // Only a resource identifier is loaded; a real text passed in gives an empty string, even one
  // that has a translation.
  EXPECT_EQ(CLocalizedString(u"Cancel"), u"");

  // The next test's SetUp creates a strategy again, so removing it here does not reach further.
  DestroyLocalization();
  EXPECT_FALSE(LoadLocalizedString(text, 3001));  // no strategy: English, and false
  EXPECT_EQ(text, u"Color\\Convert to Gray Scale");
}

}  // namespace
}  // namespace picodex::loc

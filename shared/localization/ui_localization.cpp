#include "shared/localization/ui_localization.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "platform/win/app.h"
#include "shared/localization/dictionary.h"
#include "shared/localization/localization.h"

namespace picodex::loc {
namespace {

struct LocalizationState {
  std::unique_ptr<CUserInterfaceLocalization> strategy;
};

// Built on first use, which is the application object's construction, so it is
// destroyed after the application object that deletes the strategy through it.
LocalizationState& State() {
  static LocalizationState state;
  return state;
}

HelpFileResolver g_help_file_resolver = nullptr;

// Class names are read into a buffer of this many characters, terminator included.
constexpr size_t kClassNameBuffer = 14;
// Menu item texts are read into a buffer of this many characters.
constexpr size_t kMenuTextBuffer = 1024;
// Menus come from templates and cannot nest deeper than this; the bound keeps a
// menu that lists itself as its own submenu from recursing forever.
constexpr int kMaxMenuDepth = 32;

bool EqualNoCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// A drop-down extended combo box fills itself from its own data; it and its inner
// controls are left as they are.
bool IsDropDownComboBoxEx(win::HWND window) {
  return win::GetClassName(window, kClassNameBuffer) == "ComboBoxEx32" &&
         (static_cast<uint32_t>(win::GetWindowLong(window, win::GWL_STYLE)) & win::CBS_DROPDOWN);
}

bool IsBoundComboBox(win::HWND window) {
  return EqualNoCase(win::GetClassName(window, kClassNameBuffer), "ComboBox") &&
         win::GetWindowObject(window) != nullptr;
}

void TranslateOwnText(win::HWND window) {
  std::u16string translation;
  if (Translate(win::GetWindowText(window), translation)) win::SetWindowText(window, translation);
}

std::u16string ComboItemText(win::HWND combo, size_t index) {
  const auto length = win::SendMessage(combo, win::CB_GETLBTEXTLEN, index, 0);
  if (length <= 0) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  const auto copied = win::SendMessage(combo, win::CB_GETLBTEXT, index, reinterpret_cast<win::LPARAM>(text.data()));
  text.resize(static_cast<size_t>(std::clamp<win::LRESULT>(copied, 0, length)));
  return text;
}

// Items that carry data are matched to it by position or text elsewhere, so such a
// list is left untranslated.
void TranslateComboList(win::HWND combo) {
  const auto count = static_cast<size_t>(std::max<win::LRESULT>(win::SendMessage(combo, win::CB_GETCOUNT, 0, 0), 0));
  for (size_t i = 0; i < count; ++i) {
    if (win::SendMessage(combo, win::CB_GETITEMDATA, i, 0) != 0) return;
  }
  std::vector<std::u16string> items;
  for (size_t i = 0; i < count; ++i) items.push_back(ComboItemText(combo, i));
  const auto selection = win::SendMessage(combo, win::CB_GETCURSEL, 0, 0);
  win::SendMessage(combo, win::CB_RESETCONTENT, 0, 0);
  for (const std::u16string& item : items) {
    std::u16string shown = item;
    Translate(item, shown);
    win::SendMessage(combo, win::CB_ADDSTRING, 0, reinterpret_cast<win::LPARAM>(shown.c_str()));
  }
  win::SendMessage(combo, win::CB_SETCURSEL, static_cast<win::WPARAM>(selection), 0);
}

// Activating a page creates its window; the page shown before comes back last.
int ActivateEveryPage(win::HWND sheet) {
  const auto current = win::SendMessage(sheet, win::PSM_GETCURRENTPAGEHWND, 0, 0);
  const auto active = win::SendMessage(sheet, win::PSM_HWNDTOINDEX, static_cast<win::WPARAM>(current), 0);
  const int count = win::PropSheetPageCount(sheet);
  for (int i = 0; i < count; ++i) win::SendMessage(sheet, win::PSM_SETCURSEL, static_cast<win::WPARAM>(i), 0);
  return static_cast<int>(win::SendMessage(sheet, win::PSM_SETCURSEL, static_cast<win::WPARAM>(active), 0));
}

void LocalizeMenuAt(win::HMENU menu, int depth) {
  if (depth > kMaxMenuDepth) return;
  for (int pos = 0; pos < win::GetMenuItemCount(menu); ++pos) {
    const auto position = static_cast<win::UINT>(pos);
    std::u16string translation;
    if (Translate(win::GetMenuString(menu, position, kMenuTextBuffer), translation)) {
      const win::HMENU submenu = win::GetSubMenu(menu, pos);
      const win::UINT state = win::GetMenuState(menu, position, win::MF_BYPOSITION);
      const uintptr_t id_or_popup = submenu ? reinterpret_cast<uintptr_t>(submenu) : win::GetMenuItemID(menu, pos);
      win::ModifyMenu(menu, position, state | win::MF_BYPOSITION, id_or_popup, translation);
    }
    if (win::HMENU submenu = win::GetSubMenu(menu, pos)) LocalizeMenuAt(submenu, depth + 1);
  }
}

}  // namespace

bool CUserInterfaceLocalization::ChangeLanguage(const CLanguage& language) {
  last_change_failed_ = !SelectLanguage(language);
  if (last_change_failed_) return false;
  current_language_ = language;
  if (g_help_file_resolver) g_help_file_resolver(*this);
  return true;
}

bool CDictionaryLocalization::SelectLanguage(CLanguage language) {
  if (!dictionary_loaded_) {
    // A failed load is tried again at the next request.
    const auto id = static_cast<uint32_t>(dictionary_resource_id());
    // The base language uses no translation: its dictionary is read when another
    // language (or anything else) first needs it.
    const bool loaded = language.IsBaseLanguage() ? LoadDictionaryResourceOnFirstUse(win::AfxGetResourceHandle(), id)
                                                  : LoadDictionaryResource(win::AfxGetResourceHandle(), id);
    if (!loaded) return false;
    dictionary_loaded_ = true;
  }
  return SelectDictionaryLanguage(language);
}

bool CreateLocalization(int type) {
  if (type != kDictionaryLocalizationType) return false;
  State().strategy = std::make_unique<CDictionaryLocalization>();
  return true;
}

void DestroyLocalization() { State().strategy.reset(); }

CUserInterfaceLocalization* GetCurrentLocalization() { return State().strategy.get(); }

void SetHelpFileResolver(HelpFileResolver resolver) { g_help_file_resolver = resolver; }

int LocalizeWindow(win::HWND window) {
  if (!win::IsWindow(window)) return 0;
  const CUserInterfaceLocalization* strategy = GetCurrentLocalization();
  if (!strategy || strategy->current_language() == BaseLanguage()) return 1;

  if (!win::IsPropertyPage(window)) TranslateOwnText(window);
  for (win::HWND child = win::GetWindow(window, win::GW_CHILD); child;
       child = win::GetWindow(child, win::GW_HWNDNEXT)) {
    if (!IsDropDownComboBoxEx(child)) LocalizeWindow(child);
  }
  const auto style = static_cast<uint32_t>(win::GetWindowLong(window, win::GWL_STYLE));
  if (!(style & win::WS_CHILD) && win::IsMenu(win::GetMenu(window))) LocalizeMenu(win::GetMenu(window));

  if (win::IsPropertySheet(window)) return ActivateEveryPage(window);
  if (IsBoundComboBox(window)) TranslateComboList(window);
  return 0;
}

void LocalizeMenu(win::HMENU menu) { LocalizeMenuAt(menu, 0); }

bool LoadLocalizedString(std::u16string& text, uint32_t id) {
  text = win::LoadStringRaw(win::AfxGetResourceHandle(), id);
  if (text.empty() || !GetCurrentLocalization()) return false;
  std::u16string translation;
  if (Translate(text, translation)) text = std::move(translation);
  return true;
}

std::u16string LoadLocalizedString(uint32_t id) {
  std::u16string text;
  LoadLocalizedString(text, id);
  return text;
}

CLocalizedString::CLocalizedString(const char16_t* identifier_or_text) {
  const auto value = reinterpret_cast<uintptr_t>(identifier_or_text);
  if (value < 0x10000) LoadLocalizedString(*this, static_cast<uint32_t>(value));
}

}  // namespace picodex::loc

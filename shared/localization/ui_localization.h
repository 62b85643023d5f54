// How the user interface reaches the user in the current language: the
// localization strategy that makes a language current, and the translation of
// windows, menus and loaded strings through the active translation table.
#ifndef PICODEX_SHARED_LOCALIZATION_UI_LOCALIZATION_H_
#define PICODEX_SHARED_LOCALIZATION_UI_LOCALIZATION_H_

#include <cstdint>
#include <string>

#include "platform/win/window.h"
#include "shared/localization/language.h"

namespace picodex::loc {

class CUserInterfaceLocalization {
 public:
  virtual ~CUserInterfaceLocalization() = default;

  // Makes `language` current for the user interface; true on success.
  virtual bool SelectLanguage(CLanguage language) = 0;

  // Selects `language` and, when that succeeds, stores it as the current one and
  // looks up the help file for it again.
  bool ChangeLanguage(const CLanguage& language);

  const CLanguage& current_language() const { return current_language_; }
  // True after a change that failed: the active table may then no longer hold the
  // current language's texts (a failed selection empties it), so the current
  // language has to be selected again even when asked for by the same identifier.
  bool last_change_failed() const { return last_change_failed_; }
  int32_t dictionary_resource_id() const { return dictionary_resource_id_; }
  void set_dictionary_resource_id(int32_t id) { dictionary_resource_id_ = id; }

 private:
  CLanguage current_language_;  // invalid until the first change
  bool last_change_failed_ = false;
  int32_t dictionary_resource_id_ = 0;
};

// Translation through the compiled-in dictionary, loaded on first use.
class CDictionaryLocalization : public CUserInterfaceLocalization {
 public:
  bool SelectLanguage(CLanguage language) override;
  bool dictionary_loaded() const { return dictionary_loaded_; }

 private:
  bool dictionary_loaded_ = false;
};

inline constexpr int kDictionaryLocalizationType = 2;

// For type 2, replaces the current strategy by a new dictionary strategy.
bool CreateLocalization(int type);
// Deletes the current strategy (the application object does, when it goes).
void DestroyLocalization();
// The current strategy, or null.
CUserInterfaceLocalization* GetCurrentLocalization();

// Called after every successful language change to find the help file for the new
// language. Empty until the help system installs its resolver.
using HelpFileResolver = void (*)(CUserInterfaceLocalization& strategy);
void SetHelpFileResolver(HelpFileResolver resolver);

// Translates `window` and everything below it. 1 when nothing needed translating
// (no strategy, or the base language is current); for a property sheet the result
// of re-activating its page; else 0.
int LocalizeWindow(win::HWND window);
// Translates a menu's items and, recursively, its submenus.
void LocalizeMenu(win::HMENU menu);

// String-table entry `id` of the current resource module, translated. False (and
// `text` empty) when the entry does not exist; false with the English text when
// there is no strategy.
bool LoadLocalizedString(std::u16string& text, uint32_t id);

// A string made from a resource identifier (a value below 0x10000 in the pointer)
// is the translated string-table entry; from anything else it stays empty.
class CLocalizedString : public std::u16string {
 public:
  explicit CLocalizedString(const char16_t* identifier_or_text);
};
inline const char16_t* MakeIntResource(uint32_t id) {
  return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(id));
}

}  // namespace picodex::loc

#endif  // PICODEX_SHARED_LOCALIZATION_UI_LOCALIZATION_H_

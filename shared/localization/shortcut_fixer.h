// Rebuilds the keyboard mnemonics ("&" markers) of a dialog after its texts were
// translated: controls that should have one get one that no other control of the
// dialog uses, the others lose theirs. Western languages mark a letter of the
// text; Japanese and Korean add a letter in round brackets, Chinese in square ones.
#ifndef PICODEX_SHARED_LOCALIZATION_SHORTCUT_FIXER_H_
#define PICODEX_SHARED_LOCALIZATION_SHORTCUT_FIXER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/window.h"

namespace picodex::loc {

// Private messages: the dialog asks for the fix after it was shown, and hears
// when a fix is done.
inline constexpr win::UINT kMsgFixShortcuts = 0x523;
inline constexpr win::UINT kMsgShortcutsFixed = 0x525;

enum class ControlType {
  kOther = 0, kPushButton = 1, kGroupBox = 2, kCheckBox = 3, kRadioButton = 4, kComboBox = 5, kEdit = 6,
  kStatic = 7, kDateTimePicker = 8, kListView = 9, kListBox = 10, kComboBoxEx = 11,
};
ControlType ClassifyControl(std::string_view class_name, uint32_t style);

class CShortcutFixer {
 public:
  virtual ~CShortcutFixer() = default;

  struct Entry {
    win::HWND hwnd = nullptr;
    uint32_t flags = 0;  // kVisible, kTextChanged, kNeedsMnemonic
    ControlType type = ControlType::kOther;
    uint32_t style = 0;
    std::string class_name;
    std::u16string mnemonic;
    std::u16string initial_text;
    std::u16string working_text;
  };
  static constexpr uint32_t kVisible = 1, kTextChanged = 2, kNeedsMnemonic = 4;

  void Attach(win::HWND dialog) { dialog_ = dialog; }
  win::HWND dialog() const { return dialog_; }
  bool Run();
  bool Contains(win::HWND hwnd) const;
  const std::vector<Entry>& entries() const { return entries_; }

 protected:
  virtual std::u16string_view BracketPair() const { return {}; }
  virtual bool StripMarkers(std::u16string& text) const;
  virtual void AssignMnemonics(std::vector<Entry*>& ordered);
  // The first of A to Z whose lower-case form is unused; 0 when all are.
  char16_t NextFreeLetter();
  void WesternRule(std::vector<Entry*>& ordered);
  void BracketRule(std::vector<Entry*>& ordered);

  std::u16string used_;

 private:
  bool Collect();
  bool MarkTargets();
  win::HWND LabelOf(const Entry& control) const;
  Entry* FindEntry(win::HWND hwnd);

  win::HWND dialog_ = nullptr;
  std::vector<Entry> entries_;
};

class CShortcutFixer_Asia : public CShortcutFixer {
 protected:
  std::u16string_view BracketPair() const override { return u"()"; }
  bool StripMarkers(std::u16string& text) const override;
  void AssignMnemonics(std::vector<Entry*>& ordered) override { BracketRule(ordered); }
};

class CShortcutFixer_Chinese : public CShortcutFixer_Asia {
 protected:
  std::u16string_view BracketPair() const override { return u"[]"; }
  bool StripMarkers(std::u16string& text) const override;
};

// The fixer for the current language: Chinese for CHT and CHS, Asia for JPN and
// KOR, else Western.
CShortcutFixer* SelectShortcutFixer();
// The process-wide fixer in use (null until a dialog asks), and its reset, which
// a closing dialog does so that the next one selects by language again.
CShortcutFixer* CurrentShortcutFixer();
void ClearShortcutFixer();
// What a dialog does with kMsgFixShortcuts. `is_fixing_dialog` tells whether a
// window is a dialog that fixes its own children (an outer one does it for the
// dialogs inside it).
void HandleFixShortcutsMessage(win::HWND dialog, bool (*is_fixing_dialog)(win::HWND));

}  // namespace picodex::loc

#endif  // PICODEX_SHARED_LOCALIZATION_SHORTCUT_FIXER_H_

/*
 * Gives the controls of a dialog fresh keyboard mnemonics and writes the changed texts back.
 * HandleFixShortcutsMessage picks a fixer by language, attaches it to the dialog and calls Run,
 * which collects the windows below the dialog, marks those that need a mnemonic, strips old
 * markers and lets the language's rule hand out letters. The fixers are static objects that serve
 * one dialog after another, so Run first clears what the last run left. Letters already given are
 * kept in used_ in lower case, and both rules look there before taking one.
 */
#include "shared/localization/shortcut_fixer.h"

#include <algorithm>
#include <deque>

#include "platform/win/ui/ui.h"
#include "shared/localization/ui_localization.h"

namespace picodex::loc {
namespace {

using win::HWND;

struct ClassRow {
  std::string_view class_name;
  ControlType type;
};
// Matched without regard to case. "Button" has no row because its style bits, not its class name,
// decide the type.
constexpr ClassRow kClassTypes[] = {
    {"ComboBox", ControlType::kComboBox},       {"Edit", ControlType::kEdit},
    {"Static", ControlType::kStatic},           {"SysDateTimePick32", ControlType::kDateTimePicker},
    {"SysListView32", ControlType::kListView},  {"ListBox", ControlType::kListBox},
    {"ComboBoxEx32", ControlType::kComboBoxEx},
};

bool EqualNoCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// Changes A to Z only, one character for one, so an index found in the lowered text also fits the
// original; WesternRule relies on that.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }
bool IsAsciiAlnum(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Letters and digits as the platform classifies them, ideographs included.
struct Range {
  char16_t first, last;
};
constexpr Range kLetterRanges[] = {
    {u'0', u'9'}, {u'A', u'Z'}, {u'a', u'z'}, {0x00C0, 0x024F}, {0x0370, 0x03FF}, {0x0400, 0x052F},
    {0x0E01, 0x0E3A}, {0x0E40, 0x0E4E}, {0x0E50, 0x0E59}, {0x1100, 0x11FF}, {0x3041, 0x30FF}, {0x3400, 0x9FFF},
    {0xAC00, 0xD7AF}, {0xF900, 0xFAFF}, {0xFF10, 0xFF19}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}, {0xFF66, 0xFF9F},
};
bool IsLetterOrDigit(char16_t c) {
  return std::ranges::any_of(kLetterRanges, [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// Removes every single "&" ("&&" stays); true when one was removed.
bool StripSingleAmpersands(std::u16string& text) {
  // A "&" at the very end counts as single. "&Cut && Paste" becomes "Cut && Paste", and "&&&Go"
  // becomes "&&Go", because pairs are taken from the left.
  std::u16string out;
  bool removed = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size() && text[i + 1] == u'&') {
      out += u"&&";
      ++i;
    } else if (text[i] == u'&') {
      removed = true;
    } else {
      out.push_back(text[i]);
    }
  }
  text = std::move(out);
  return removed;
}

// Removes every four-character marker open, "&", one character, close.
bool StripBracketMarkers(std::u16string& text, char16_t open, char16_t close) {
  bool removed = false;
  for (size_t i = 0; i + 3 < text.size() + 0;) {
    if (text[i] == open && text[i + 1] == u'&' && text[i + 2] != u'&' && text[i + 3] == close) {
      // The index stays put after an erase, so a marker that moves up into this place is seen too.
      // "Open(&O)..." becomes "Open...".
      text.erase(i, 4);
      removed = true;
    } else {
      ++i;
    }
  }
  return removed;
}

CShortcutFixer*& FixerInUse() {
  static CShortcutFixer* fixer = nullptr;
  return fixer;
}

// Looks through the whole parent chain before touching the fixer in use, so a refusal leaves that
// fixer and its dialog as they were.
bool AttachFixer(HWND dialog, bool (*is_fixing_dialog)(HWND)) {
  for (HWND w = win::GetParent(dialog); w; w = win::GetParent(w)) {
    if (is_fixing_dialog && is_fixing_dialog(w)) return false;  // the outer dialog fixes its children
  }
  CShortcutFixer* fixer = SelectShortcutFixer();
  FixerInUse() = fixer;
  fixer->Attach(dialog);
  return true;
}

}  // namespace

ControlType ClassifyControl(std::string_view class_name, uint32_t style) {
  if (EqualNoCase(class_name, "Button")) {
    // The order matters: a style of 7 would also pass the check-box test, so group boxes are taken
    // out first. A style of 9 gives 1 under the first mask and 9 under the second, so it is a
    // radio button.
    if ((style & 7) == 7) return ControlType::kGroupBox;
    if ((style & 9) == 9) return ControlType::kRadioButton;
    if ((style & 3) == 3 || (style & 2)) return ControlType::kCheckBox;
    return ControlType::kPushButton;
  }
  for (const ClassRow& row : kClassTypes) {
    if (EqualNoCase(class_name, row.class_name)) return row.type;
  }
  return ControlType::kOther;
}

bool CShortcutFixer::StripMarkers(std::u16string& text) const { return StripSingleAmpersands(text); }

bool CShortcutFixer_Asia::StripMarkers(std::u16string& text) const {
  // Brackets go before the ampersands: once "(&O)" had become "(O)", the marker could no longer be
  // recognised. The ampersand call stands left of the "||" so that it runs whatever the bracket
  // pass found.
  const bool round = StripBracketMarkers(text, u'(', u')');
  return StripSingleAmpersands(text) || round;
}

bool CShortcutFixer_Chinese::StripMarkers(std::u16string& text) const {
  const bool round = StripBracketMarkers(text, u'(', u')');
  const bool square = StripBracketMarkers(text, u'[', u']');
  return StripSingleAmpersands(text) || round || square;
}

// The pointer goes into entries_ and holds only until that vector grows or is cleared. A null
// window gives null, since Collect stores no null handles.
CShortcutFixer::Entry* CShortcutFixer::FindEntry(HWND hwnd) {
  auto it = std::ranges::find(entries_, hwnd, &Entry::hwnd);
  return it == entries_.end() ? nullptr : &*it;
}

bool CShortcutFixer::Contains(HWND hwnd) const {
  return hwnd && (hwnd == dialog_ || std::ranges::find(entries_, hwnd, &Entry::hwnd) != entries_.end());
}

bool CShortcutFixer::Collect() {
  // Breadth first: a window's children in order, their children after the level.
  std::deque<HWND> parents{dialog_};
  while (!parents.empty()) {
    HWND parent = parents.front();
    parents.pop_front();
    // Each parent's children are appended in one go, so siblings lie next to each other in
    // entries_. Run depends on this when it sorts sibling by sibling.
    for (HWND c = win::GetWindow(parent, win::GW_CHILD); c; c = win::GetWindow(c, win::GW_HWNDNEXT)) {
      entries_.push_back({c});
      if (win::GetWindow(c, win::GW_CHILD)) parents.push_back(c);
    }
  }
  for (Entry& e : entries_) {
    if (!win::IsWindow(e.hwnd)) continue;
    e.style = static_cast<uint32_t>(win::GetWindowLong(e.hwnd, win::GWL_STYLE));
    e.class_name = win::GetClassName(e.hwnd);
    e.type = ClassifyControl(e.class_name, e.style);
    e.initial_text = win::GetWindowText(e.hwnd).substr(0, 1023);
    e.working_text = e.initial_text;
  }
  return !entries_.empty();
}

HWND CShortcutFixer::LabelOf(const Entry& control) const {
  // Walks back over siblings of the control's own type to the first of another type. In the order
  // Static, Edit, Edit, both edits therefore arrive at the same static.
  HWND sibling = win::GetWindow(control.hwnd, win::GW_HWNDPREV);
  while (sibling) {
    auto it = std::ranges::find(entries_, sibling, &Entry::hwnd);
    if (it == entries_.end()) return nullptr;
    if (it->type != control.type) return sibling;
    sibling = win::GetWindow(sibling, win::GW_HWNDPREV);
  }
  return nullptr;
}

bool CShortcutFixer::MarkTargets() {
  int count = 0;
  for (Entry& e : entries_) {
    const bool visible = (e.flags & kVisible) != 0;
    switch (e.type) {
      case ControlType::kPushButton:
      case ControlType::kCheckBox:
      case ControlType::kRadioButton:
        // The "continue" statements in this switch go on to the next entry and so skip the
        // stripping below; "break" leads to it.
        if (visible) {
          e.flags |= kNeedsMnemonic;
          ++count;
          continue;
        }
        break;
      case ControlType::kComboBox:
      case ControlType::kEdit:
      case ControlType::kDateTimePicker:
      case ControlType::kListView:
      case ControlType::kListBox:
      case ControlType::kComboBoxEx:
        if (visible) {
          // The label stands before its control, so the loop has normally passed it already and
          // may have stripped it. That does no harm, because Run strips marked texts that still
          // hold a "&" before letters are assigned.
          Entry* label = FindEntry(LabelOf(e));
          if (label && (label->type == ControlType::kStatic || label->type == ControlType::kCheckBox)) {
            label->flags |= kNeedsMnemonic;
            ++count;
          }
          continue;
        }
        break;
      default:
        break;
    }
    if (!(e.flags & kNeedsMnemonic) && StripMarkers(e.working_text)) {
      e.mnemonic.clear();
      e.flags |= kTextChanged;
    }
  }
  // A label shared by two controls is counted twice, but only zero or not matters. On false, Run
  // writes no texts, so stripped working texts are not shown.
  return count > 0;
}

bool CShortcutFixer::Run() {
  if (!win::IsWindow(dialog_)) return false;
  entries_.clear();
  used_.clear();
  bool ok = Collect();
  if (ok) {
    for (Entry& e : entries_) {
      if (win::IsWindowVisible(e.hwnd)) e.flags |= kVisible;
    }
    ok = std::ranges::any_of(entries_, [](const Entry& e) { return (e.flags & kVisible) != 0; }) && MarkTargets();
  }
  if (ok) {
    // These pointers stay good because entries_ does not change size again in this run.
    std::vector<Entry*> targets;
    for (Entry& e : entries_) {
      if (!(e.flags & kNeedsMnemonic)) continue;
      if (e.working_text.find(u'&') != std::u16string::npos && StripMarkers(e.working_text)) {
        e.mnemonic.clear();
        e.flags |= kTextChanged;
      }
      targets.push_back(&e);
    }
    // Within each run of siblings the shortest texts choose first.
    for (size_t begin = 0; begin < targets.size();) {
      size_t end = begin + 1;
      const HWND parent = win::GetParent(targets[begin]->hwnd);
      while (end < targets.size() && win::GetParent(targets[end]->hwnd) == parent) ++end;
      // Short texts have the fewest letters to offer, so they pick before longer ones can use
      // those up. The sort is stable, which keeps equal lengths in window order.
      std::stable_sort(targets.begin() + static_cast<ptrdiff_t>(begin), targets.begin() + static_cast<ptrdiff_t>(end),
                       [](const Entry* a, const Entry* b) { return a->working_text.size() < b->working_text.size(); });
      begin = end;
    }
    AssignMnemonics(targets);
    for (Entry& e : entries_) {
      // The comparison with the initial text decides, not kTextChanged: a text that ended up as it
      // began is not set again.
      if (e.working_text != e.initial_text && win::IsWindow(e.hwnd)) win::SetWindowText(e.hwnd, e.working_text);
    }
  }
  // Posted even when nothing was fixed, so the dialog hears the end of each run that got past the
  // window check. Posting lets Run return before the message is handled.
  win::PostMessage(dialog_, kMsgShortcutsFixed, 0, 0);
  return ok;
}

void CShortcutFixer::AssignMnemonics(std::vector<Entry*>& ordered) { WesternRule(ordered); }

void CShortcutFixer::WesternRule(std::vector<Entry*>& ordered) {
  for (Entry* e : ordered) {
    std::u16string lower = e->working_text;
    std::ranges::transform(lower, lower.begin(), Lower);
    size_t chosen = std::u16string::npos;
    // With "s" used, "Save As" first settles on the "a" at index 1. The search below finds " a" at
    // index 4 and moves the choice to 5, which gives "Save &As" and adds "a" to used_. A text with
    // no free ASCII letter or digit stays without a mnemonic.
    for (size_t i = 0; i < lower.size(); ++i) {
      if (IsAsciiAlnum(lower[i]) && used_.find(lower[i]) == std::u16string::npos) {
        chosen = i;
        break;
      }
    }
    if (chosen == std::u16string::npos) continue;
    const char16_t c = lower[chosen];
    // The same letter at the start of a later word reads better.
    for (char16_t before : {u' ', u'/'}) {
      const size_t at = lower.find(std::u16string{before, c}, chosen + 1);
      if (at != std::u16string::npos) {
        chosen = at + 1;
        break;
      }
    }
    e->working_text.insert(chosen, 1, u'&');
    e->mnemonic = std::u16string(1, e->working_text[chosen + 1]);
    used_.push_back(c);
    e->flags |= kTextChanged;
  }
}

// Reserves the letter as it finds it: with "a" and "b" used, it records "c" and returns "C". Call
// it only when the letter will be placed.
char16_t CShortcutFixer::NextFreeLetter() {
  for (char16_t c = u'a'; c <= u'z'; ++c) {
    if (used_.find(c) == std::u16string::npos) {
      used_.push_back(c);
      return static_cast<char16_t>(c - u'a' + u'A');
    }
  }
  return 0;
}

void CShortcutFixer::BracketRule(std::vector<Entry*>& ordered) {
  const std::u16string_view pair = BracketPair();
  if (pair.size() != 2) return;
  const char16_t open = pair[0], close = pair[1];
  for (Entry* e : ordered) {
    const std::u16string& initial = e->initial_text;
    bool kept = false;
    // Tries to keep a marker the translation already has, in this language's own brackets; k is
    // the index of the "&". If an earlier control took the letter, the search stops and the text
    // gets a new one.
    for (size_t k = 1; k + 2 < initial.size() && !kept; ++k) {
      if (initial[k - 1] == open && initial[k] == u'&' && initial[k + 1] != u'&' && initial[k + 2] == close) {
        const char16_t lower = Lower(initial[k + 1]);
        if (used_.find(lower) != std::u16string::npos) break;
        e->working_text = initial;
        e->mnemonic = std::u16string(1, initial[k + 1]);
        used_.push_back(lower);
        e->flags |= kTextChanged;
        kept = true;
      }
    }
    if (kept) continue;
    // Steps back over closing punctuation so that the marker follows the words: "Name:" has its
    // point at 4 and becomes "Name(&A):" in round brackets. The point is found before a letter is
    // requested, so a text with no place for a marker uses up none.
    size_t point = e->working_text.size();
    while (point > 0 && !IsLetterOrDigit(e->working_text[point - 1]) && e->working_text[point - 1] != u')') --point;
    if (point == 0) continue;
    const char16_t letter = NextFreeLetter();
    if (!letter) continue;
    e->working_text.insert(point, std::u16string{open, u'&', letter, close});
    e->mnemonic = std::u16string(1, letter);
    e->flags |= kTextChanged;
  }
}

CShortcutFixer* SelectShortcutFixer() {
  // One object per rule lives as long as the process, so the returned pointer need not be freed.
  // Without a strategy the western one is chosen.
  static CShortcutFixer western;
  static CShortcutFixer_Asia asia;
  static CShortcutFixer_Chinese chinese;
  const CUserInterfaceLocalization* strategy = GetCurrentLocalization();
  std::string code = strategy ? strategy->current_language().Code() : std::string();
  std::ranges::transform(code, code.begin(), [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  if (code == "CHT" || code == "CHS") return &chinese;
  if (code == "JPN" || code == "KOR") return &asia;
  return &western;
}

CShortcutFixer* CurrentShortcutFixer() { return FixerInUse(); }
void ClearShortcutFixer() { FixerInUse() = nullptr; }

void HandleFixShortcutsMessage(HWND dialog, bool (*is_fixing_dialog)(HWND)) {
  if (!FixerInUse() && !AttachFixer(dialog, is_fixing_dialog)) return;
  if (!FixerInUse()) return;
  FixerInUse()->Run();
  // Asked after Run, because Run refreshes the list of windows that Contains searches. A dialog
  // found there, or the attached dialog itself, has just been handled; another one gets the fixer
  // attached to it and a run of its own.
  if (FixerInUse()->Contains(dialog)) return;
  if (AttachFixer(dialog, is_fixing_dialog)) FixerInUse()->Run();
}

}  // namespace picodex::loc

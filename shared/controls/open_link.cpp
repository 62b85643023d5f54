/*
 * Hands link targets to the desktop's opener, turns link identifiers into web addresses and words
 * the opener's failures. The three public functions share no mutable state: a caller may resolve
 * an identifier first, pass the address to OpenLink, and give a result of 32 or less to
 * LinkFailureReason. Both lookups are binary searches over constant tables, so the tables must
 * stay sorted by their key.
 */
#include "shared/controls/open_link.h"

#include <algorithm>
#include <string>

#include "platform/win/shell.h"
#include "platform/win/unicode.h"
#include "shared/localization/dictionary.h"

namespace picodex::controls {
namespace {

// Our own stand-in for the installation's web-link resolver: identifier to page.
struct WebLink {
  int32_t id;
  std::u16string_view address;
};
constexpr WebLink kWebLinks[] = {
    {kLinkHelpFileSupport, u"https://www.vesk.example/support/help-files"},
    {kLinkManualsDownload, u"https://www.vesk.example/manuals"},
};
// Stops the build if a new or renumbered identifier breaks the ascending order that lower_bound in
// ResolveWebLink relies on.
static_assert(std::ranges::is_sorted(kWebLinks, {}, &WebLink::id));

struct FailureReason {
  intptr_t code;
  std::u16string_view text;
};
constexpr FailureReason kFailureReasons[] = {
    {0, u"The operating system is out\nof memory or resources."},
    {2, u"The specified file was not found."},
    {3, u"The specified path was not found."},
    {5, u"The operating system denied\naccess to the specified file."},
    {8, u"There was not enough memory to complete the operation."},
    {11, u"The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
    {26, u"A sharing violation occurred. "},
    {27, u"The filename association is\nincomplete or invalid."},
    {28, u"The DDE transaction could not\nbe completed because the request timed out."},
    {29, u"The DDE transaction failed."},
    {30, u"The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
    {31, u"There is no application associated\nwith the given filename extension."},
    {32, u"The specified dynamic-link library was not found."},
};
static_assert(std::ranges::is_sorted(kFailureReasons, {}, &FailureReason::code));

// Changes only A to Z, whatever the locale; other bytes, including those of multi-byte characters,
// pass through untouched.
std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; });
  return lower;
}

}  // namespace

// Without the shell the target goes out unchanged under the "explore" verb; with it, "a@b" becomes
// "mailto:a@b".
intptr_t OpenLink(std::u16string_view target, int show_mode, bool through_shell) {
  std::u16string what(target);
  if (through_shell && what.find(u'@') != std::u16string::npos && !what.starts_with(u"mailto:")) {
    what.insert(0, u"mailto:");
  }
  // The desktop's opener picks the browser for an address itself; there is no
  // command line to build (and so none a target could break out of).
  return win::ShellExecute(nullptr, through_shell ? u"open" : u"explore", what, show_mode);
}

std::u16string ResolveWebLink(int32_t link_id, std::string_view language_code) {
  const auto* row = std::ranges::lower_bound(kWebLinks, link_id, {}, &WebLink::id);
  // lower_bound gives the first row not below the identifier, so a match must still be checked:
  // 100 lands on the row of 616 and yields an empty address.
  if (row == std::end(kWebLinks) || row->id != link_id) return {};
  std::u16string address(row->address);
  if (!language_code.empty()) address += u"?lang=" + win::Utf8ToUtf16(LowerAscii(language_code));
  return address;
}

// The result starts as the English text, so that is what remains when the dictionary writes
// nothing over it.
std::u16string Translated(std::u16string_view english) {
  std::u16string text(english);
  loc::Translate(english, text);
  return text;
}

std::u16string LinkFailureReason(intptr_t result) {
  const auto* row = std::ranges::lower_bound(kFailureReasons, result, {}, &FailureReason::code);
  // Codes between rows fall through to the general text: 7 finds the row of 8, does not match, and
  // gives "Unknown Error (7) occurred." in English.
  if (row != std::end(kFailureReasons) && row->code == result) return Translated(row->text);
  // The number goes into the translated pattern, not into the dictionary key.
  std::u16string text = Translated(u"Unknown Error (%ld) occurred.");
  const size_t placeholder = text.find(u"%ld");
  // A translation may lack the placeholder; it is then returned without the number.
  if (placeholder != std::u16string::npos) {
    text.replace(placeholder, 3, win::Utf8ToUtf16(std::to_string(static_cast<long>(result))));
  }
  return text;
}

}  // namespace picodex::controls

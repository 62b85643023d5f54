// Opening a link target, and the addresses behind the link identifiers that rich
// texts name with "<a weblinkid=N>".
#ifndef PICODEX_SHARED_CONTROLS_OPEN_LINK_H_
#define PICODEX_SHARED_CONTROLS_OPEN_LINK_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace picodex::controls {

// Opens `target` with the desktop's opener and returns the platform's result
// (above 32: success). Through the shell, a target with an "@" that does not begin
// with "mailto:" is taken for a mail address. The target is handed over as one
// argument, never as part of a command line.
intptr_t OpenLink(std::u16string_view target, int show_mode, bool through_shell);

// The web address of link `link_id` for the language with the three-letter code
// `language_code` (may be empty); empty for an unknown identifier.
std::u16string ResolveWebLink(int32_t link_id, std::string_view language_code);

// The links the help notices use.
inline constexpr int32_t kLinkHelpFileSupport = 25;
inline constexpr int32_t kLinkManualsDownload = 616;

// Why opening a link failed, in words of the current language, for a result of 32
// or less.
std::u16string LinkFailureReason(intptr_t result);

}  // namespace picodex::controls

#endif  // PICODEX_SHARED_CONTROLS_OPEN_LINK_H_

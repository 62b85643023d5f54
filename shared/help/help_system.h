// Help for the plug-in: the help file of the current language, found beside the
// host program whenever the language changes, and the application's help
// operation that opens it, with notices when only English help exists or none.
#ifndef PICODEX_SHARED_HELP_HELP_SYSTEM_H_
#define PICODEX_SHARED_HELP_HELP_SYSTEM_H_

#include <cstdint>
#include <string>

#include "shared/localization/keltowin_app.h"
#include "shared/localization/language.h"
#include "shared/localization/ui_localization.h"

namespace picodex::help {

// String-table entries of the help notices.
inline constexpr uint32_t kMsgCannotOpenHelp = 20500;
inline constexpr uint32_t kMsgEnglishHelpOnly = 20505;
inline constexpr uint32_t kMsgNoHelpFiles = 20527;
// Where the notices remember "never show again".
inline constexpr std::u16string_view kNoticeValueName = u"EnglishHelpFile";

// Searches `folder` for the help file of `language`, for help files named
// `prefix` + language code + ".chm" (or ".hlp"): the language's own compiled help,
// that of its primary language, its classic help, the file `fallback_name`, the
// English files, then any compiled and any classic help file of the prefix. Names
// are matched without regard to case. A candidate counts only when the help
// operation can show it: never the running program or another program, and the
// fallback name (which has no help extension) only with help content. True with
// the first that counts in `out`; false with the last path tried.
bool FindHelpFile(std::u16string& out, std::u16string folder, const std::u16string& prefix,
                  const loc::CLanguage& language, const std::u16string& fallback_name);

// The folder help files lie in: the host program's.
std::u16string HelpFolder();

// After a language change: the help file of the strategy's language becomes the
// application's when one is found; otherwise the previous one stays. The search
// runs when the application's help file is next read (ResolveHelpFileInFolder
// searches at once).
void ResolveHelpFile(loc::CUserInterfaceLocalization& strategy);
void ResolveHelpFileInFolder(loc::CUserInterfaceLocalization& strategy, const std::u16string& folder);

// The application's help operation: opens the help file, telling the user when
// it is English in another language's interface, when there is none at all, and
// when it cannot be opened.
void ShowHelp(loc::CKeltoWinApp& app, uintptr_t data, win::UINT command);

// Connects the two above to the application object (done when the library loads;
// callable again, it changes nothing).
void InstallHelpSystem();

}  // namespace picodex::help

#endif  // PICODEX_SHARED_HELP_HELP_SYSTEM_H_

// The host's user-interface language, from the command line or the environment.
#ifndef PICODEX_HOST_LANGUAGE_H_
#define PICODEX_HOST_LANGUAGE_H_

#include <string_view>

#include "picodex/types.h"

namespace picodex::host {

// A LANGID ("0x0407"), a three-letter code ("DEU") or a locale name ("de_DE", "de");
// 0 when not understood.
LANGID ParseLanguageArgument(std::string_view text);
// A locale name ("de_DE.UTF-8", "de-DE", "de"); 0 when not understood.
LANGID ParseLocale(std::string_view text);
// The user's language: from LC_ALL, LC_MESSAGES, LANG (the first set), on Windows
// the user's display language; US English when nothing says more.
LANGID LanguageFromEnvironment();

}  // namespace picodex::host

#endif  // PICODEX_HOST_LANGUAGE_H_

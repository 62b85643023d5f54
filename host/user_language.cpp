// The user's language: POSIX form, from the locale variables.
#include <cstdlib>

#include "host/language.h"

namespace picodex::host {

LANGID LanguageFromEnvironment() {
  constexpr LANGID kUsEnglish = 0x0409;
  // The first variable that is set decides, as for the C library's messages.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    const LANGID id = ParseLocale(value);
    return id ? id : kUsEnglish;  // "C", "POSIX" and unknown locales
  }
  return kUsEnglish;
}

}  // namespace picodex::host

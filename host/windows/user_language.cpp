// The user's language: Windows form, the display language the user chose.
#include "host/language.h"
#include "host/windows/win32_text.h"

namespace picodex::host {

LANGID LanguageFromEnvironment() {
  const ::LANGID id = GetUserDefaultUILanguage();
  return id != 0 ? static_cast<LANGID>(id) : static_cast<LANGID>(0x0409);
}

}  // namespace picodex::host

#include "host/language.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace picodex::host {
namespace {

struct LanguageName {
  const char* code;    // three-letter code
  const char* locale;  // language[_TERRITORY]
  LANGID id;
};

// Most specific locale first, so "pt_BR" finds Brazilian before the plain "pt".
constexpr LanguageName kLanguages[] = {
    {"ENU", "en_US", 0x0409}, {"ENG", "en_GB", 0x0809}, {"DEU", "de_DE", 0x0407},
    {"DEA", "de_AT", 0x0C07}, {"FRA", "fr_FR", 0x040C}, {"ITA", "it_IT", 0x0410},
    {"ESP", "es_ES", 0x040A}, {"ESL", "es", 0x0C0A},      {"PTB", "pt_BR", 0x0416},
    {"PTG", "pt_PT", 0x0816}, {"NLD", "nl_NL", 0x0413}, {"DAN", "da_DK", 0x0406},
    {"SVE", "sv_SE", 0x041D}, {"NOR", "nb_NO", 0x0414}, {"NOR", "no", 0x0414},
    {"FIN", "fi_FI", 0x040B}, {"CSY", "cs_CZ", 0x0405}, {"PLK", "pl_PL", 0x0415},
    {"HUN", "hu_HU", 0x040E}, {"RUS", "ru_RU", 0x0419}, {"ELL", "el_GR", 0x0408},
    {"TRK", "tr_TR", 0x041F}, {"THA", "th_TH", 0x041E}, {"JPN", "ja_JP", 0x0411},
    {"KOR", "ko_KR", 0x0412}, {"CHS", "zh_CN", 0x0804}, {"CHT", "zh_TW", 0x0404},
    {"UKR", "uk_UA", 0x0422}, {"ENU", "en", 0x0409},      {"DEU", "de", 0x0407},
    {"FRA", "fr", 0x040C},    {"ITA", "it", 0x0410},      {"PTB", "pt", 0x0416},
    {"ZHS", "zh", 0x0804},
};

std::string Upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

}  // namespace

LANGID ParseLanguageArgument(std::string_view text) {
  if (text.empty()) return 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    char* end = nullptr;
    const std::string s(text);
    const unsigned long v = std::strtoul(s.c_str() + 2, &end, 16);
    return (end && *end == '\0' && v > 0 && v <= 0xFFFF) ? static_cast<LANGID>(v) : 0;
  }
  const std::string upper = Upper(text);
  for (const LanguageName& l : kLanguages) {
    if (upper == l.code) return l.id;
  }
  // A locale: drop the encoding and modifier ("de_DE.UTF-8@euro").
  std::string locale(text.substr(0, text.find_first_of(".@")));
  std::replace(locale.begin(), locale.end(), '-', '_');
  for (int pass = 0; pass < 2; ++pass) {
    for (const LanguageName& l : kLanguages) {
      if (Upper(locale) == Upper(l.locale)) return l.id;
    }
    locale = locale.substr(0, locale.find('_'));  // then the language alone
  }
  return 0;
}

LANGID LanguageFromEnvironment() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    const std::string_view v(value);
    if (v == "C" || v == "POSIX" || v.rfind("C.", 0) == 0) return 0x0409;
    const LANGID id = ParseLanguageArgument(v);
    return id ? id : 0x0409;
  }
  return 0x0409;
}

}  // namespace picodex::host

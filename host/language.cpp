/*
 * Maps language text to a LANGID through two sorted tables, with 0 standing for no match at every
 * step. ParseLanguageArgument reads text that starts with a digit as a number, otherwise tries the
 * three-letter codes and then ParseLocale, which looks for language and territory before language
 * alone. The lookups are binary searches over upper-case names, so input is upper-cased first and
 * the order of both tables is checked at compile time.
 */
#include "host/language.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace picodex::host {
namespace {

struct NamedLanguage {
  std::string_view name;  // upper case
  LANGID id;
};

constexpr bool SortedByName(const auto& table) {
  return std::ranges::is_sorted(table, {}, &NamedLanguage::name);
}

// The three-letter codes a host and the plug-in share, each with the identifier of
// the first language that carries it.
constexpr NamedLanguage kCodes[] = {
    {"ARA", 0x0401}, {"CHS", 0x0804}, {"CHT", 0x0404}, {"CSY", 0x0405}, {"DAN", 0x0406},
    {"DEU", 0x0407}, {"ELL", 0x0408}, {"ENA", 0x0C09}, {"ENG", 0x0809}, {"ENU", 0x0409},
    {"ESL", 0x340A}, {"ESP", 0x040A}, {"FIN", 0x040B}, {"FRA", 0x040C}, {"FRC", 0x0C0C},
    {"HEB", 0x040D}, {"HRV", 0x041A}, {"HUN", 0x040E}, {"IND", 0x0421}, {"ITA", 0x0410},
    {"JPN", 0x0411}, {"KOR", 0x0412}, {"MSL", 0x043E}, {"NLD", 0x0413}, {"NOR", 0x0414},
    {"PLK", 0x0415}, {"PTB", 0x0416}, {"PTG", 0x0816}, {"RUS", 0x0419}, {"SKY", 0x041B},
    {"SLV", 0x0424}, {"SVE", 0x041D}, {"THA", 0x041E}, {"TRK", 0x041F}, {"UKR", 0x0422},
};
// Find does a binary search, so a row out of order could make valid names go unfound; this turns
// such a slip into a build error.
static_assert(SortedByName(kCodes));

// Locale names: language alone (its usual identifier), or language and territory.
constexpr NamedLanguage kLocales[] = {
    {"AR", 0x0401},    {"AR_AE", 0x3801}, {"AR_BH", 0x3C01}, {"AR_DZ", 0x1401}, {"AR_EG", 0x0C01},
    {"AR_IQ", 0x0801}, {"AR_JO", 0x2C01}, {"AR_KW", 0x3401}, {"AR_LB", 0x3001}, {"AR_LY", 0x1001},
    {"AR_MA", 0x1801}, {"AR_OM", 0x2001}, {"AR_QA", 0x4001}, {"AR_SA", 0x0401}, {"AR_SY", 0x2801},
    {"AR_TN", 0x1C01}, {"AR_YE", 0x2401}, {"CS", 0x0405},    {"DA", 0x0406},    {"DE", 0x0407},
    {"DE_AT", 0x0C07}, {"DE_CH", 0x0807}, {"DE_LI", 0x1407}, {"DE_LU", 0x1007}, {"EL", 0x0408},
    {"EN", 0x0409},    {"EN_AU", 0x0C09}, {"EN_CA", 0x1009}, {"EN_GB", 0x0809}, {"EN_IE", 0x1809},
    {"EN_NZ", 0x1409}, {"EN_US", 0x0409}, {"EN_ZA", 0x1C09}, {"ES", 0x0C0A},    {"ES_AR", 0x2C0A},
    {"ES_BO", 0x400A}, {"ES_CL", 0x340A}, {"ES_CO", 0x240A}, {"ES_CR", 0x140A}, {"ES_DO", 0x1C0A},
    {"ES_EC", 0x300A}, {"ES_ES", 0x0C0A}, {"ES_GT", 0x100A}, {"ES_HN", 0x480A}, {"ES_MX", 0x080A},
    {"ES_NI", 0x4C0A}, {"ES_PA", 0x180A}, {"ES_PE", 0x280A}, {"ES_PR", 0x500A}, {"ES_PY", 0x3C0A},
    {"ES_SV", 0x440A}, {"ES_US", 0x540A}, {"ES_UY", 0x380A}, {"ES_VE", 0x200A}, {"FI", 0x040B},
    {"FR", 0x040C},    {"FR_BE", 0x080C}, {"FR_CA", 0x0C0C}, {"FR_CH", 0x100C}, {"FR_FR", 0x040C},
    {"FR_LU", 0x140C}, {"HE", 0x040D},    {"HR", 0x041A},    {"HU", 0x040E},    {"ID", 0x0421},
    {"IT", 0x0410},    {"IT_CH", 0x0810}, {"JA", 0x0411},    {"KO", 0x0412},    {"MS", 0x043E},
    {"NB", 0x0414},    {"NL", 0x0413},    {"NL_BE", 0x0813}, {"NN", 0x0814},    {"NO", 0x0414},
    {"PL", 0x0415},    {"PT", 0x0416},    {"PT_BR", 0x0416}, {"PT_PT", 0x0816}, {"RU", 0x0419},
    {"SK", 0x041B},    {"SL", 0x0424},    {"SV", 0x041D},    {"SV_FI", 0x081D}, {"TH", 0x041E},
    {"TR", 0x041F},    {"UK", 0x0422},    {"ZH", 0x0804},    {"ZH_CN", 0x0804}, {"ZH_HK", 0x0C04},
    {"ZH_MO", 0x1404}, {"ZH_SG", 0x1004}, {"ZH_TW", 0x0404},
};
// A bare language sorts before its territories (AR, then AR_AE) because a prefix compares as
// smaller.
static_assert(SortedByName(kLocales));


// lower_bound returns the first name not less than the one sought, which may be a different one:
// "DEX" lands on ELL. The equality test turns that into 0.
LANGID Find(const auto& table, std::string_view name) {
  auto it = std::ranges::lower_bound(table, name, {}, &NamedLanguage::name);
  return it != std::end(table) && it->name == name ? it->id : 0;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// "0x0407" or "1031".
LANGID ParseNumber(std::string_view text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits(hex ? text.substr(2) : text);
  // strtoul by itself would accept leading blanks, a sign and trailing text, so every character is
  // checked first. A lone "0x" is too short to count as hex and fails here on the x.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [&](unsigned char c) {
        return hex ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
      })) {
    return 0;
  }
  const unsigned long value = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
  // A LANGID has 16 bits: "1031" gives 0x0407, while "65536" gives 0 instead of being cut down.
  // Numbers too big for unsigned long come back as its maximum and are refused as well.
  return value <= 0xFFFF ? static_cast<LANGID>(value) : 0;
}

// "de_DE.UTF-8@euro", "de-AT", "de": language and territory, then language alone.
}  // namespace

// "de-AT.UTF-8" is cut to "de-AT", becomes DE_AT and gives 0x0C07. An unlisted territory such as
// "de_XX" falls back to DE, 0x0407.
LANGID ParseLocale(std::string_view text) {
  std::string locale = Upper(text.substr(0, text.find_first_of(".@")));
  std::replace(locale.begin(), locale.end(), '-', '_');
  if (const LANGID id = Find(kLocales, locale)) return id;
  return Find(kLocales, std::string_view(locale).substr(0, locale.find('_')));
}

LANGID ParseLanguageArgument(std::string_view text) {
  if (text.empty()) return 0;
  // A leading digit settles the form: "1031x" gives 0 and is not tried as a code or locale.
  if (std::isdigit(static_cast<unsigned char>(text[0]))) return ParseNumber(text);
  // Codes and locale names can differ for one language: "esp" gives 0x040A here, while "es" is no
  // code and gets 0x0C0A from ParseLocale.
  if (const LANGID id = Find(kCodes, Upper(text))) return id;
  return ParseLocale(text);
}

}  // namespace picodex::host

// A user-interface language: a row of the fixed language table (Windows language
// identifier and three-letter code), or no language at all.
#ifndef PICODEX_SHARED_LOCALIZATION_LANGUAGE_H_
#define PICODEX_SHARED_LOCALIZATION_LANGUAGE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "picodex/types.h"

namespace picodex::loc {

class CLanguage {
 public:
  CLanguage() = default;  // invalid
  // The first row with exactly this identifier, else the first row of its primary
  // language (the low 10 bits), else invalid.
  static CLanguage FromLangId(LANGID lang_id);
  // The first row whose code equals the first four characters of `code` at most,
  // upper-cased; a longer text therefore never matches.
  static CLanguage FromCode(std::string_view code);
  static CLanguage FromRow(int32_t row);

  bool IsValid() const { return row_ >= 0; }
  int32_t row() const { return row_; }
  std::string Code() const;          // empty when invalid
  std::string_view CodeView() const;  // the same without a copy
  LANGID LangId() const;             // 0 when invalid
  uint32_t AnsiCodePage() const;     // 0 when invalid or unknown
  CLanguage PrimaryLanguageFallback() const;
  bool IsBaseLanguage() const;       // ENU or ENG

  // Same row: the two ENU rows are different languages.
  friend bool operator==(const CLanguage& a, const CLanguage& b) { return a.row_ == b.row_; }
  // Map order: codes compared without regard to case, so rows sharing a code are
  // one key.
  friend bool operator<(const CLanguage& a, const CLanguage& b);

 private:
  explicit CLanguage(int32_t row) : row_(row) {}
  int32_t row_ = -1;
};

// The language the library's texts are written in ("ENG").
const CLanguage& BaseLanguage();

// Number of rows of the language table.
int32_t LanguageTableSize();

}  // namespace picodex::loc

#endif  // PICODEX_SHARED_LOCALIZATION_LANGUAGE_H_

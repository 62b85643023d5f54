#include "platform/win/ui/line_break.h"

#include <unicode/ubrk.h>

#include <memory>

namespace picodex::win {
namespace {

struct BreakIteratorCloser {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// One iterator per thread: opening one loads the rules, setting a text is cheap.
UBreakIterator* LineIterator() {
  thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
    return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(U_SUCCESS(status) ? it : nullptr);
  }();
  return iterator.get();
}

bool IsHangul(char16_t c) {
  return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}

// Without the library: after spaces only.
std::vector<bool> BreaksAfterSpaces(std::u16string_view text) {
  std::vector<bool> breaks(text.size() + 1, false);
  breaks.front() = breaks.back() = true;
  for (size_t i = 1; i < text.size(); ++i) breaks[i] = text[i - 1] == u' ' && text[i] != u' ';
  return breaks;
}

}  // namespace

std::vector<bool> LineBreakOpportunities(std::u16string_view text) {
  UBreakIterator* it = LineIterator();
  if (!it || text.size() > static_cast<size_t>(INT32_MAX)) return BreaksAfterSpaces(text);
  UErrorCode status = U_ZERO_ERROR;
  ubrk_setText(it, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return BreaksAfterSpaces(text);
  std::vector<bool> breaks(text.size() + 1, false);
  for (int32_t at = ubrk_first(it); at != UBRK_DONE; at = ubrk_next(it)) breaks[static_cast<size_t>(at)] = true;
  breaks.front() = breaks.back() = true;
  // Korean interface text breaks between words, not between the syllables the
  // default rules allow.
  for (size_t i = 1; i < text.size(); ++i) {
    if (IsHangul(text[i - 1]) && IsHangul(text[i])) breaks[i] = false;
  }
  return breaks;
}

}  // namespace picodex::win

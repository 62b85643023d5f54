// Where lines may break, by the platform's own rules (Uniscribe): the script of
// each run decides, so Thai breaks between dictionary words and no line starts
// with closing punctuation.
#include "platform/win/ui/line_break.h"

#include <string>

#include "platform/win/windows/win32.h"

#include <usp10.h>

namespace picodex::win {

std::vector<bool> LineBreakOpportunities(std::u16string_view text) {
  std::vector<bool> breaks(text.size() + 1, false);
  breaks.front() = breaks.back() = true;
  if (text.size() < 2 || text.size() > 0x3FFFFFFF) return breaks;
  const std::u16string copy(text);
  const int length = static_cast<int>(copy.size());
  std::vector<SCRIPT_ITEM> items(static_cast<size_t>(length) + 1);
  int count = 0;
  if (FAILED(::ScriptItemize(w32::W(copy), length, length + 1, nullptr, nullptr, items.data(), &count))) {
    for (size_t i = 1; i < text.size(); ++i) breaks[i] = text[i - 1] == u' ' && text[i] != u' ';
    return breaks;
  }
  for (int n = 0; n < count; ++n) {
    const int start = items[static_cast<size_t>(n)].iCharPos;
    const int end = items[static_cast<size_t>(n) + 1].iCharPos;
    std::vector<SCRIPT_LOGATTR> attrs(static_cast<size_t>(end - start));
    if (attrs.empty() ||
        FAILED(::ScriptBreak(w32::W(copy) + start, end - start, &items[static_cast<size_t>(n)].a, attrs.data()))) {
      continue;
    }
    for (int i = 0; i < end - start; ++i) {
      if (start + i > 0 && attrs[static_cast<size_t>(i)].fSoftBreak) breaks[static_cast<size_t>(start + i)] = true;
    }
    // Between runs of different scripts a line may break where the next begins.
    if (start > 0 && text[static_cast<size_t>(start) - 1] == u' ') breaks[static_cast<size_t>(start)] = true;
  }
  return breaks;
}

}  // namespace picodex::win

// Where lines may break: the Unicode line breaking rules (ICU), so that no line
// starts with closing punctuation such as "。" or "）", Thai breaks between words
// found by dictionary, and Korean, as its interface text is set, stays whole
// between spaces.
#ifndef PICODEX_PLATFORM_WIN_UI_LINE_BREAK_H_
#define PICODEX_PLATFORM_WIN_UI_LINE_BREAK_H_

#include <string_view>
#include <vector>

namespace picodex::win {

// For each position 0..size of a paragraph (no line feeds): true where a line may
// end and the next begin. Position 0 and the end are always true.
std::vector<bool> LineBreakOpportunities(std::u16string_view paragraph);

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_UI_LINE_BREAK_H_

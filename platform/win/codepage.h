// ANSI code pages: which one a language uses, and conversion between a code page's
// bytes and UTF-16. Conversions are strict: a byte sequence the code page leaves
// undefined, or a character it cannot hold, fails the whole conversion instead of
// being replaced, so callers can tell a lossless result from a damaged one.
#ifndef PICODEX_PLATFORM_WIN_CODEPAGE_H_
#define PICODEX_PLATFORM_WIN_CODEPAGE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "picodex/types.h"

namespace picodex::win {

// "The system's ANSI code page": what code page 0 stands for in conversions.
inline constexpr uint32_t CP_ACP = 0;
inline constexpr uint32_t kSystemAnsiCodePage = 1252;
uint32_t GetACP();

// The default ANSI code page of a Windows language identifier: the exact identifier
// first (Chinese and Serbian variants differ by region), then its primary language
// (the low 10 bits). 0 for languages that have no ANSI code page (Unicode-only ones
// such as Hindi) and for unknown identifiers.
uint32_t AnsiCodePageForLangId(LANGID lang_id);

// Bytes in `code_page` (CP_ACP for the system's) to UTF-16; nullopt when a byte
// sequence is not defined in the code page or the code page is not supported.
std::optional<std::u16string> MultiByteToWide(uint32_t code_page, std::string_view bytes);

// UTF-16 to bytes in `code_page`; nullopt when a character cannot be represented.
std::optional<std::string> WideToMultiByte(uint32_t code_page, std::u16string_view text);

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_CODEPAGE_H_

// UTF-8 <-> UTF-16 conversion for paths and texts crossing into the OS.
#ifndef PICODEX_PLATFORM_WIN_UNICODE_H_
#define PICODEX_PLATFORM_WIN_UNICODE_H_

#include <string>
#include <string_view>

namespace picodex::win {

// Invalid sequences become U+FFFD; never throws on bad input.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_UNICODE_H_

// Text of metafile records to UTF-8: 8-bit strings in the code page of the font's
// character set (through iconv), and the UTF-16 of EMF's wide records.
#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "platform/kit/metafile/metafile_player.h"

namespace picodex::kit::metafile {
namespace {

// LOGFONT character sets and the code page their strings are written in.
struct CharsetCodePage {
  uint8_t charset;
  const char* code_page;
};
constexpr CharsetCodePage kCharsetCodePages[] = {
    {0, "CP1252"},    // ANSI
    {1, "CP1252"},    // DEFAULT
    {2, "CP1252"},    // SYMBOL: byte values reach the symbol font unchanged
    {77, "MACINTOSH"},
    {128, "CP932"},   // SHIFTJIS
    {129, "CP949"},   // HANGUL
    {130, "JOHAB"},
    {134, "CP936"},   // GB2312
    {136, "CP950"},   // CHINESEBIG5
    {161, "CP1253"},  // GREEK
    {162, "CP1254"},  // TURKISH
    {163, "CP1258"},  // VIETNAMESE
    {177, "CP1255"},  // HEBREW
    {178, "CP1256"},  // ARABIC
    {186, "CP1257"},  // BALTIC
    {204, "CP1251"},  // RUSSIAN
    {222, "CP874"},   // THAI
    {238, "CP1250"},  // EASTEUROPE
    {255, "CP437"},   // OEM
};
static_assert(std::ranges::is_sorted(kCharsetCodePages, {}, &CharsetCodePage::charset));

const char* CodePageOf(uint8_t charset) {
  const auto it = std::ranges::lower_bound(kCharsetCodePages, charset, {}, &CharsetCodePage::charset);
  return it != std::end(kCharsetCodePages) && it->charset == charset ? it->code_page : "CP1252";
}

class IconvHandle {
 public:
  explicit IconvHandle(const char* from) : cd_(iconv_open("UTF-8", from)) {}
  ~IconvHandle() {
    if (Valid()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_;
};

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | cp >> 6));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | cp >> 12));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | cp >> 18));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

// iconv stops at the first byte its table leaves undefined (CP1252 0x81, say);
// each such byte becomes U+FFFD and the conversion goes on after it.
std::string AnsiToUtf8(Bytes text, uint8_t charset) {
  const auto end = std::ranges::find(text, uint8_t{0});
  text = text.first(size_t(end - text.begin()));
  std::string out;
  IconvHandle cd(CodePageOf(charset));
  if (!cd.Valid()) {
    for (const uint8_t b : text) AppendUtf8(out, b < 0x80 ? b : kReplacement);
    return out;
  }
  std::vector<char> in(text.begin(), text.end());
  char* in_ptr = in.data();
  size_t in_left = in.size();
  std::vector<char> buffer(in.size() * 4 + 16);
  while (in_left > 0) {
    char* out_ptr = buffer.data();
    size_t out_left = buffer.size();
    const size_t done = iconv(cd.Get(), &in_ptr, &in_left, &out_ptr, &out_left);
    out.append(buffer.data(), size_t(out_ptr - buffer.data()));
    if (done != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or a truncated double-byte character: skip one byte.
    AppendUtf8(out, kReplacement);
    ++in_ptr, --in_left;
    iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

std::string Utf16LeToUtf8(Bytes text) {
  std::string out;
  ByteReader r(text);
  while (r.Remaining() >= 2) {
    const uint32_t unit = *r.Read<uint16_t>();
    if (unit == 0) break;
    if (unit >= 0xD800 && unit < 0xDC00) {
      ByteReader peek = r;
      const uint32_t low = peek.Read<uint16_t>().value_or(0);
      if (low >= 0xDC00 && low < 0xE000) {
        r = peek;
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
    }
    AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? kReplacement : unit);
  }
  return out;
}

size_t CountCodePoints(const std::string& utf8) {
  return size_t(std::ranges::count_if(utf8, [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

}  // namespace picodex::kit::metafile

// Code-page conversions through iconv, strict both ways.
#include <errno.h>
#include <iconv.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/win/codepage.h"

namespace picodex::win {
namespace {

// Owns one iconv descriptor.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`; nullopt at the first sequence the target cannot take.
  std::optional<std::string> Run(std::string_view in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a reused descriptor starts afresh
    std::string out;
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    std::array<char, 1024> chunk;
    while (true) {
      char* dst = chunk.data();
      size_t dst_left = chunk.size();
      const size_t r = iconv(cd_, src_left ? &src : nullptr, &src_left, &dst, &dst_left);
      out.append(chunk.data(), chunk.size() - dst_left);
      if (r != static_cast<size_t>(-1)) {
        if (src_left == 0) break;
        continue;
      }
      if (errno != E2BIG) return std::nullopt;  // EILSEQ or EINVAL: not representable
    }
    return out;
  }

 private:
  iconv_t cd_;
};

std::string IconvName(uint32_t code_page) {
  return "CP" + std::to_string(code_page == CP_ACP ? GetACP() : code_page);
}

enum class Direction { kToWide, kFromWide };

// Opening a descriptor costs far more than a short conversion; a translation table
// converts every text of the dictionary, so descriptors are kept per code page.
Converter& ConverterFor(uint32_t code_page, Direction direction) {
  thread_local std::map<std::pair<uint32_t, Direction>, std::unique_ptr<Converter>> cache;
  auto& slot = cache[{code_page, direction}];
  if (!slot) {
    slot = direction == Direction::kToWide
               ? std::make_unique<Converter>("UTF-16LE", IconvName(code_page))  // "UTF-16" adds a BOM
               : std::make_unique<Converter>(IconvName(code_page), "UTF-16LE");
  }
  return *slot;
}

}  // namespace

uint32_t GetACP() { return kSystemAnsiCodePage; }

std::optional<std::u16string> MultiByteToWide(uint32_t code_page, std::string_view bytes) {
  Converter& conv = ConverterFor(code_page, Direction::kToWide);
  if (!conv.valid()) return std::nullopt;
  auto raw = conv.Run(bytes);
  if (!raw || raw->size() % 2 != 0) return std::nullopt;
  std::u16string out(raw->size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<uint8_t>((*raw)[2 * i]) |
                                   static_cast<uint8_t>((*raw)[2 * i + 1]) << 8);
  }
  return out;
}

std::optional<std::string> WideToMultiByte(uint32_t code_page, std::u16string_view text) {
  Converter& conv = ConverterFor(code_page, Direction::kFromWide);
  if (!conv.valid()) return std::nullopt;
  std::string raw(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    raw[2 * i] = static_cast<char>(text[i] & 0xFF);
    raw[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return conv.Run(raw);
}

}  // namespace picodex::win

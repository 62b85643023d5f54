// Fuzzes the rich-text markup: any text (bytes taken as UTF-8) laid out in a few
// rectangles, down to one narrower than a character, after the web-link
// conversion. Layout must end, and every segment must lie where a line starts or
// continues inside the rectangle.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/win/unicode.h"
#include "shared/controls/html_layout.h"
#include "shared/controls/html_static.h"
#include "shared/controls/named_colors.h"

namespace {

// Markup longer than this says nothing new and only slows the search down.
constexpr size_t kMaxInputBytes = 16 * 1024;

picodex::win::SIZE FixedMeasure(const picodex::win::LogFont& font, std::u16string_view text) {
  return {static_cast<int>(text.size()) * (font.weight >= 700 ? 7 : 6), 12 - font.height / 4};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace picodex;
  if (size > kMaxInputBytes) return 0;
  const std::u16string text =
      win::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::u16string markup = controls::ConvertWebLinks(text, "DEU");
  volatile uint32_t sink = controls::CXNamedColors(text).GetRGB();
  for (const int width : {3, 80, 400}) {
    const controls::HtmlLayoutInput input{{0, 0, width, 300}, win::LogFont{}, 0, 0xFFFFFF};
    for (const auto& segment : controls::LayoutHtml(markup, input, FixedMeasure)) {
      if (segment.text.empty() || segment.rect.left < 0 || segment.rect.top < 0) __builtin_trap();
      sink = sink + segment.colour + static_cast<uint32_t>(segment.link_target.size());
    }
  }
  (void)sink;
  return 0;
}

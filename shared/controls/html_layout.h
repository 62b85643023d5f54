// The small HTML subset rich text is written in, laid out in a rectangle: tags for
// bold, italic, underline, strike-out, fonts and colours, links and line breaks;
// words wrap at the right edge, and link text records where it was drawn. Pure
// layout: the caller measures and draws.
#ifndef PICODEX_SHARED_CONTROLS_HTML_LAYOUT_H_
#define PICODEX_SHARED_CONTROLS_HTML_LAYOUT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/ui/canvas.h"
#include "platform/win/ui/ui.h"

namespace picodex::controls {

// Text colour of link text.
inline constexpr win::COLORREF kLinkColour = 0x00FF0000;

// One piece of a line drawn in one style.
struct HtmlSegment {
  win::RECT rect;  // client coordinates; height is the run's line height
  std::u16string text;
  win::LogFont font;
  win::COLORREF colour = 0;
  bool link = false;
  std::u16string link_target;
};

struct HtmlLayoutInput {
  win::RECT client;
  win::LogFont font;           // the control's own font
  win::COLORREF text_colour = 0;
  win::COLORREF background_colour = 0;
};

// Width and height of `text` drawn in `font`.
using MeasureTextFn = std::function<win::SIZE(const win::LogFont& font, std::u16string_view text)>;

// Lays `markup` out. Segments made only of spaces and tabs are left out; layout
// stops at the first line that would not fit above the bottom edge. Always ends:
// every step consumes text, whatever the markup and the rectangle.
std::vector<HtmlSegment> LayoutHtml(std::u16string_view markup, const HtmlLayoutInput& input,
                                    const MeasureTextFn& measure);

}  // namespace picodex::controls

#endif  // PICODEX_SHARED_CONTROLS_HTML_LAYOUT_H_

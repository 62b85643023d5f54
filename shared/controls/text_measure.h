// Text sizes outside painting (for layout done before a window is drawn): the same
// fonts and shaping the canvas draws with, on a scratch surface.
#ifndef PICODEX_SHARED_CONTROLS_TEXT_MEASURE_H_
#define PICODEX_SHARED_CONTROLS_TEXT_MEASURE_H_

#include <string_view>

#include "platform/win/ui/canvas.h"

namespace picodex::controls {

win::SIZE MeasureText(const win::LogFont& font, std::u16string_view text);

// The size `text` needs when wrapped at words to at most `max_width` pixels.
win::SIZE MeasureWrappedText(const win::LogFont& font, std::u16string_view text, int max_width);

}  // namespace picodex::controls

#endif  // PICODEX_SHARED_CONTROLS_TEXT_MEASURE_H_

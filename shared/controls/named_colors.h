// Colours from the texts that rich text uses for them: "r,g,b", "#RRGGBB" or one of
// 140 colour names.
#ifndef PICODEX_SHARED_CONTROLS_NAMED_COLORS_H_
#define PICODEX_SHARED_CONTROLS_NAMED_COLORS_H_

#include <string_view>

#include "platform/win/ui/ui.h"

namespace picodex::controls {

class CXNamedColors {
 public:
  // Black (0) unless `text` names a colour.
  explicit CXNamedColors(std::u16string_view text);
  virtual ~CXNamedColors() = default;

  win::COLORREF GetRGB() const { return colour_; }

  // Number of colour names known.
  static size_t NamedColourCount();

 private:
  win::COLORREF colour_ = 0;
};

}  // namespace picodex::controls

#endif  // PICODEX_SHARED_CONTROLS_NAMED_COLORS_H_

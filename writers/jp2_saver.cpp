// JPEG 2000 (JP2 file format): the quality becomes the coder's rate, quality / 100,
// so 100 keeps the whole code stream (lossless with the reversible transform).
#include <new>

#include "platform/kit/kit.h"
#include "writers/configurable_saver.h"
#include "writers/saver_factory.h"

namespace picodex {
namespace {

constexpr SaverInfo kJp2Saver{u"JP2TargetItem", 115, 149, kit::Format::kJp2};

}  // namespace

class CJP2Saver final : public CConfigurableSaver<writers::Jp2Options> {
 public:
  explicit CJP2Saver(IPluginManager* plugin_manager)
      : CConfigurableSaver(kJp2Saver, plugin_manager) {}

 protected:
  // Everything Prepare sets is a setting of the encoder's.
  bool WritesFromHostRows() const override { return true; }

  void Prepare(kit::Image& picture, IImage* image) override {
    picture.AlphaDelete();
    ApplyResolution(picture, image);
    picture.SetQuality(static_cast<uint8_t>(options_.quality));
  }
};

IImageSaver* CJP2SaverFactory::NewSaver(IPluginManager* plugin_manager) {
  return new (std::nothrow) CJP2Saver(plugin_manager);
}

}  // namespace picodex

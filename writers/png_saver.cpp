// PNG: 24-bit colour, or on request 256 colours dithered onto the kit's fixed palette.
#include <new>

#include "platform/kit/kit.h"
#include "writers/configurable_saver.h"
#include "writers/saver_factory.h"

namespace picodex {
namespace {

constexpr SaverInfo kPngSaver{u"PngTargetItem", 114, 147, kit::Format::kPng};

}  // namespace

class CPngSaver final : public CConfigurableSaver<writers::PngOptions> {
 public:
  explicit CPngSaver(IPluginManager* plugin_manager)
      : CConfigurableSaver(kPngSaver, plugin_manager) {}

 protected:
  // True colour is coded straight from the host's rows; the 256-colour picture is
  // made in the kit first.
  bool WritesFromHostRows() const override { return options_.convert256 == 0; }

  void Prepare(kit::Image& picture, IImage* image) override {
    picture.AlphaDelete();
    if (options_.convert256 != 0) kit::DecreaseBpp(picture, 8, true);
    ApplyResolution(picture, image);
  }
};

IImageSaver* CPngSaverFactory::NewSaver(IPluginManager* plugin_manager) {
  return new (std::nothrow) CPngSaver(plugin_manager);
}

}  // namespace picodex

// JPEG: quality and progressive mode from the options; after the write the
// picture's metadata and a thumbnail go into the file as an Exif block.
#include <new>

#include "exif/exif.h"
#include "platform/kit/kit.h"
#include "writers/configurable_saver.h"
#include "writers/saver_factory.h"

namespace picodex {
namespace {

constexpr SaverInfo kJpegSaver{u"JpegTargetItem", 139, 176, kit::Format::kJpeg};

}  // namespace

class CJpegSaver final : public CConfigurableSaver<writers::JpegOptions> {
 public:
  explicit CJpegSaver(IPluginManager* plugin_manager)
      : CConfigurableSaver(kJpegSaver, plugin_manager) {}

 protected:
  // Everything Prepare sets is a setting of the encoder's.
  bool WritesFromHostRows() const override { return true; }

  void Prepare(kit::Image& picture, IImage* image) override {
    picture.AlphaDelete();
    // Stored qualities are taken as they are; the encoder sees their low byte.
    picture.SetJpegQuality(static_cast<uint8_t>(options_.quality));
    if (options_.progressive != 0) {
      picture.SetCodecOption(kit::kJpegCodecProgressive, kit::Format::kJpeg);
    }
    ApplyResolution(picture, image);
  }

  // The picture's metadata and a thumbnail go into the written file.
  bool AfterWrite(const char16_t* file_name, IImage* image, IStatus** status) override {
    return exif::RunJpegMetadataStep(file_name, image, PluginManager(), options_.quality,
                                     options_.progressive, status);
  }
};

IImageSaver* CJpegSaverFactory::NewSaver(IPluginManager* plugin_manager) {
  return new (std::nothrow) CJpegSaver(plugin_manager);
}

}  // namespace picodex

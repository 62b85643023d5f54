// The savers without options: BMP, GIF, PCX and Targa. They differ only in how the
// kit image is prepared before the write, and in what order.
#include <new>

#include "platform/kit/kit.h"
#include "writers/saver.h"
#include "writers/saver_factory.h"

namespace picodex {
namespace {

constexpr SaverInfo kBmpSaver{u"BmpTargetItem", 79, 98, kit::Format::kBmp};
constexpr SaverInfo kGifSaver{u"GifTargetItem", 79, 108, kit::Format::kGif};
constexpr SaverInfo kPcxSaver{u"PcxTargetItem", 79, 108, kit::Format::kPcx};
constexpr SaverInfo kTargaSaver{u"TargaTargetItem", 79, 107, kit::Format::kTarga};

}  // namespace

// BMP keeps the alpha plane: the file carries the host's fourth bytes as a 32-bit
// bitmap's alpha.
class CBitmapSaver final : public CSaverBase {
 public:
  explicit CBitmapSaver(IPluginManager* plugin_manager) : CSaverBase(kBmpSaver, plugin_manager) {}

 protected:
  bool KeepsAlpha() const override { return true; }
  // The file's rows are the host's rows as they are.
  bool WritesFromHostRows() const override { return true; }
  void Prepare(kit::Image& picture, IImage* image) override { ApplyResolution(picture, image); }
};

// GIF holds 256 colours at most: the picture is dithered onto the kit's fixed
// palette (the same for every picture, so no palette is computed) and written with
// the run-length code stream, which any GIF decoder reads.
class CGifSaver final : public CSaverBase {
 public:
  explicit CGifSaver(IPluginManager* plugin_manager) : CSaverBase(kGifSaver, plugin_manager) {}

 protected:
  // The kit dithers the host's rows as it codes them, top row first, as
  // DecreaseBpp dithers a picture.
  bool WritesFromHostRows() const override { return true; }
  kit::Reduction HostRowsReduction() const override { return {8, true}; }
  void Prepare(kit::Image& picture, IImage* image) override {
    ApplyResolution(picture, image);
    picture.AlphaDelete();
    kit::DecreaseBpp(picture, 8, true);
    picture.SetCodecOption(kit::kGifCodecRle, kit::Format::kGif);
  }
};

class CPcxSaver final : public CSaverBase {
 public:
  explicit CPcxSaver(IPluginManager* plugin_manager) : CSaverBase(kPcxSaver, plugin_manager) {}

 protected:
  void Prepare(kit::Image& picture, IImage* image) override {
    picture.AlphaDelete();
    ApplyResolution(picture, image);
  }
};

class CTargaSaver final : public CSaverBase {
 public:
  explicit CTargaSaver(IPluginManager* plugin_manager)
      : CSaverBase(kTargaSaver, plugin_manager) {}

 protected:
  void Prepare(kit::Image& picture, IImage* image) override {
    ApplyResolution(picture, image);
    picture.AlphaDelete();
  }
};

IImageSaver* CBitmapSaverFactory::NewSaver(IPluginManager* plugin_manager) {
  return new (std::nothrow) CBitmapSaver(plugin_manager);
}
IImageSaver* CGifSaverFactory::NewSaver(IPluginManager* plugin_manager) {
  return new (std::nothrow) CGifSaver(plugin_manager);
}
IImageSaver* CPcxSaverFactory::NewSaver(IPluginManager* plugin_manager) {
  return new (std::nothrow) CPcxSaver(plugin_manager);
}
IImageSaver* CTargaSaverFactory::NewSaver(IPluginManager* plugin_manager) {
  return new (std::nothrow) CTargaSaver(plugin_manager);
}

}  // namespace picodex

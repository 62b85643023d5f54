// TIFF: six compressions chosen by index; the three fax schemes code black and
// white only, so the picture is dithered to one bit first.
#include <array>
#include <new>

#include "platform/kit/kit.h"
#include "writers/configurable_saver.h"
#include "writers/saver_factory.h"

namespace picodex {
namespace {

constexpr SaverInfo kTiffSaver{u"TiffTargetItem", 128, 190, kit::Format::kTiff};

// The dialog's compression choices in radio-button order, as Compression tag values
// (TIFF 6.0, section 8) and whether the scheme needs a bilevel picture.
struct TiffCompression {
  uint32_t tag;
  bool bilevel;
};
constexpr std::array<TiffCompression, 6> kCompressionByIndex = {{
    {1, false},  // none
    {5, false},  // LZW
    {7, false},  // JPEG
    {3, true},   // CCITT Group 3 fax
    {4, true},   // CCITT Group 4 fax
    {2, true},   // CCITT modified Huffman run-length
}};

}  // namespace

class CTiffSaver final : public CConfigurableSaver<writers::TiffOptions> {
 public:
  explicit CTiffSaver(IPluginManager* plugin_manager)
      : CConfigurableSaver(kTiffSaver, plugin_manager) {}

 protected:
  // The kit codes the host's rows as it writes them, and makes a bilevel page of
  // them with the error diffusion DecreaseBpp uses.
  bool WritesFromHostRows() const override { return true; }
  kit::Reduction HostRowsReduction() const override {
    const TiffCompression* choice = Choice();
    return choice && choice->bilevel ? kit::Reduction{1, true} : kit::Reduction{};
  }

  void Prepare(kit::Image& picture, IImage* image) override {
    picture.AlphaDelete();
    // Stored qualities are taken as they are; the encoder sees their low byte.
    picture.SetJpegQuality(static_cast<uint8_t>(options_.jpeg_quality));
    if (const TiffCompression* choice = Choice()) {
      if (choice->bilevel) kit::DecreaseBpp(picture, 1, true);
      picture.SetCodecOption(choice->tag, kit::Format::kTiff);
    }
    ApplyResolution(picture, image);
  }

 private:
  // An index outside the table (an edited store) selects nothing: the kit's default.
  const TiffCompression* Choice() const {
    const int32_t index = options_.compression_index;
    if (index < 0 || static_cast<size_t>(index) >= kCompressionByIndex.size()) return nullptr;
    return &kCompressionByIndex[static_cast<size_t>(index)];
  }
};

IImageSaver* CTiffSaverFactory::NewSaver(IPluginManager* plugin_manager) {
  return new (std::nothrow) CTiffSaver(plugin_manager);
}

}  // namespace picodex

// Emboss and find edges: one 3x3 convolution each.
#include <array>
#include <new>

#include "core/bridge.h"
#include "filters/filter.h"
#include "filters/filter_factory.h"
#include "platform/kit/kit.h"

namespace picodex {
namespace {

constexpr FilterRunInfo kEmbossRun{u"EmbossFilter", 3010, 92, 135, 139, 142};
constexpr FilterRunInfo kEdgeRun{u"EdgeFilter", 3011, 92, 135, 139, 142};

struct Convolution {
  std::array<int32_t, 9> kernel;  // row by row
  int32_t factor;
  int32_t offset;
};

// Factor 0 leaves the weighted sum undivided: each channel becomes the lower-left
// neighbour minus the upper-right one (in buffer rows), around mid grey.
constexpr Convolution kEmboss{{0, 0, -1, 0, 0, 0, 1, 0, 0}, 0, 127};
// The weights sum to 0, so flat areas land on the offset: white, with edges dark.
constexpr Convolution kFindEdges{{-1, -1, -1, -1, 8, -1, -1, -1, -1}, -1, 255};

// A filter that is one convolution: the kit's arithmetic from the host's rows into
// the new image's, in the buffer the bridge would make for a filtered kit picture.
class CConvolutionFilter : public CFilterBase {
 protected:
  CConvolutionFilter(const FilterRunInfo& info, const Convolution& convolution, IImage* source,
                     IPluginManager* plugin_manager)
      : CFilterBase(info, source, plugin_manager), c_(convolution) {}

  void RunKitOperation(kit::Image& picture) override {
    kit::Filter(picture, c_.kernel, 3, c_.factor, c_.offset);
  }

  void Deliver(IImage* source, IImage* new_image, IImageWriter*, IStatus** status) override {
    kit::BgrxRows from, to;
    if (!HostRows(source, from)) {
      // No pixels to read: the bridge is handed the empty picture the kit would have.
      const kit::Image none;
      ImageToHost(&none, new_image, status);
      return;
    }
    if (!NewHostRows(new_image, from.width, from.height, to, status)) return;
    // Making the buffer may have moved the host's memory, so the source rows are
    // asked for again. Filtered kit pictures carry no resolution: the new image keeps
    // the one the host gave it from the model.
    if (HostRows(source, from) && kit::FilterRows(from, to, c_.kernel, 3, c_.factor, c_.offset)) {
      return;
    }
    // Rows the banded way does not take (a pitch shorter than a row, a new image
    // sharing the source's memory): through a whole kit picture, as the bridge writes
    // one.
    const kit::Image picture = FilteredPicture(source);
    if (picture.Bpp() == 24 && picture.IsValid() && picture.Width() == to.width &&
        picture.Height() == to.height) {
      PixelsToHost(picture, to);
    }
  }

 private:
  Convolution c_;
};

class CEmbossFilter final : public CConvolutionFilter {
 public:
  CEmbossFilter(IImage* source, IPluginManager* plugin_manager)
      : CConvolutionFilter(kEmbossRun, kEmboss, source, plugin_manager) {}
};

class CEdgeFilter final : public CConvolutionFilter {
 public:
  CEdgeFilter(IImage* source, IPluginManager* plugin_manager)
      : CConvolutionFilter(kEdgeRun, kFindEdges, source, plugin_manager) {}
};

}  // namespace

IFilter* CEmbossFactory::NewFilter(IImage* image, IPluginManager* plugin_manager) {
  return new (std::nothrow) CEmbossFilter(image, plugin_manager);
}
IFilter* CEdgeFactory::NewFilter(IImage* image, IPluginManager* plugin_manager) {
  return new (std::nothrow) CEdgeFilter(image, plugin_manager);
}

}  // namespace picodex

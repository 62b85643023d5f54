// Emboss and find edges: one 3x3 convolution each.
#include <array>
#include <new>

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

void Convolve(kit::Image& picture, const Convolution& c) {
  kit::Filter(picture, c.kernel, 3, c.factor, c.offset);
}

}  // namespace

class CEmbossFilter final : public CFilterBase {
 public:
  CEmbossFilter(IImage* source, IPluginManager* plugin_manager)
      : CFilterBase(kEmbossRun, source, plugin_manager) {}

 protected:
  void RunKitOperation(kit::Image& picture) override { Convolve(picture, kEmboss); }
};

class CEdgeFilter final : public CFilterBase {
 public:
  CEdgeFilter(IImage* source, IPluginManager* plugin_manager)
      : CFilterBase(kEdgeRun, source, plugin_manager) {}

 protected:
  void RunKitOperation(kit::Image& picture) override { Convolve(picture, kFindEdges); }
};

IFilter* CEmbossFactory::NewFilter(IImage* image, IPluginManager* plugin_manager) {
  return new (std::nothrow) CEmbossFilter(image, plugin_manager);
}
IFilter* CEdgeFactory::NewFilter(IImage* image, IPluginManager* plugin_manager) {
  return new (std::nothrow) CEdgeFilter(image, plugin_manager);
}

}  // namespace picodex

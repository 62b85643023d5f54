/*
 * Answers the host's interface queries for the filter factories and creates their filters. Each
 * concrete factory hands its constant record to the shared base. CreateFilter then checks the
 * arguments and calls the derived NewFilter with the plug-in manager held in the factory's state.
 */
#include "filters/filter_factory.h"

#include "core/status.h"
#include "picodex/guids.h"

namespace picodex {
namespace {

constexpr FilterInfo kGrayScale{3001, 2, CLSID_CGrayScaleFactory, u"GrayScaleFactory", 115};
constexpr FilterInfo kEmboss{3000, 3, CLSID_CEmbossFactory, u"EmbossFactory", 115};
constexpr FilterInfo kEdge{3002, 4, CLSID_CEdgeFactory, u"EdgeFactory", 116};

}  // namespace

HRESULT CFilterFactoryBase::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IComponent || iid == IID_IFilterFactory) {
    return AnswerInterface<IFilterFactory>(this, object);
  }
  return E_NOINTERFACE;
}

// On a null argument *filter is left untouched. A new filter starts with one reference, which
// passes to the caller without a further AddRef.
bool CFilterFactoryBase::CreateFilter(IImage* image, IFilter** filter, IStatus** status) {
  if (!image || !filter) {
    return Fail(status, kPluginErrorNullArgument, info_.factory_unit, info_.create_filter_line);
  }
  // An allocation failure still answers true, with a null filter.
  *filter = NewFilter(image, state_.PluginManager());
  return true;
}

CGrayScaleFactory::CGrayScaleFactory() : CFilterFactoryBase(kGrayScale) {}
CEmbossFactory::CEmbossFactory() : CFilterFactoryBase(kEmboss) {}
CEdgeFactory::CEdgeFactory() : CFilterFactoryBase(kEdge) {}

}  // namespace picodex

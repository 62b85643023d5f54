// Filters are not written yet: factories hand out none.
#include "filters/filter_factory.h"

namespace picodex {

IFilter* CGrayScaleFactory::NewFilter(IImage*, IPluginManager*) { return nullptr; }
IFilter* CEmbossFactory::NewFilter(IImage*, IPluginManager*) { return nullptr; }
IFilter* CEdgeFactory::NewFilter(IImage*, IPluginManager*) { return nullptr; }

}  // namespace picodex

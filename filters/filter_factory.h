// The filter factories: each files its filter under a menu path and creates filter
// objects for one host image.
#ifndef PICODEX_FILTERS_FILTER_FACTORY_H_
#define PICODEX_FILTERS_FILTER_FACTORY_H_

#include <cstdint>

#include "core/component.h"
#include "picodex/interfaces.h"

namespace picodex {

// What sets one factory apart from another. The last two fields serve only error reports: they
// name the unit and line given when CreateFilter gets a null argument.
struct FilterInfo {
  uint32_t menu_path_string_id;
  uint32_t icon_group_id;
  Guid clsid;
  const char16_t* factory_unit;
  int32_t create_filter_line;
};

class CFilterFactoryBase : public IFilterFactory {
 public:
  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override;
  // The count is fixed at 1, so Release never deletes a factory; its lifetime is up to whoever
  // constructed it, unlike the filters it creates, which delete themselves at count zero.
  uint32_t PICODEX_STDCALL AddRef() override { return 1; }
  uint32_t PICODEX_STDCALL Release() override { return 1; }

  const char16_t* PICODEX_STDCALL GetName() override { return state_.Name(); }
  int32_t PICODEX_STDCALL GetType() override { return kComponentFilterFactory; }
  uint32_t PICODEX_STDCALL GetFlags() override { return 0; }
  bool PICODEX_STDCALL GetIconLocation(char16_t* path, uint32_t path_chars, int32_t* icon_index) override {
    return GetComponentIconLocation(info_.icon_group_id, path, path_chars, icon_index);
  }
  int32_t PICODEX_STDCALL GetPriority() override { return kComponentPriority; }
  bool PICODEX_STDCALL Initialize(IPluginManager* plugin_manager, uint32_t) override {
    return state_.Initialize(plugin_manager);
  }
  bool PICODEX_STDCALL Terminate(uint32_t) override { return state_.Terminate(); }
  // Points into this object's own info_, so the pointer is valid only as long as the factory
  // lives.
  const Guid* PICODEX_STDCALL GetID() override { return &info_.clsid; }

  bool PICODEX_STDCALL CreateFilter(IImage* image, IFilter** filter, IStatus** status) override;

  virtual ~CFilterFactoryBase() = default;

 protected:
  // state_ is declared before info_ and so is initialised first; it must read the menu path id
  // from the parameter, because info_ is not yet filled at that point.
  explicit CFilterFactoryBase(const FilterInfo& info)
      : state_(info.menu_path_string_id, NullManager::kAccept), info_(info) {}
  // A new filter over `image` holding `plugin_manager`; null when allocation fails.
  virtual IFilter* NewFilter(IImage* image, IPluginManager* plugin_manager) = 0;

 private:
  FactoryState state_;
  FilterInfo info_;
};

// Declares a factory with just the two members that differ. The constructors are defined together
// beside the FilterInfo constants, while NewFilter is defined next to the filter class it creates,
// so that class can stay local to its source file.
#define PICODEX_FILTER_FACTORY(Class)                                              \
  class Class final : public CFilterFactoryBase {                                  \
   public:                                                                         \
    Class();                                                                       \
                                                                                   \
   protected:                                                                      \
    IFilter* NewFilter(IImage* image, IPluginManager* plugin_manager) override;    \
  };

PICODEX_FILTER_FACTORY(CGrayScaleFactory)
PICODEX_FILTER_FACTORY(CEmbossFactory)
PICODEX_FILTER_FACTORY(CEdgeFactory)
#undef PICODEX_FILTER_FACTORY

}  // namespace picodex

#endif  // PICODEX_FILTERS_FILTER_FACTORY_H_

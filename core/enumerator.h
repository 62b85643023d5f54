// The component enumerator the host receives from the plug-in's entry point.
#ifndef PICODEX_CORE_ENUMERATOR_H_
#define PICODEX_CORE_ENUMERATOR_H_

#include <span>

#include "core/component.h"
#include "picodex/interfaces.h"

namespace picodex {

class CGdipEnum final : public IComponent, public IComponentEnum {
 public:
  // `components` is the fixed table, in the order hosts see it.
  explicit CGdipEnum(std::span<IComponent* const> components) : components_(components) {}

  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override;
  uint32_t PICODEX_STDCALL AddRef() override { return 1; }
  uint32_t PICODEX_STDCALL Release() override { return 1; }

  const char16_t* PICODEX_STDCALL GetName() override { return u"xImage types enumerator"; }
  int32_t PICODEX_STDCALL GetType() override { return kComponentEnumerator; }
  uint32_t PICODEX_STDCALL GetFlags() override { return 0; }
  bool PICODEX_STDCALL GetIconLocation(char16_t*, uint32_t, int32_t*) override { return false; }
  int32_t PICODEX_STDCALL GetPriority() override { return kComponentPriority; }
  bool PICODEX_STDCALL Initialize(IPluginManager*, uint32_t) override { return true; }
  bool PICODEX_STDCALL Terminate(uint32_t) override { return true; }
  const Guid* PICODEX_STDCALL GetID() override;

  int32_t PICODEX_STDCALL GetCount() override { return static_cast<int32_t>(components_.size()); }
  bool PICODEX_STDCALL GetComponent(int32_t index, IComponent** component) override;

  virtual ~CGdipEnum() = default;

 private:
  std::span<IComponent* const> components_;
};

// The enumerator's IComponent face, as the entry point hands it out.
IComponent* PrimaryComponent();

}  // namespace picodex

#endif  // PICODEX_CORE_ENUMERATOR_H_

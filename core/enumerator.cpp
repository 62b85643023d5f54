#include "core/enumerator.h"

#include "picodex/guids.h"

namespace picodex {

HRESULT CGdipEnum::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  // IUnknown is answered with the enumerating face, so its identity is that face.
  if (iid == IID_IUnknown) return AnswerInterface<IComponentEnum>(this, object);
  if (iid == IID_IComponent) return AnswerInterface<IComponent>(this, object);
  if (iid == IID_IComponentEnum) return AnswerInterface<IComponentEnum>(this, object);
  return E_NOINTERFACE;
}

const Guid* CGdipEnum::GetID() { return &CLSID_CGdipEnum; }

bool CGdipEnum::GetComponent(int32_t index, IComponent** component) {
  // Negative indices are taken as unsigned, so they are out of range too.
  const auto i = static_cast<uint32_t>(index);
  if (i >= components_.size() || !component) return false;
  IComponent* c = components_[i];
  c->AddRef();
  *component = c;
  return true;
}

}  // namespace picodex

/*
 * Hands a plug-in new host images and metadata containers through out-parameters and answers
 * queries for the language interface. The object is born with one reference, which Create adopts;
 * a successful query adds another, and the Release that reaches zero deletes the object. Each
 * creator method holds its new object in a ComPtr until Detach passes that reference to the
 * caller.
 */
#include "host/plugin_manager.h"

#include <new>

#include "host/host_image.h"
#include "host/metadata_container.h"

namespace picodex::host {

ComPtr<HostPluginManager> HostPluginManager::Create(LANGID language) {
  return ComPtr<HostPluginManager>::Adopt(new (std::nothrow) HostPluginManager(language));
}

HRESULT HostPluginManager::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  // Both bases carry their own IUnknown, so the cast must pick one; using the same one each time
  // keeps the identity pointer stable.
  if (iid == IID_IUnknown) {
    *object = static_cast<IPluginManager*>(this);
  } else if (iid == IID_IHostLanguage) {
    *object = static_cast<IHostLanguage*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

uint32_t HostPluginManager::Release() {
  // fetch_sub returns the count before the decrement, so 1 gives 0 and deletes.
  const uint32_t left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

bool HostPluginManager::CreateImage(IImage** image, IImage* model) {
  if (!image) return false;
  ComPtr<HostImage> created = HostImage::Create();
  if (!created) return false;
  // A new image made after a model takes over its resolution.
  int32_t x = 0, y = 0;
  if (model && model->GetResolution(&x, &y)) created->SetResolution(x, y);
  *image = created.Detach();
  return true;
}

bool HostPluginManager::CreateMetaData(IMetaDataWriter** container) {
  if (!container) return false;
  ComPtr<MetaDataContainer> created = MetaDataContainer::Create();
  if (!created) return false;
  *container = created.Detach();
  return true;
}

}  // namespace picodex::host

// The reference host's plug-in manager: makes host images and metadata containers
// for the plug-in and tells it the host's user-interface language.
#ifndef PICODEX_HOST_PLUGIN_MANAGER_H_
#define PICODEX_HOST_PLUGIN_MANAGER_H_

#include <atomic>
#include <cstdint>

#include "picodex/com_ptr.h"
#include "picodex/interfaces.h"

namespace picodex::host {

class HostPluginManager final : public IPluginManager, public IHostLanguage {
 public:
  static ComPtr<HostPluginManager> Create(LANGID language);

  HRESULT QueryInterface(const Guid& iid, void** object) override;
  uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
  uint32_t Release() override;

  int32_t HostSlot3() override { return 0; }
  int32_t HostSlot4() override { return 0; }
  int32_t HostSlot5() override { return 0; }
  int32_t HostSlot6() override { return 0; }
  int32_t HostSlot7() override { return 0; }
  int32_t HostSlot8() override { return 0; }
  int32_t HostSlot9() override { return 0; }
  int32_t HostSlot10() override { return 0; }
  int32_t HostSlot11() override { return 0; }
  int32_t HostSlot12() override { return 0; }
  bool CreateImage(IImage** image, IImage* model) override;
  bool CreateMetaData(IMetaDataWriter** container) override;

  LANGID GetLanguage() override { return language_; }
  void SetLanguage(LANGID language) { language_ = language; }

  virtual ~HostPluginManager() = default;

 private:
  explicit HostPluginManager(LANGID language) : language_(language) {}

  std::atomic<uint32_t> refs_{1};
  LANGID language_;
};

}  // namespace picodex::host

#endif  // PICODEX_HOST_PLUGIN_MANAGER_H_

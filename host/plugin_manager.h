// The reference host's plug-in manager: makes host images and metadata containers
// for the plug-in and tells it the host's user-interface language.
#ifndef PICODEX_HOST_PLUGIN_MANAGER_H_
#define PICODEX_HOST_PLUGIN_MANAGER_H_

#include <atomic>
#include <cstdint>

#include "picodex/com_ptr.h"
#include "picodex/interfaces.h"

namespace picodex::host {

// Both bases derive from IUnknown separately, so the object has two tables; the single overrides
// below serve both and share one count.
class HostPluginManager final : public IPluginManager, public IHostLanguage {
 public:
  static ComPtr<HostPluginManager> Create(LANGID language);

  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override;
  uint32_t PICODEX_STDCALL AddRef() override { return refs_.fetch_add(1) + 1; }
  uint32_t PICODEX_STDCALL Release() override;

  // These ten slots are pure virtual in IPluginManager, so the class could not be instantiated
  // without bodies for them. Their table positions come from the interface, not from the order
  // here.
  int32_t PICODEX_STDCALL HostSlot3() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot4() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot5() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot6() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot7() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot8() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot9() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot10() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot11() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot12() override { return 0; }
  bool PICODEX_STDCALL CreateImage(IImage** image, IImage* model) override;
  bool PICODEX_STDCALL CreateMetaData(IMetaDataWriter** container) override;

  LANGID PICODEX_STDCALL GetLanguage() override { return language_; }
  void SetLanguage(LANGID language) { language_ = language; }

  // Virtual but absent from the interfaces, so its table entries come after the interface slots
  // and shift none of them.
  virtual ~HostPluginManager() = default;

 private:
  // Private, so outside code has to go through Create, which uses the heap as the `delete this` in
  // Release requires.
  explicit HostPluginManager(LANGID language) : language_(language) {}

  // Starts at 1 for the creator's reference; calling AddRef in Create as well would leak the
  // object.
  std::atomic<uint32_t> refs_{1};
  LANGID language_;
};

}  // namespace picodex::host

#endif  // PICODEX_HOST_PLUGIN_MANAGER_H_

// The savers: one per output format, each turning a host image into a kit image,
// preparing it for its format and having the kit write the file. What they share
// (the save sequence, reference counting, status places) is CSaverBase; each format
// supplies only its preparation and, for JPEG, a step after the write.
#ifndef PICODEX_WRITERS_SAVER_H_
#define PICODEX_WRITERS_SAVER_H_

#include <atomic>
#include <cstdint>

#include "picodex/com_ptr.h"
#include "picodex/interfaces.h"
#include "platform/kit/image.h"
#include "platform/kit/kit.h"

namespace picodex {

// Where a saver reports its failures, and what the kit writes for it.
struct SaverInfo {
  const char16_t* unit;       // the saver's source unit, e.g. u"GifTargetItem"
  int32_t null_argument_line;  // Save with a null file name or image
  int32_t write_failed_line;   // the kit could not open or encode the file
  kit::Format format;
};

class CSaverBase : public IImageSaver {
 public:
  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override;
  uint32_t PICODEX_STDCALL AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t PICODEX_STDCALL Release() override;
  void PICODEX_STDCALL Reserved() override {}
  bool PICODEX_STDCALL Save(const char16_t* file_name, IImage* image, IStatus** status) final;

  virtual ~CSaverBase() = default;

 protected:
  CSaverBase(const SaverInfo& info, IPluginManager* plugin_manager)
      : info_(info), plugin_manager_(plugin_manager) {}

  // Configurable savers reload their persisted options here, at the start of every
  // Save, so that a choice confirmed through another saver object takes effect.
  virtual void LoadOptions() {}
  // Whether the format writes the host's fourth bytes (as alpha). The others drop
  // the plane first thing in Prepare, so the bridge need not make it for them.
  virtual bool KeepsAlpha() const { return false; }
  // Whether the kit writes the format straight from the host's 32-bit rows, sparing
  // a kit copy of the picture. Only for formats whose preparation sets nothing but
  // the kit image's settings and a depth reduction: Prepare then runs on an empty
  // kit image.
  virtual bool WritesFromHostRows() const { return false; }
  // The depth reduction Prepare makes of the kit image, for the kit to make of the
  // host's rows as it writes them (on the empty kit image Prepare's own reduction
  // does nothing).
  virtual kit::Reduction HostRowsReduction() const { return {}; }
  // The format's preparation of the kit image, including the resolution step at the
  // place the format puts it (ApplyResolution).
  virtual void Prepare(kit::Image& picture, IImage* image) = 0;
  // Runs after a successful write; its result becomes the result of Save.
  virtual bool AfterWrite(const char16_t* file_name, IImage* image, IStatus** status) {
    return true;
  }
  // The IConfigurable face of configurable savers; null for the others.
  virtual IConfigurable* ConfigurableFace() { return nullptr; }

  // The host's resolution onto the kit image; 72 dpi when the host gives none.
  static void ApplyResolution(kit::Image& picture, IImage* image);

  IPluginManager* PluginManager() const { return plugin_manager_.Get(); }

 private:
  bool SaveImage(const char16_t* file_name, IImage* image, IStatus** status);

  SaverInfo info_;
  ComPtr<IPluginManager> plugin_manager_;
  std::atomic<uint32_t> refs_{1};
};

}  // namespace picodex

#endif  // PICODEX_WRITERS_SAVER_H_

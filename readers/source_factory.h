// The reader factories: one shared class decodes every format the kit recognises;
// the per-format subclasses only differ in their name, extensions and identifiers.
#ifndef PICODEX_READERS_SOURCE_FACTORY_H_
#define PICODEX_READERS_SOURCE_FACTORY_H_

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/component.h"
#include "picodex/com_ptr.h"
#include "picodex/interfaces.h"

namespace picodex {

inline constexpr char16_t kSourceFactoryUnit[] = u"PicodexSourceFactory";

class CXimgSourceFactory : public IComponent,
                           public IExtList,
                           public ISourceFactory,
                           public IMetaDataAdjuster {
 public:
  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override;
  uint32_t PICODEX_STDCALL AddRef() override { return 1; }
  uint32_t PICODEX_STDCALL Release() override { return 1; }

  const char16_t* PICODEX_STDCALL GetName() override { return state_.Name(); }
  int32_t PICODEX_STDCALL GetType() override { return kComponentReaderFactory; }
  uint32_t PICODEX_STDCALL GetFlags() override { return 0; }
  bool PICODEX_STDCALL GetIconLocation(char16_t*, uint32_t, int32_t*) override { return false; }
  int32_t PICODEX_STDCALL GetPriority() override { return kComponentPriority; }
  bool PICODEX_STDCALL Initialize(IPluginManager* plugin_manager, uint32_t) override {
    return state_.Initialize(plugin_manager);
  }
  bool PICODEX_STDCALL Terminate(uint32_t) override { return state_.Terminate(); }
  const Guid* PICODEX_STDCALL GetID() override { return &clsid_; }

  int32_t PICODEX_STDCALL GetExtensionCount() override { return static_cast<int32_t>(extensions_.size()); }
  const char16_t* PICODEX_STDCALL GetExtension(int32_t index) override;

  bool PICODEX_STDCALL CreateSource(const char16_t* file_name, IUnknown* image, IObject** item,
                    IStatus** status) override;
  bool PICODEX_STDCALL GetSaverID(Guid* saver_id) override;

  bool PICODEX_STDCALL AdjustMetaData(IImage* image) override;

  virtual ~CXimgSourceFactory() = default;

 protected:
  CXimgSourceFactory(uint32_t name_id, std::initializer_list<const char16_t*> extensions,
                     const Guid& clsid, std::optional<Guid> saver_id)
      : state_(name_id, NullManager::kRefuse), extensions_(extensions), clsid_(clsid),
        saver_id_(saver_id) {}

 private:
  FactoryState state_;
  std::vector<const char16_t*> extensions_;
  Guid clsid_;
  std::optional<Guid> saver_id_;
};

// The source item handed back by CreateSource. It holds no pixels: those are in the
// host image by the time it exists. Its second face tells whether the file was
// damaged (the picture then partial or patched).
class CGdipSourceItem final : public IObject, public IDecodeReport {
 public:
  explicit CGdipSourceItem(IPluginManager* plugin_manager) : plugin_manager_(plugin_manager) {}

  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override;
  uint32_t PICODEX_STDCALL AddRef() override { return refs_.fetch_add(1) + 1; }
  uint32_t PICODEX_STDCALL Release() override;
  void PICODEX_STDCALL Reserved() override {}

  bool PICODEX_STDCALL IsDamaged() override { return !damage_.empty(); }
  const char16_t* PICODEX_STDCALL GetDamage() override { return damage_.empty() ? nullptr : damage_.c_str(); }

  // Decodes `file_name` into the host image object; true when the file gave a
  // non-empty picture and the host image took it. On failure a status goes to
  // `status` (when not null): error 3 with the platform's error number (ENOMEM
  // when memory ran out, the file's errno, 0 for data no decoder takes), or the
  // bridge's error 6 when the host image could not be filled.
  bool Load(const char16_t* file_name, IUnknown* image, IStatus** status);
  IPluginManager* PluginManager() const { return plugin_manager_.Get(); }

  virtual ~CGdipSourceItem() = default;

 private:
  bool LoadInto(const char16_t* file_name, IUnknown* image, IStatus** status);

  ComPtr<IPluginManager> plugin_manager_;
  std::u16string damage_;
  std::atomic<uint32_t> refs_{1};
};

#define PICODEX_READER_CLASS(Class)                 \
  class Class final : public CXimgSourceFactory {   \
   public:                                          \
    Class();                                        \
  };

PICODEX_READER_CLASS(CBmpSourceFactory)
PICODEX_READER_CLASS(CPcxSourceFactory)
PICODEX_READER_CLASS(CRasSourceFactory)
PICODEX_READER_CLASS(CPbxSourceFactory)
PICODEX_READER_CLASS(CTifSourceFactory)
PICODEX_READER_CLASS(CPNGSourceFactory)
PICODEX_READER_CLASS(CTargaSourceFactory)
PICODEX_READER_CLASS(CWMFSourceFactory)
PICODEX_READER_CLASS(CGifSourceFactory)
PICODEX_READER_CLASS(CJP2SourceFactory)
#undef PICODEX_READER_CLASS

// The JPEG reader also brings an edited picture's metadata in line with it.
class CJpegSourceFactory final : public CXimgSourceFactory {
 public:
  CJpegSourceFactory();
  bool PICODEX_STDCALL AdjustMetaData(IImage* image) override;
};

}  // namespace picodex

#endif  // PICODEX_READERS_SOURCE_FACTORY_H_

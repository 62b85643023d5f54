// The writer factories: one class per output format, each creating savers of its
// format. The table of formats lives in saver_factory.cpp.
#ifndef PICODEX_WRITERS_SAVER_FACTORY_H_
#define PICODEX_WRITERS_SAVER_FACTORY_H_

#include <cstdint>

#include "core/component.h"
#include "picodex/interfaces.h"

namespace picodex {

// One row of the writer table.
struct WriterInfo {
  // The row is copied into each factory, but this pointer and factory_unit are copied as pointers,
  // so they must refer to text that outlives the factory, as the table's literals do.
  const char16_t* extension;
  uint32_t name_string_id;
  Guid clsid;
  const char16_t* factory_unit;
  int32_t create_saver_line;  // CreateSaver without an out-pointer
};

// Base of the writer factories: it answers three interfaces from one WriterInfo row and leaves
// only NewSaver to the format.
class CSaverFactoryBase : public IComponent, public IExtList, public IImageSaverFactory {
 public:
  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override;
  // Factories are not reference counted: both calls return a constant 1 and Release deletes
  // nothing, so whoever creates a factory decides how long it lives.
  uint32_t PICODEX_STDCALL AddRef() override { return 1; }
  uint32_t PICODEX_STDCALL Release() override { return 1; }

  const char16_t* PICODEX_STDCALL GetName() override { return state_.Name(); }
  int32_t PICODEX_STDCALL GetType() override { return kComponentWriterFactory; }
  uint32_t PICODEX_STDCALL GetFlags() override { return 0; }
  bool PICODEX_STDCALL GetIconLocation(char16_t*, uint32_t, int32_t*) override { return false; }
  int32_t PICODEX_STDCALL GetPriority() override { return kComponentPriority; }
  bool PICODEX_STDCALL Initialize(IPluginManager* plugin_manager, uint32_t) override {
    return state_.Initialize(plugin_manager);
  }
  bool PICODEX_STDCALL Terminate(uint32_t) override { return state_.Terminate(); }
  // Points into this object's own copy of the row, so the result is valid only while the factory
  // lives.
  const Guid* PICODEX_STDCALL GetID() override { return &info_.clsid; }

  int32_t PICODEX_STDCALL GetExtensionCount() override { return 1; }
  const char16_t* PICODEX_STDCALL GetExtension(int32_t index) override {
    // The one extension sits at index 0; 1, -1 and other indices give null.
    return index == 0 ? info_.extension : nullptr;
  }

  bool PICODEX_STDCALL CreateSaver(IImageSaver** saver, IStatus** status) override;

  virtual ~CSaverFactoryBase() = default;

 protected:
  explicit CSaverFactoryBase(const WriterInfo& info)
      : state_(info.name_string_id, NullManager::kRefuse), info_(info) {}
  // Makes a new saver of this format holding `plugin_manager` (null on failure).
  virtual IImageSaver* NewSaver(IPluginManager* plugin_manager) = 0;

 private:
  FactoryState state_;
  WriterInfo info_;
};

// Declares one factory class per format. The constructor is defined beside the table in
// saver_factory.cpp, while NewSaver is defined apart from it, so the table needs no saver class. A
// new format needs a line below, a table row, a constructor and a NewSaver.
#define PICODEX_WRITER_FACTORY(Class)                                   \
  class Class final : public CSaverFactoryBase {                        \
   public:                                                              \
    Class();                                                            \
                                                                        \
   protected:                                                           \
    IImageSaver* NewSaver(IPluginManager* plugin_manager) override;     \
  };

PICODEX_WRITER_FACTORY(CBitmapSaverFactory)
PICODEX_WRITER_FACTORY(CGifSaverFactory)
PICODEX_WRITER_FACTORY(CJP2SaverFactory)
PICODEX_WRITER_FACTORY(CJpegSaverFactory)
PICODEX_WRITER_FACTORY(CPcxSaverFactory)
PICODEX_WRITER_FACTORY(CPngSaverFactory)
PICODEX_WRITER_FACTORY(CTargaSaverFactory)
PICODEX_WRITER_FACTORY(CTiffSaverFactory)
#undef PICODEX_WRITER_FACTORY

}  // namespace picodex

#endif  // PICODEX_WRITERS_SAVER_FACTORY_H_

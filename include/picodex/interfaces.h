// The contract between the plug-in and its host: COM-style interfaces whose virtual
// functions are declared in exactly their slot order. Interfaces have no virtual
// destructor (the destructor of a concrete class follows the interface slots), so
// their destructors are protected: nothing is ever deleted through an interface.
//
// Host interfaces declare every slot up to the last one used; slots whose meaning
// the plug-in does not rely on carry names of our own (`HostSlotN`).
#ifndef PICODEX_INTERFACES_H_
#define PICODEX_INTERFACES_H_

#include <cstdint>

#include "picodex/guids.h"
#include "picodex/types.h"

namespace picodex {

#define PICODEX_INTERFACE_BASICS(Name) \
 protected:                            \
  Name() = default;                    \
  Name(const Name&) = default;         \
  Name& operator=(const Name&) = default; \
  ~Name() = default;                   \
                                       \
 public:

class IUnknown {
  PICODEX_INTERFACE_BASICS(IUnknown)
  virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;  // slot 0
  virtual uint32_t AddRef() = 0;                                      // slot 1
  virtual uint32_t Release() = 0;                                     // slot 2
};

// ---------------------------------------------------------------------------
// Status objects

class IStatus : public IUnknown {
  PICODEX_INTERFACE_BASICS(IStatus)
  virtual int32_t GetPluginError() = 0;       // slot 3
  virtual int32_t GetSystemError() = 0;       // slot 4
  virtual const char16_t* GetMessage() = 0;   // slot 5: null when empty
  virtual void* GetData() = 0;                // slot 6
};

class IStatusEx : public IStatus {
  PICODEX_INTERFACE_BASICS(IStatusEx)
  virtual const char16_t* GetSourceFile() = 0;  // slot 7: empty string when not set
  virtual int32_t GetSourceLine() = 0;          // slot 8
};

class IDisplayable : public IUnknown {
  PICODEX_INTERFACE_BASICS(IDisplayable)
  virtual int32_t Display(uint32_t how) = 0;  // slot 3
};

// ---------------------------------------------------------------------------
// Host objects

class IMetaDataSet;
class IMetaDataWriter;
class ICustomMetaDataObject;

// A host image as handed to writers, filters and the metadata adjuster.
class IImage : public IUnknown {
  PICODEX_INTERFACE_BASICS(IImage)
  virtual int32_t HostSlot3() = 0;
  virtual int32_t HostSlot4() = 0;
  virtual int32_t GetStride(int32_t reserved) = 0;                     // slot 5
  virtual bool GetResolution(int32_t* x_dpi, int32_t* y_dpi) = 0;      // slot 6
  virtual bool SetResolution(int32_t x_dpi, int32_t y_dpi) = 0;        // slot 7
  virtual bool GetSize(int32_t* width, int32_t* height) = 0;           // slot 8
  virtual int32_t HostSlot9() = 0;
  virtual int32_t HostSlot10() = 0;
  virtual int32_t HostSlot11() = 0;
  virtual int32_t HostSlot12() = 0;
  virtual int32_t HostSlot13() = 0;
  virtual int32_t HostSlot14() = 0;
  virtual int32_t HostSlot15() = 0;
  virtual uint8_t* GetBits() = 0;                                      // slot 16
  virtual HBITMAP GetBitmapHandle() = 0;                               // slot 17
  virtual bool GetMetaData(IMetaDataSet** metadata) = 0;               // slot 18
};

// The writing face of a host image, reached by a query on the image object. It
// extends the image's slots: 5 GetStride, 7 SetResolution, 16 GetBits stay where
// IImage has them.
class IImageWriter : public IImage {
  PICODEX_INTERFACE_BASICS(IImageWriter)
  virtual bool AttachMetaData(IMetaDataSet* metadata) = 0;             // slot 19
  virtual bool CreateImage(int32_t width, int32_t height, int32_t bpp,
                           IStatus** status) = 0;                      // slot 20
};

class IPluginManager : public IUnknown {
  PICODEX_INTERFACE_BASICS(IPluginManager)
  virtual int32_t HostSlot3() = 0;
  virtual int32_t HostSlot4() = 0;
  virtual int32_t HostSlot5() = 0;
  virtual int32_t HostSlot6() = 0;
  virtual int32_t HostSlot7() = 0;
  virtual int32_t HostSlot8() = 0;
  virtual int32_t HostSlot9() = 0;
  virtual int32_t HostSlot10() = 0;
  virtual int32_t HostSlot11() = 0;
  virtual int32_t HostSlot12() = 0;
  virtual bool CreateImage(IImage** image, IImage* model) = 0;         // slot 13
  virtual bool CreateMetaData(IMetaDataWriter** container) = 0;        // slot 14
};

class IHostLanguage : public IUnknown {
  PICODEX_INTERFACE_BASICS(IHostLanguage)
  virtual LANGID GetLanguage() = 0;  // slot 3
};

class IMetaDataSet : public IUnknown {
  PICODEX_INTERFACE_BASICS(IMetaDataSet)
  virtual int32_t GetEntryCount() = 0;                                      // slot 3
  virtual const char16_t* GetEntryName(int32_t index) = 0;                  // slot 4
  virtual uint32_t GetEntryType(const char16_t* name) = 0;                  // slot 5
  virtual int32_t GetValueCount(const char16_t* name) = 0;                  // slot 6
  virtual bool GetEntryFlags(const char16_t* name, uint32_t* flags) = 0;    // slot 7
  virtual int32_t FindEntry(const char16_t* name) = 0;                      // slot 8: <0 absent
  virtual bool GetValue(const char16_t* name, void* buffer, uint32_t* size) = 0;  // slot 9
};

class IMetaDataWriter : public IUnknown {
  PICODEX_INTERFACE_BASICS(IMetaDataWriter)
  virtual bool SetEntry(const char16_t* name, uint32_t type, const void* value, int32_t count,
                        uint32_t flags, ICustomMetaDataObject* display,
                        uint32_t reserved) = 0;                                    // slot 3
  virtual bool AddValueName(const char16_t* name, int32_t value, const char16_t* text) = 0;  // 4
  virtual bool RemoveEntry(const char16_t* name) = 0;                              // slot 5
};

class IMetaDataDisplay : public IUnknown {
  PICODEX_INTERFACE_BASICS(IMetaDataDisplay)
  virtual int32_t HostSlot3() = 0;
  virtual int32_t HostSlot4() = 0;
  virtual bool GetDisplayEntry(const char16_t* name, ICustomMetaDataObject** entry) = 0;  // 5
};

// Progress of a filter run; never reference-counted or queried by the plug-in.
class IFilterProgress : public IUnknown {
  PICODEX_INTERFACE_BASICS(IFilterProgress)
  virtual void SetText(const char16_t* caption) = 0;       // slot 3
  virtual void SetStep(int32_t step, int32_t steps) = 0;   // slot 4
  virtual void Finish(int32_t how) = 0;                    // slot 5
};

// ---------------------------------------------------------------------------
// Components

class IHaveID {
  PICODEX_INTERFACE_BASICS(IHaveID)
  virtual const Guid* GetID() = 0;  // slot 0
};

class IComponentBase : public IUnknown, public IHaveID {
  PICODEX_INTERFACE_BASICS(IComponentBase)
  virtual const char16_t* GetName() = 0;                                         // slot 3
  virtual int32_t GetType() = 0;                                                 // slot 4
  virtual uint32_t GetFlags() = 0;                                               // slot 5
  virtual bool GetIconLocation(char16_t* path, uint32_t path_chars, int32_t* icon_index) = 0;  // 6
  virtual int32_t GetPriority() = 0;                                             // slot 7
};

class IComponent : public IComponentBase {
  PICODEX_INTERFACE_BASICS(IComponent)
  virtual bool Initialize(IPluginManager* plugin_manager, uint32_t reserved) = 0;  // slot 8
  virtual bool Terminate(uint32_t reserved) = 0;                                 // slot 9
};

class IComponentEnum : public IUnknown {
  PICODEX_INTERFACE_BASICS(IComponentEnum)
  virtual int32_t GetCount() = 0;                                    // slot 3
  virtual bool GetComponent(int32_t index, IComponent** component) = 0;  // slot 4
};

class IExtList : public IUnknown {
  PICODEX_INTERFACE_BASICS(IExtList)
  virtual int32_t GetExtensionCount() = 0;                 // slot 3
  virtual const char16_t* GetExtension(int32_t index) = 0;  // slot 4
};

class IObject : public IUnknown {
  PICODEX_INTERFACE_BASICS(IObject)
  virtual void Reserved() = 0;  // slot 3
};

// Picodex's own addition to the source item CreateSource hands out (its IObject
// face answers a query for IID_IDecodeReport): whether the file was damaged. A
// reader still delivers a picture from a file that breaks off or holds corrupt
// data, as hosts show partial pictures; a host that must not take such a picture
// for the file's whole content (one about to replace the file) asks here. Hosts
// that never ask see the usual interfaces unchanged.
class IDecodeReport : public IUnknown {
  PICODEX_INTERFACE_BASICS(IDecodeReport)
  virtual bool IsDamaged() = 0;                 // slot 3
  // What the decoder found ("Premature end of JPEG file"), or null when sound;
  // valid while the item lives.
  virtual const char16_t* GetDamage() = 0;      // slot 4
};

class ISourceFactory : public IUnknown {
  PICODEX_INTERFACE_BASICS(ISourceFactory)
  virtual bool CreateSource(const char16_t* file_name, IUnknown* image, IObject** item,
                            IStatus** status) = 0;   // slot 3
  virtual bool GetSaverID(Guid* saver_id) = 0;       // slot 4
};

class IMetaDataAdjuster : public IUnknown {
  PICODEX_INTERFACE_BASICS(IMetaDataAdjuster)
  virtual bool AdjustMetaData(IImage* image) = 0;  // slot 3
};

class IImageSaver : public IObject {
  PICODEX_INTERFACE_BASICS(IImageSaver)
  virtual bool Save(const char16_t* file_name, IImage* image, IStatus** status) = 0;  // slot 4
};

class IImageSaverFactory : public IUnknown {
  PICODEX_INTERFACE_BASICS(IImageSaverFactory)
  virtual bool CreateSaver(IImageSaver** saver, IStatus** status) = 0;  // slot 3
};

class IConfigurable : public IUnknown {
  PICODEX_INTERFACE_BASICS(IConfigurable)
  virtual bool Configure(uint32_t reserved) = 0;  // slot 3
};

class IFilter : public IUnknown {
  PICODEX_INTERFACE_BASICS(IFilter)
  virtual bool HasDialog() = 0;                  // slot 3
  virtual bool ShowDialog(HWND parent) = 0;      // slot 4
  virtual bool Apply(IImage* image, IImage** result, IFilterProgress* progress,
                     IStatus** status) = 0;      // slot 5
};

class IFilterFactory : public IComponent {
  PICODEX_INTERFACE_BASICS(IFilterFactory)
  virtual bool CreateFilter(IImage* image, IFilter** filter, IStatus** status) = 0;  // slot 10
};

class IHaveFormat {
  PICODEX_INTERFACE_BASICS(IHaveFormat)
  virtual void SetFormat(const char16_t* format) = 0;                    // slot 0
  virtual int32_t GetFormat(char16_t* buffer, int32_t chars) = 0;        // slot 1
};

class ICustomMetaDataObject : public IUnknown {
  PICODEX_INTERFACE_BASICS(ICustomMetaDataObject)
  virtual int32_t GetLineCount() = 0;  // slot 3
  virtual const char16_t* GetText(int32_t line, uint32_t type, const void* value, int32_t count,
                                  uint32_t reserved) = 0;  // slot 4
};

#undef PICODEX_INTERFACE_BASICS

// The plug-in's only export.
using GetPrimaryComponentFn = bool (*)(IComponent** component);
inline constexpr const char kEntryPointName[] = "PHOTO_PLUGIN_GetPrimaryComponent";

}  // namespace picodex

#endif  // PICODEX_INTERFACES_H_

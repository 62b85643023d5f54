// The contract between the plug-in and its host: COM-style interfaces whose virtual
// functions are declared in exactly their slot order. Interfaces have no virtual
// destructor (the destructor of a concrete class follows the interface slots), so
// their destructors are protected: nothing is ever deleted through an interface.
//
// Host interfaces declare every slot up to the last one used; slots whose meaning
// the plug-in does not rely on carry names of our own (`HostSlotN`).
#ifndef PICODEX_INTERFACES_H_
#define PICODEX_INTERFACES_H_

#include <cstddef>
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
  virtual HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) = 0;  // slot 0
  virtual uint32_t PICODEX_STDCALL AddRef() = 0;                                      // slot 1
  virtual uint32_t PICODEX_STDCALL Release() = 0;                                     // slot 2
};

// ---------------------------------------------------------------------------
// Status objects

class IStatus : public IUnknown {
  PICODEX_INTERFACE_BASICS(IStatus)
  virtual int32_t PICODEX_STDCALL GetPluginError() = 0;       // slot 3
  virtual int32_t PICODEX_STDCALL GetSystemError() = 0;       // slot 4
  virtual const char16_t* PICODEX_STDCALL GetMessage() = 0;   // slot 5: null when empty
  virtual void* PICODEX_STDCALL GetData() = 0;                // slot 6
};

class IStatusEx : public IStatus {
  PICODEX_INTERFACE_BASICS(IStatusEx)
  virtual const char16_t* PICODEX_STDCALL GetSourceFile() = 0;  // slot 7: empty string when not set
  virtual int32_t PICODEX_STDCALL GetSourceLine() = 0;          // slot 8
};

class IDisplayable : public IUnknown {
  PICODEX_INTERFACE_BASICS(IDisplayable)
  virtual int32_t PICODEX_STDCALL Display(uint32_t how) = 0;  // slot 3
};

// ---------------------------------------------------------------------------
// Host objects

class IMetaDataSet;
class IMetaDataWriter;
class ICustomMetaDataObject;

// A host image as handed to writers, filters and the metadata adjuster.
class IImage : public IUnknown {
  PICODEX_INTERFACE_BASICS(IImage)
  virtual int32_t PICODEX_STDCALL HostSlot3() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot4() = 0;
  virtual int32_t PICODEX_STDCALL GetStride(int32_t reserved) = 0;                     // slot 5
  virtual bool PICODEX_STDCALL GetResolution(int32_t* x_dpi, int32_t* y_dpi) = 0;      // slot 6
  virtual bool PICODEX_STDCALL SetResolution(int32_t x_dpi, int32_t y_dpi) = 0;        // slot 7
  virtual bool PICODEX_STDCALL GetSize(int32_t* width, int32_t* height) = 0;           // slot 8
  virtual int32_t PICODEX_STDCALL HostSlot9() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot10() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot11() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot12() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot13() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot14() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot15() = 0;
  virtual uint8_t* PICODEX_STDCALL GetBits() = 0;                                      // slot 16
  virtual HBITMAP PICODEX_STDCALL GetBitmapHandle() = 0;                               // slot 17
  virtual bool PICODEX_STDCALL GetMetaData(IMetaDataSet** metadata) = 0;               // slot 18
};

// The writing face of a host image, reached by a query on the image object. It
// extends the image's slots: 5 GetStride, 7 SetResolution, 16 GetBits stay where
// IImage has them.
class IImageWriter : public IImage {
  PICODEX_INTERFACE_BASICS(IImageWriter)
  virtual bool PICODEX_STDCALL AttachMetaData(IMetaDataSet* metadata) = 0;             // slot 19
  virtual bool PICODEX_STDCALL CreateImage(int32_t width, int32_t height, int32_t bpp,
                           IStatus** status) = 0;                      // slot 20
};

class IPluginManager : public IUnknown {
  PICODEX_INTERFACE_BASICS(IPluginManager)
  virtual int32_t PICODEX_STDCALL HostSlot3() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot4() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot5() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot6() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot7() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot8() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot9() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot10() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot11() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot12() = 0;
  virtual bool PICODEX_STDCALL CreateImage(IImage** image, IImage* model) = 0;         // slot 13
  virtual bool PICODEX_STDCALL CreateMetaData(IMetaDataWriter** container) = 0;        // slot 14
};

class IHostLanguage : public IUnknown {
  PICODEX_INTERFACE_BASICS(IHostLanguage)
  virtual LANGID PICODEX_STDCALL GetLanguage() = 0;  // slot 3
};

class IMetaDataSet : public IUnknown {
  PICODEX_INTERFACE_BASICS(IMetaDataSet)
  virtual int32_t PICODEX_STDCALL GetEntryCount() = 0;                                      // slot 3
  virtual const char16_t* PICODEX_STDCALL GetEntryName(int32_t index) = 0;                  // slot 4
  virtual uint32_t PICODEX_STDCALL GetEntryType(const char16_t* name) = 0;                  // slot 5
  virtual int32_t PICODEX_STDCALL GetValueCount(const char16_t* name) = 0;                  // slot 6
  virtual bool PICODEX_STDCALL GetEntryFlags(const char16_t* name, uint32_t* flags) = 0;    // slot 7
  virtual int32_t PICODEX_STDCALL FindEntry(const char16_t* name) = 0;                      // slot 8: <0 absent
  virtual bool PICODEX_STDCALL GetValue(const char16_t* name, void* buffer, uint32_t* size) = 0;  // slot 9
};

class IMetaDataWriter : public IUnknown {
  PICODEX_INTERFACE_BASICS(IMetaDataWriter)
  virtual bool PICODEX_STDCALL SetEntry(const char16_t* name, uint32_t type, const void* value, int32_t count,
                        uint32_t flags, ICustomMetaDataObject* display,
                        uint32_t reserved) = 0;                                    // slot 3
  virtual bool PICODEX_STDCALL AddValueName(const char16_t* name, int32_t value, const char16_t* text) = 0;  // 4
  virtual bool PICODEX_STDCALL RemoveEntry(const char16_t* name) = 0;                              // slot 5
};

class IMetaDataDisplay : public IUnknown {
  PICODEX_INTERFACE_BASICS(IMetaDataDisplay)
  virtual int32_t PICODEX_STDCALL HostSlot3() = 0;
  virtual int32_t PICODEX_STDCALL HostSlot4() = 0;
  virtual bool PICODEX_STDCALL GetDisplayEntry(const char16_t* name, ICustomMetaDataObject** entry) = 0;  // 5
};

// Progress of a filter run; never reference-counted or queried by the plug-in.
class IFilterProgress : public IUnknown {
  PICODEX_INTERFACE_BASICS(IFilterProgress)
  virtual void PICODEX_STDCALL SetText(const char16_t* caption) = 0;       // slot 3
  virtual void PICODEX_STDCALL SetStep(int32_t step, int32_t steps) = 0;   // slot 4
  virtual void PICODEX_STDCALL Finish(int32_t how) = 0;                    // slot 5
};

// ---------------------------------------------------------------------------
// Components

class IHaveID {
  PICODEX_INTERFACE_BASICS(IHaveID)
  virtual const Guid* PICODEX_STDCALL GetID() = 0;  // slot 0
};

class IComponentBase : public IUnknown, public IHaveID {
  PICODEX_INTERFACE_BASICS(IComponentBase)
  virtual const char16_t* PICODEX_STDCALL GetName() = 0;                                         // slot 3
  virtual int32_t PICODEX_STDCALL GetType() = 0;                                                 // slot 4
  virtual uint32_t PICODEX_STDCALL GetFlags() = 0;                                               // slot 5
  virtual bool PICODEX_STDCALL GetIconLocation(char16_t* path, uint32_t path_chars, int32_t* icon_index) = 0;  // 6
  virtual int32_t PICODEX_STDCALL GetPriority() = 0;                                             // slot 7
};

class IComponent : public IComponentBase {
  PICODEX_INTERFACE_BASICS(IComponent)
  virtual bool PICODEX_STDCALL Initialize(IPluginManager* plugin_manager, uint32_t reserved) = 0;  // slot 8
  virtual bool PICODEX_STDCALL Terminate(uint32_t reserved) = 0;                                 // slot 9
};

class IComponentEnum : public IUnknown {
  PICODEX_INTERFACE_BASICS(IComponentEnum)
  virtual int32_t PICODEX_STDCALL GetCount() = 0;                                    // slot 3
  virtual bool PICODEX_STDCALL GetComponent(int32_t index, IComponent** component) = 0;  // slot 4
};

class IExtList : public IUnknown {
  PICODEX_INTERFACE_BASICS(IExtList)
  virtual int32_t PICODEX_STDCALL GetExtensionCount() = 0;                 // slot 3
  virtual const char16_t* PICODEX_STDCALL GetExtension(int32_t index) = 0;  // slot 4
};

class IObject : public IUnknown {
  PICODEX_INTERFACE_BASICS(IObject)
  virtual void PICODEX_STDCALL Reserved() = 0;  // slot 3
};

// Picodex's own addition to the source item CreateSource hands out (its IObject
// face answers a query for IID_IDecodeReport): whether the file was damaged. A
// reader still delivers a picture from a file that breaks off or holds corrupt
// data, as hosts show partial pictures; a host that must not take such a picture
// for the file's whole content (one about to replace the file) asks here. Hosts
// that never ask see the usual interfaces unchanged.
class IDecodeReport : public IUnknown {
  PICODEX_INTERFACE_BASICS(IDecodeReport)
  virtual bool PICODEX_STDCALL IsDamaged() = 0;                 // slot 3
  // What the decoder found ("Premature end of JPEG file"), or null when sound;
  // valid while the item lives.
  virtual const char16_t* PICODEX_STDCALL GetDamage() = 0;      // slot 4
};

class ISourceFactory : public IUnknown {
  PICODEX_INTERFACE_BASICS(ISourceFactory)
  virtual bool PICODEX_STDCALL CreateSource(const char16_t* file_name, IUnknown* image, IObject** item,
                            IStatus** status) = 0;   // slot 3
  virtual bool PICODEX_STDCALL GetSaverID(Guid* saver_id) = 0;       // slot 4
};

class IMetaDataAdjuster : public IUnknown {
  PICODEX_INTERFACE_BASICS(IMetaDataAdjuster)
  virtual bool PICODEX_STDCALL AdjustMetaData(IImage* image) = 0;  // slot 3
};

class IImageSaver : public IObject {
  PICODEX_INTERFACE_BASICS(IImageSaver)
  virtual bool PICODEX_STDCALL Save(const char16_t* file_name, IImage* image, IStatus** status) = 0;  // slot 4
};

class IImageSaverFactory : public IUnknown {
  PICODEX_INTERFACE_BASICS(IImageSaverFactory)
  virtual bool PICODEX_STDCALL CreateSaver(IImageSaver** saver, IStatus** status) = 0;  // slot 3
};

class IConfigurable : public IUnknown {
  PICODEX_INTERFACE_BASICS(IConfigurable)
  virtual bool PICODEX_STDCALL Configure(uint32_t reserved) = 0;  // slot 3
};

class IFilter : public IUnknown {
  PICODEX_INTERFACE_BASICS(IFilter)
  virtual bool PICODEX_STDCALL HasDialog() = 0;                  // slot 3
  virtual bool PICODEX_STDCALL ShowDialog(HWND parent) = 0;      // slot 4
  virtual bool PICODEX_STDCALL Apply(IImage* image, IImage** result, IFilterProgress* progress,
                     IStatus** status) = 0;      // slot 5
};

class IFilterFactory : public IComponent {
  PICODEX_INTERFACE_BASICS(IFilterFactory)
  virtual bool PICODEX_STDCALL CreateFilter(IImage* image, IFilter** filter, IStatus** status) = 0;  // slot 10
};

class IHaveFormat {
  PICODEX_INTERFACE_BASICS(IHaveFormat)
  virtual void PICODEX_STDCALL SetFormat(const char16_t* format) = 0;                    // slot 0
  virtual int32_t PICODEX_STDCALL GetFormat(char16_t* buffer, int32_t chars) = 0;        // slot 1
};

class ICustomMetaDataObject : public IUnknown {
  PICODEX_INTERFACE_BASICS(ICustomMetaDataObject)
  virtual int32_t PICODEX_STDCALL GetLineCount() = 0;  // slot 3
  virtual const char16_t* PICODEX_STDCALL GetText(int32_t line, uint32_t type, const void* value, int32_t count,
                                  uint32_t reserved) = 0;  // slot 4
};

#undef PICODEX_INTERFACE_BASICS

// The layout hosts rely on, on every target: an object's first word is its table,
// an interface adds no data, and a component's identifier face (IHaveID) is the
// word right after its primary table. Strings are char16_t, which has Windows'
// wchar_t layout: a Windows host passes its wide strings through unchanged.
static_assert(sizeof(IUnknown) == sizeof(void*) && sizeof(IHaveID) == sizeof(void*));
static_assert(sizeof(IComponent) == 2 * sizeof(void*) && sizeof(IFilterFactory) == 2 * sizeof(void*));
static_assert(sizeof(bool) == 1 && sizeof(char16_t) == 2 && sizeof(HRESULT) == 4 && sizeof(LANGID) == 2);
static_assert(offsetof(Guid, data2) == 4 && offsetof(Guid, data3) == 6 && offsetof(Guid, data4) == 8);
#if defined(_WIN32)
static_assert(sizeof(wchar_t) == sizeof(char16_t));
#endif

// The plug-in's only export.
using GetPrimaryComponentFn = bool(PICODEX_STDCALL*)(IComponent** component);
inline constexpr const char kEntryPointName[] = "PHOTO_PLUGIN_GetPrimaryComponent";

}  // namespace picodex

#endif  // PICODEX_INTERFACES_H_

/* The plug-in contract for hosts written in C: the interfaces as tables of function
 * pointers, slot for slot what the C++ classes of interfaces.h lay out (the first
 * word of every object is its table; `self` is the object the call is made on).
 *
 * Only the interfaces a host needs to list components, read, write and filter
 * pictures are spelt out here; objects a C host receives but never calls stay
 * opaque. Booleans are one byte (C99 bool), strings are UTF-16 (PicodexChar16
 * units, zero-terminated), identifiers are 16-byte GUIDs compared byte for byte.
 *
 * A component also carries a second table (its identifier) right after the first
 * word: PicodexComponentId() reaches it. */
#ifndef PICODEX_PICODEX_C_H_
#define PICODEX_PICODEX_C_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The calling convention of every slot and of the entry point: the one COM uses on
 * 32-bit Windows (the callee pops its arguments), nothing elsewhere. */
#if !defined(PICODEX_STDCALL)
#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define PICODEX_STDCALL __stdcall
#else
#define PICODEX_STDCALL
#endif
#endif

typedef int32_t PicodexResult; /* 0 success, negative failure */

/* A UTF-16 code unit. Windows' wchar_t is exactly that, so a Windows host passes
 * its own wide strings (L"photo.jpg", the W functions' results) straight through. */
#if defined(_WIN32)
#include <wchar.h>
typedef wchar_t PicodexChar16;
#else
typedef uint16_t PicodexChar16;
#endif

typedef struct PicodexGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} PicodexGuid;

static inline bool PicodexGuidEqual(const PicodexGuid* a, const PicodexGuid* b) {
  return memcmp(a, b, sizeof(PicodexGuid)) == 0;
}

#define PICODEX_S_OK ((PicodexResult)0)
#define PICODEX_E_NOINTERFACE ((PicodexResult)0x80004002u)
#define PICODEX_E_INVALIDARG ((PicodexResult)0x80070057u)

/* Component kinds (PicodexComponentVtbl.GetType). */
enum {
  PICODEX_COMPONENT_ENUMERATOR = 1,
  PICODEX_COMPONENT_READER = 2,
  PICODEX_COMPONENT_WRITER = 3,
  PICODEX_COMPONENT_FILTER = 4
};

/* Interface identifiers. */
static const PicodexGuid PICODEX_IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const PicodexGuid PICODEX_IID_IComponentEnum = {0x97017179, 0x47B3, 0x4724, {0x95, 0xFD, 0x2A, 0xEE, 0xE1, 0xEC, 0x4C, 0x76}};
static const PicodexGuid PICODEX_IID_IExtList = {0x16590F0E, 0xAD00, 0x4206, {0x83, 0x49, 0x2F, 0x07, 0x67, 0x60, 0xA2, 0xF1}};
static const PicodexGuid PICODEX_IID_ISourceFactory = {0x6B1B1D7F, 0x628B, 0x4B11, {0xAC, 0x74, 0x47, 0x61, 0x88, 0x26, 0xA1, 0x04}};
static const PicodexGuid PICODEX_IID_IImageSaverFactory = {0xE1262EF3, 0x6E29, 0x450A, {0xA1, 0xBF, 0xC2, 0x6F, 0xAA, 0x62, 0xC7, 0x87}};
static const PicodexGuid PICODEX_IID_IFilterFactory = {0x15C18D22, 0xF71E, 0x4B9E, {0xB6, 0x35, 0x8B, 0xD5, 0xF4, 0xD0, 0x94, 0x7A}};
static const PicodexGuid PICODEX_IID_IStatusEx = {0x79AB9CF1, 0x8662, 0x4403, {0xA9, 0xEB, 0xA6, 0x62, 0x86, 0x69, 0x75, 0x98}};
static const PicodexGuid PICODEX_IID_IHostLanguage = {0xD755A7E8, 0x5507, 0x4653, {0x85, 0x7C, 0x71, 0x94, 0xC6, 0x72, 0x58, 0x94}};
static const PicodexGuid PICODEX_IID_IImageWriter = {0x3AB78644, 0x969B, 0x4BC8, {0x80, 0x2D, 0x3E, 0xE9, 0x0E, 0xB9, 0xAF, 0x27}};

/* Slots 0 to 2 of every interface. */
#define PICODEX_UNKNOWN_SLOTS(Self)                                                   \
  PicodexResult (PICODEX_STDCALL *QueryInterface)(Self * self, const PicodexGuid* iid, void** object); \
  uint32_t (PICODEX_STDCALL *AddRef)(Self * self);                                                    \
  uint32_t (PICODEX_STDCALL *Release)(Self * self)

typedef struct PicodexUnknown PicodexUnknown;
typedef struct PicodexUnknownVtbl {
  PICODEX_UNKNOWN_SLOTS(PicodexUnknown);
} PicodexUnknownVtbl;
struct PicodexUnknown {
  const PicodexUnknownVtbl* vtbl;
};

/* ---- Objects the plug-in hands to the host ---- */

typedef struct PicodexStatus PicodexStatus;
typedef struct PicodexStatusVtbl {
  PICODEX_UNKNOWN_SLOTS(PicodexStatus);
  int32_t (PICODEX_STDCALL *GetPluginError)(PicodexStatus* self);           /* 3: 3 decode, 5 null argument, 6 host image, 11 encode */
  int32_t (PICODEX_STDCALL *GetSystemError)(PicodexStatus* self);           /* 4 */
  const PicodexChar16* (PICODEX_STDCALL *GetMessage)(PicodexStatus* self);  /* 5: null when empty */
  void* (PICODEX_STDCALL *GetData)(PicodexStatus* self);                    /* 6 */
  /* IStatusEx (query PICODEX_IID_IStatusEx first): */
  const PicodexChar16* (PICODEX_STDCALL *GetSourceFile)(PicodexStatus* self); /* 7 */
  int32_t (PICODEX_STDCALL *GetSourceLine)(PicodexStatus* self);              /* 8 */
} PicodexStatusVtbl;
struct PicodexStatus {
  const PicodexStatusVtbl* vtbl;
};

typedef struct PicodexPluginManager PicodexPluginManager;

typedef struct PicodexComponent PicodexComponent;
typedef struct PicodexComponentVtbl {
  PICODEX_UNKNOWN_SLOTS(PicodexComponent);
  const PicodexChar16* (PICODEX_STDCALL *GetName)(PicodexComponent* self);  /* 3 */
  int32_t (PICODEX_STDCALL *GetType)(PicodexComponent* self);               /* 4 */
  uint32_t (PICODEX_STDCALL *GetFlags)(PicodexComponent* self);             /* 5 */
  bool (PICODEX_STDCALL *GetIconLocation)(PicodexComponent* self, PicodexChar16* path, uint32_t path_chars,
                          int32_t* icon_index);             /* 6 */
  int32_t (PICODEX_STDCALL *GetPriority)(PicodexComponent* self);           /* 7 */
  bool (PICODEX_STDCALL *Initialize)(PicodexComponent* self, PicodexPluginManager* manager, uint32_t reserved); /* 8 */
  bool (PICODEX_STDCALL *Terminate)(PicodexComponent* self, uint32_t reserved);                                 /* 9 */
} PicodexComponentVtbl;
struct PicodexComponent {
  const PicodexComponentVtbl* vtbl;
};

/* The identifier face of a component: the object's second word. */
typedef struct PicodexHaveId PicodexHaveId;
typedef struct PicodexHaveIdVtbl {
  const PicodexGuid* (PICODEX_STDCALL *GetID)(PicodexHaveId* self); /* 0 */
} PicodexHaveIdVtbl;
struct PicodexHaveId {
  const PicodexHaveIdVtbl* vtbl;
};
static inline const PicodexGuid* PicodexComponentId(PicodexComponent* component) {
  PicodexHaveId* id = (PicodexHaveId*)((char*)component + sizeof(void*));
  return id->vtbl->GetID(id);
}

typedef struct PicodexComponentEnum PicodexComponentEnum;
typedef struct PicodexComponentEnumVtbl {
  PICODEX_UNKNOWN_SLOTS(PicodexComponentEnum);
  int32_t (PICODEX_STDCALL *GetCount)(PicodexComponentEnum* self);                                        /* 3 */
  bool (PICODEX_STDCALL *GetComponent)(PicodexComponentEnum* self, int32_t index, PicodexComponent** out); /* 4 */
} PicodexComponentEnumVtbl;
struct PicodexComponentEnum {
  const PicodexComponentEnumVtbl* vtbl;
};

typedef struct PicodexExtList PicodexExtList;
typedef struct PicodexExtListVtbl {
  PICODEX_UNKNOWN_SLOTS(PicodexExtList);
  int32_t (PICODEX_STDCALL *GetExtensionCount)(PicodexExtList* self);                   /* 3 */
  const PicodexChar16* (PICODEX_STDCALL *GetExtension)(PicodexExtList* self, int32_t i); /* 4: lower case, no dot */
} PicodexExtListVtbl;
struct PicodexExtList {
  const PicodexExtListVtbl* vtbl;
};

typedef struct PicodexImage PicodexImage;

typedef struct PicodexSourceFactory PicodexSourceFactory;
typedef struct PicodexSourceFactoryVtbl {
  PICODEX_UNKNOWN_SLOTS(PicodexSourceFactory);
  /* 3: decodes `file_name` into `image` (a host image, see below); `item` may be null. */
  bool (PICODEX_STDCALL *CreateSource)(PicodexSourceFactory* self, const PicodexChar16* file_name, PicodexUnknown* image,
                       PicodexUnknown** item, PicodexStatus** status);
  bool (PICODEX_STDCALL *GetSaverID)(PicodexSourceFactory* self, PicodexGuid* saver_id); /* 4 */
} PicodexSourceFactoryVtbl;
struct PicodexSourceFactory {
  const PicodexSourceFactoryVtbl* vtbl;
};

typedef struct PicodexImageSaver PicodexImageSaver;
typedef struct PicodexImageSaverVtbl {
  PICODEX_UNKNOWN_SLOTS(PicodexImageSaver);
  void (PICODEX_STDCALL *Reserved)(PicodexImageSaver* self);                                      /* 3 */
  bool (PICODEX_STDCALL *Save)(PicodexImageSaver* self, const PicodexChar16* file_name, PicodexImage* image,
               PicodexStatus** status);                                           /* 4 */
} PicodexImageSaverVtbl;
struct PicodexImageSaver {
  const PicodexImageSaverVtbl* vtbl;
};

typedef struct PicodexImageSaverFactory PicodexImageSaverFactory;
typedef struct PicodexImageSaverFactoryVtbl {
  PICODEX_UNKNOWN_SLOTS(PicodexImageSaverFactory);
  bool (PICODEX_STDCALL *CreateSaver)(PicodexImageSaverFactory* self, PicodexImageSaver** saver, PicodexStatus** status); /* 3 */
} PicodexImageSaverFactoryVtbl;
struct PicodexImageSaverFactory {
  const PicodexImageSaverFactoryVtbl* vtbl;
};

/* ---- Objects the host implements and hands to the plug-in ---- */

typedef struct PicodexMetaDataSet PicodexMetaDataSet;         /* opaque here */
typedef struct PicodexMetaDataWriter PicodexMetaDataWriter;   /* opaque here */

/* The host image: one object answering PICODEX_IID_IUnknown and
 * PICODEX_IID_IImageWriter with itself. Pixels are 32 bits (blue, green, red,
 * fourth byte), rows bottom-up, `GetStride` bytes apart. */
typedef struct PicodexImageVtbl {
  PICODEX_UNKNOWN_SLOTS(PicodexImage);
  int32_t (PICODEX_STDCALL *HostSlot3)(PicodexImage* self);
  int32_t (PICODEX_STDCALL *HostSlot4)(PicodexImage* self);
  int32_t (PICODEX_STDCALL *GetStride)(PicodexImage* self, int32_t reserved);                 /* 5 */
  bool (PICODEX_STDCALL *GetResolution)(PicodexImage* self, int32_t* x_dpi, int32_t* y_dpi);  /* 6: false when unknown */
  bool (PICODEX_STDCALL *SetResolution)(PicodexImage* self, int32_t x_dpi, int32_t y_dpi);    /* 7 */
  bool (PICODEX_STDCALL *GetSize)(PicodexImage* self, int32_t* width, int32_t* height);       /* 8 */
  int32_t (PICODEX_STDCALL *HostSlot9)(PicodexImage* self);
  int32_t (PICODEX_STDCALL *HostSlot10)(PicodexImage* self);
  int32_t (PICODEX_STDCALL *HostSlot11)(PicodexImage* self);
  int32_t (PICODEX_STDCALL *HostSlot12)(PicodexImage* self);
  int32_t (PICODEX_STDCALL *HostSlot13)(PicodexImage* self);
  int32_t (PICODEX_STDCALL *HostSlot14)(PicodexImage* self);
  int32_t (PICODEX_STDCALL *HostSlot15)(PicodexImage* self);
  uint8_t* (PICODEX_STDCALL *GetBits)(PicodexImage* self);                                    /* 16 */
  void* (PICODEX_STDCALL *GetBitmapHandle)(PicodexImage* self);                               /* 17: may be null */
  bool (PICODEX_STDCALL *GetMetaData)(PicodexImage* self, PicodexMetaDataSet** metadata);     /* 18 */
  bool (PICODEX_STDCALL *AttachMetaData)(PicodexImage* self, PicodexMetaDataSet* metadata);   /* 19 */
  /* 20: allocates the pixels; the plug-in asks for bpp 32. */
  bool (PICODEX_STDCALL *CreateImage)(PicodexImage* self, int32_t width, int32_t height, int32_t bpp, PicodexStatus** status);
} PicodexImageVtbl;
struct PicodexImage {
  const PicodexImageVtbl* vtbl;
};

/* The plug-in manager, handed to every component's Initialize. It answers a query
 * for PICODEX_IID_IHostLanguage with an object whose slot 3 gives the host's
 * language (a Windows language identifier such as 0x0409). */
typedef struct PicodexPluginManagerVtbl {
  PICODEX_UNKNOWN_SLOTS(PicodexPluginManager);
  int32_t (PICODEX_STDCALL *HostSlot3)(PicodexPluginManager* self);
  int32_t (PICODEX_STDCALL *HostSlot4)(PicodexPluginManager* self);
  int32_t (PICODEX_STDCALL *HostSlot5)(PicodexPluginManager* self);
  int32_t (PICODEX_STDCALL *HostSlot6)(PicodexPluginManager* self);
  int32_t (PICODEX_STDCALL *HostSlot7)(PicodexPluginManager* self);
  int32_t (PICODEX_STDCALL *HostSlot8)(PicodexPluginManager* self);
  int32_t (PICODEX_STDCALL *HostSlot9)(PicodexPluginManager* self);
  int32_t (PICODEX_STDCALL *HostSlot10)(PicodexPluginManager* self);
  int32_t (PICODEX_STDCALL *HostSlot11)(PicodexPluginManager* self);
  int32_t (PICODEX_STDCALL *HostSlot12)(PicodexPluginManager* self);
  bool (PICODEX_STDCALL *CreateImage)(PicodexPluginManager* self, PicodexImage** image, PicodexImage* model); /* 13 */
  bool (PICODEX_STDCALL *CreateMetaData)(PicodexPluginManager* self, PicodexMetaDataWriter** container);    /* 14 */
} PicodexPluginManagerVtbl;
struct PicodexPluginManager {
  const PicodexPluginManagerVtbl* vtbl;
};

typedef struct PicodexHostLanguage PicodexHostLanguage;
typedef struct PicodexHostLanguageVtbl {
  PICODEX_UNKNOWN_SLOTS(PicodexHostLanguage);
  uint16_t (PICODEX_STDCALL *GetLanguage)(PicodexHostLanguage* self); /* 3 */
} PicodexHostLanguageVtbl;
struct PicodexHostLanguage {
  const PicodexHostLanguageVtbl* vtbl;
};

#undef PICODEX_UNKNOWN_SLOTS

/* The layout both sides rely on, checked wherever this header is compiled (32- and
 * 64-bit alike): a slot is one pointer, so slot n sits n pointers into its table. */
#ifdef __cplusplus
#define PICODEX_LAYOUT_CHECK(condition, what) static_assert(condition, what)
#else
#define PICODEX_LAYOUT_CHECK(condition, what) _Static_assert(condition, what)
#endif
#define PICODEX_SLOT_AT(Vtbl, slot, n) (offsetof(Vtbl, slot) == (n) * sizeof(void*))
PICODEX_LAYOUT_CHECK(sizeof(bool) == 1, "booleans are one byte");
PICODEX_LAYOUT_CHECK(sizeof(PicodexChar16) == 2, "strings are UTF-16");
PICODEX_LAYOUT_CHECK(sizeof(PicodexGuid) == 16 && offsetof(PicodexGuid, data2) == 4 &&
                         offsetof(PicodexGuid, data3) == 6 && offsetof(PicodexGuid, data4) == 8,
                     "a GUID is 16 bytes: 32-, 16-, 16-bit fields, then 8 bytes");
PICODEX_LAYOUT_CHECK(PICODEX_SLOT_AT(PicodexUnknownVtbl, Release, 2), "IUnknown slots");
PICODEX_LAYOUT_CHECK(PICODEX_SLOT_AT(PicodexStatusVtbl, GetData, 6) &&
                         PICODEX_SLOT_AT(PicodexStatusVtbl, GetSourceLine, 8),
                     "status slots");
PICODEX_LAYOUT_CHECK(PICODEX_SLOT_AT(PicodexComponentVtbl, GetPriority, 7) &&
                         PICODEX_SLOT_AT(PicodexComponentVtbl, Terminate, 9),
                     "component slots");
PICODEX_LAYOUT_CHECK(PICODEX_SLOT_AT(PicodexComponentEnumVtbl, GetComponent, 4), "enumerator slots");
PICODEX_LAYOUT_CHECK(PICODEX_SLOT_AT(PicodexExtListVtbl, GetExtension, 4), "extension list slots");
PICODEX_LAYOUT_CHECK(PICODEX_SLOT_AT(PicodexSourceFactoryVtbl, GetSaverID, 4), "reader factory slots");
PICODEX_LAYOUT_CHECK(PICODEX_SLOT_AT(PicodexImageSaverVtbl, Save, 4), "saver slots");
PICODEX_LAYOUT_CHECK(PICODEX_SLOT_AT(PicodexImageSaverFactoryVtbl, CreateSaver, 3), "writer factory slots");
PICODEX_LAYOUT_CHECK(PICODEX_SLOT_AT(PicodexImageVtbl, GetStride, 5) &&
                         PICODEX_SLOT_AT(PicodexImageVtbl, GetSize, 8) &&
                         PICODEX_SLOT_AT(PicodexImageVtbl, GetBits, 16) &&
                         PICODEX_SLOT_AT(PicodexImageVtbl, GetMetaData, 18) &&
                         PICODEX_SLOT_AT(PicodexImageVtbl, CreateImage, 20),
                     "host image slots");
PICODEX_LAYOUT_CHECK(PICODEX_SLOT_AT(PicodexPluginManagerVtbl, CreateImage, 13) &&
                         PICODEX_SLOT_AT(PicodexPluginManagerVtbl, CreateMetaData, 14),
                     "plug-in manager slots");
PICODEX_LAYOUT_CHECK(PICODEX_SLOT_AT(PicodexHostLanguageVtbl, GetLanguage, 3), "host language slot");
#undef PICODEX_SLOT_AT
#undef PICODEX_LAYOUT_CHECK

/* The plug-in's only export. */
typedef bool (PICODEX_STDCALL *PicodexGetPrimaryComponentFn)(PicodexComponent** component);
#define PICODEX_ENTRY_POINT "PHOTO_PLUGIN_GetPrimaryComponent"

#ifdef __cplusplus
}
#endif

#endif /* PICODEX_PICODEX_C_H_ */

/* A host written in C that knows the plug-in only by its binary contract: every
 * interface is an array of function pointers, every call is made by slot number
 * from the tables below, and none of the project's headers is included. It loads
 * the real plug-in, drives each kind of component through its interfaces, and
 * checks the results. A slot moved in the C++ declarations would pass every test
 * built from those same declarations; here it is a failure.
 *
 * Built a second time with ABI_SWAP_TWO_SLOTS, which exchanges two slots in the
 * local copy of the component interface, to show that this host notices.
 *
 * Usage: abi_host PLUGIN_PATH WORK_DIR */
#include <dlfcn.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>

/* ------------------------------------------------------------------------ */
/* The contract, declared here on its own                                   */

typedef void (*Slot)(void);
/* An interface pointer points at an object whose first word is its slot array. */
typedef struct Object {
  /* Host objects such as HostImage start with this same member, so a pointer to one can be cast to
     Object* and called through METHOD like a plug-in object. */
  const Slot* slots;
} Object;

/* Casts the slot to a function taking the object first and then the listed argument types. The
   compiler cannot check these against the plug-in, so the return and argument types at each call
   must repeat the contract exactly. The ## drops the comma when no further types are given.
   Callers name the object again as the first argument, so it should be an expression without side
   effects. */
#define METHOD(object, slot, Ret, ...) ((Ret(*)(Object*, ##__VA_ARGS__))((object)->slots[slot]))

/* The members add up to 4 + 2 + 2 + 8 = 16 bytes with no padding between them, which is what lets
   SameGuid compare two of these with memcmp. */
typedef struct Guid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
} Guid;

/* Expands to a braced initializer, not an expression, so it can stand only where an object is
   being initialized. */
#define GUID(a, b, c, d0, d1, d2, d3, d4, d5, d6, d7) {a, b, c, {d0, d1, d2, d3, d4, d5, d6, d7}}

static const Guid kIUnknown = GUID(0x00000000, 0x0000, 0x0000, 0xC0, 0, 0, 0, 0, 0, 0, 0x46);
static const Guid kIComponent = GUID(0x730ED4B2, 0xB251, 0x4D1F, 0xA8, 0x7B, 0x88, 0x0B, 0xAF, 0x8D, 0x19, 0x3E);
static const Guid kIComponentEnum = GUID(0x97017179, 0x47B3, 0x4724, 0x95, 0xFD, 0x2A, 0xEE, 0xE1, 0xEC, 0x4C, 0x76);
static const Guid kIExtList = GUID(0x16590F0E, 0xAD00, 0x4206, 0x83, 0x49, 0x2F, 0x07, 0x67, 0x60, 0xA2, 0xF1);
static const Guid kISourceFactory = GUID(0x6B1B1D7F, 0x628B, 0x4B11, 0xAC, 0x74, 0x47, 0x61, 0x88, 0x26, 0xA1, 0x04);
static const Guid kIMetaDataAdjuster = GUID(0x4D108E13, 0xAF87, 0x437B, 0xB3, 0xE3, 0xA8, 0x1A, 0xE2, 0xE5, 0xC8, 0x12);
static const Guid kIObject = GUID(0x432C21F4, 0x6C17, 0x4384, 0x9D, 0xD9, 0x0F, 0x6F, 0x55, 0x16, 0xA2, 0x4D);
static const Guid kIImageSaverFactory = GUID(0xE1262EF3, 0x6E29, 0x450A, 0xA1, 0xBF, 0xC2, 0x6F, 0xAA, 0x62, 0xC7, 0x87);
static const Guid kIConfigurable = GUID(0x3B3FE171, 0xF65F, 0x4B36, 0x89, 0xF1, 0x8D, 0x7F, 0x0F, 0xC5, 0x90, 0x78);
static const Guid kIFilterFactory = GUID(0x15C18D22, 0xF71E, 0x4B9E, 0xB6, 0x35, 0x8B, 0xD5, 0xF4, 0xD0, 0x94, 0x7A);
static const Guid kIFilter = GUID(0xBB9DDF91, 0x9EC5, 0x4168, 0x95, 0xE0, 0xD6, 0x28, 0x77, 0xF5, 0xA7, 0xC8);
static const Guid kIStatus = GUID(0x2FE1527E, 0x61F1, 0x490D, 0x80, 0x96, 0x41, 0xF8, 0x95, 0x04, 0xD4, 0xCC);
static const Guid kIStatusEx = GUID(0x79AB9CF1, 0x8662, 0x4403, 0xA9, 0xEB, 0xA6, 0x62, 0x86, 0x69, 0x75, 0x98);
static const Guid kIDisplayable = GUID(0x672A29CD, 0xC256, 0x4EFE, 0xA4, 0xC7, 0x2D, 0x6E, 0x99, 0x9B, 0xDC, 0x24);
static const Guid kIHostLanguage = GUID(0xD755A7E8, 0x5507, 0x4653, 0x85, 0x7C, 0x71, 0x94, 0xC6, 0x72, 0x58, 0x94);
static const Guid kIImageWriter = GUID(0x3AB78644, 0x969B, 0x4BC8, 0x80, 0x2D, 0x3E, 0xE9, 0x0E, 0xB9, 0xAF, 0x27);

/* A class identifier, compared with what GetID returns; unlike the identifiers above it is not
   passed to QueryInterface. */
static const Guid kEnumeratorId = GUID(0x5148C5FA, 0x31D8, 0x4D01, 0xA5, 0x88, 0x20, 0xE3, 0x2B, 0xB6, 0x54, 0x6C);

#define S_OK 0
/* The casts turn the codes into the negative int32_t values that QueryInterface returns, so
   comparisons are between equal types. */
#define E_NOINTERFACE ((int32_t)0x80004002u)
#define E_INVALIDARG ((int32_t)0x80070057u)

/* IUnknown, first in every interface but IHaveID. */
enum { kQueryInterface = 0, kAddRef = 1, kRelease = 2 };

/* IComponentBase (with IUnknown first and IHaveID as its second base) and IComponent. */
#ifndef ABI_SWAP_TWO_SLOTS
enum { kGetName = 3, kGetType = 4, kGetFlags = 5, kGetIconLocation = 6, kGetPriority = 7 };
#else
/* With the exchange, asking the enumerator for its type really calls GetFlags. That gives 0 where
   CheckEnumerator expects 1, so the run fails as intended. */
enum { kGetName = 3, kGetType = 5, kGetFlags = 4, kGetIconLocation = 6, kGetPriority = 7 };
#endif
/* These follow directly on kGetPriority and complete the ten slots 0 to 9, which is why
   IFilterFactory's own first slot is 10. */
enum { kInitialize = 8, kTerminate = 9 };
/* IHaveID, the second base: its own slot array, one word after the first. */
enum { kGetID = 0 };
/* IComponentEnum */
enum { kGetCount = 3, kGetComponent = 4 };
/* IExtList */
enum { kGetExtensionCount = 3, kGetExtension = 4 };
/* IObject, and IImageSaver extending it */
enum { kReserved = 3, kSave = 4 };
/* ISourceFactory */
enum { kCreateSource = 3, kGetSaverID = 4 };
/* IMetaDataAdjuster */
enum { kAdjustMetaData = 3 };
/* IImageSaverFactory */
enum { kCreateSaver = 3 };
/* IFilterFactory: IComponent's ten slots, then */
enum { kCreateFilter = 10 };
/* IFilter */
enum { kHasDialog = 3, kShowDialog = 4, kApply = 5 };
/* IStatus, and IStatusEx extending it */
enum { kGetPluginError = 3, kGetSystemError = 4, kGetMessage = 5, kGetData = 6, kGetSourceFile = 7, kGetSourceLine = 8 };

/* Host interfaces: the image (IImage, and IImageWriter extending it), the plug-in
 * manager, the host language and filter progress. */
enum { kImageGetStride = 5, kImageGetResolution = 6, kImageSetResolution = 7, kImageGetSize = 8,
       /* Slots 3, 4 and 9 to 15 have no names here because the host fills them with functions that
          abort. kImageSlots is the length of the array, not a slot. */
       kImageGetBits = 16, kImageGetBitmapHandle = 17, kImageGetMetaData = 18, kImageAttachMetaData = 19,
       kImageCreateImage = 20, kImageSlots = 21 };
/* Slots 3 to 12 are likewise filled with aborting functions, and kManagerSlots is the array
   length. */
enum { kManagerCreateImage = 13, kManagerCreateMetaData = 14, kManagerSlots = 15 };
enum { kLanguageGetLanguage = 3, kLanguageSlots = 4 };
enum { kProgressSetText = 3, kProgressSetStep = 4, kProgressFinish = 5, kProgressSlots = 6 };

/* The component table: class identifier and kind, in enumeration order. */
static const struct {
  /* Used just in failure messages; it is not compared with the text GetName returns. */
  const char* name;
  Guid id;
  /* The value GetType must return: 2 for the readers, 3 for the writers and 4 for the filters. The
     enumerator itself, which is not in this table, answers 1. */
  int32_t type;
} kComponents[22] = {
    {"BMP reader", GUID(0x2283AE02, 0x407C, 0x4429, 0xB9, 0x29, 0x72, 0x78, 0xFB, 0xFF, 0x20, 0xE3), 2},
    {"JPEG writer", GUID(0x3612FB46, 0xAC05, 0x41E8, 0x8A, 0x6A, 0x0B, 0xA0, 0xF6, 0x1D, 0xE2, 0x78), 3},
    {"GIF writer", GUID(0x54E42300, 0xAE3C, 0x42D0, 0x81, 0xE2, 0xA2, 0xF7, 0xB2, 0x7C, 0x31, 0x53), 3},
    {"BMP writer", GUID(0xB2AC166D, 0x55C9, 0x4B51, 0x96, 0x64, 0x7B, 0xF2, 0xBD, 0xA3, 0x1E, 0x39), 3},
    {"TIFF writer", GUID(0x9C7086A7, 0x9215, 0x4393, 0x89, 0xF4, 0x54, 0x63, 0x24, 0x54, 0x73, 0x6F), 3},
    {"Targa writer", GUID(0x4F4354C5, 0x2E4B, 0x4F3B, 0x99, 0x09, 0x71, 0x0C, 0x30, 0xD6, 0x2A, 0xDD), 3},
    {"PNG writer", GUID(0x58C1B35F, 0x3E79, 0x41EC, 0x93, 0x1E, 0xB5, 0x9E, 0xCF, 0x3D, 0x8A, 0x09), 3},
    {"grey scale filter", GUID(0x17308B0E, 0x849D, 0x43C9, 0xA9, 0xDE, 0x2B, 0x58, 0xAC, 0xDF, 0x48, 0x15), 4},
    {"PCX writer", GUID(0xD278FC50, 0xD156, 0x4B80, 0x9C, 0x15, 0xF4, 0xE8, 0xE2, 0x7A, 0xB5, 0x31), 3},
    {"JPEG reader", GUID(0x83B01C88, 0x7117, 0x42E9, 0x8E, 0xE7, 0xFD, 0xF7, 0xC1, 0xA7, 0x91, 0x27), 2},
    {"PCX reader", GUID(0xC8A6AF65, 0x5212, 0x4E2B, 0x94, 0x31, 0x96, 0x3C, 0xF3, 0x0A, 0x27, 0xE4), 2},
    {"Sun Raster reader", GUID(0xD34E9A8B, 0x93A9, 0x4AA6, 0x86, 0xD3, 0xEB, 0xF5, 0x8A, 0xE4, 0x82, 0xD4), 2},
    {"anymap reader", GUID(0xCCD71290, 0x05D0, 0x4712, 0x82, 0x73, 0x1F, 0xD3, 0x58, 0xD0, 0xEA, 0xD1), 2},
    {"TIFF reader", GUID(0xA7F360BB, 0x01ED, 0x4E21, 0xA6, 0x09, 0xEA, 0x32, 0x86, 0x95, 0x16, 0x37), 2},
    {"PNG reader", GUID(0x6A0FEA52, 0x3A40, 0x40A5, 0xBA, 0x5F, 0xCC, 0xC0, 0x37, 0x40, 0x73, 0xA7), 2},
    {"Targa reader", GUID(0x95B9C83B, 0xFF7C, 0x4B27, 0xA5, 0xF9, 0x96, 0xA7, 0xB7, 0x25, 0x7E, 0xAA), 2},
    {"metafile reader", GUID(0x0A1B71FA, 0x3958, 0x4289, 0xB5, 0xB3, 0x01, 0xCD, 0xC7, 0x50, 0xE8, 0xC1), 2},
    {"GIF reader", GUID(0x21BBA604, 0xBAB8, 0x4307, 0xB5, 0x44, 0x28, 0xA0, 0x98, 0x18, 0x2C, 0x1B), 2},
    {"emboss filter", GUID(0xCF9AD458, 0x5375, 0x46D5, 0x8E, 0x05, 0xCE, 0xB4, 0xDE, 0xC2, 0x3D, 0x75), 4},
    {"find edges filter", GUID(0xADFA6162, 0x7AC6, 0x489D, 0xB0, 0x47, 0x43, 0xFA, 0xCB, 0x0D, 0x64, 0x68), 4},
    {"JPEG 2000 reader", GUID(0x0E4807F6, 0xB510, 0x4D7F, 0xB3, 0x28, 0x3C, 0x4B, 0x60, 0xE1, 0x2E, 0x48), 2},
    {"JPEG 2000 writer", GUID(0x57322560, 0x39F9, 0x4D76, 0x98, 0xB5, 0xBC, 0x6D, 0x26, 0x74, 0xBC, 0xC2), 3},
};
/* Positions in kComponents. They also serve as indexes for GetComponent, because CheckEnumerator
   requires the plug-in to list its components in the table's order. */
enum { kBmpReader = 0, kJpegWriter = 1, kBmpWriter = 3, kGreyScale = 7, kTargaReader = 15 };

/* ------------------------------------------------------------------------ */
/* Checks                                                                   */

static int failures = 0;

/* A failed check is counted and printed, but execution goes on, so code that needs the checked
   pointer must test it again. The condition is evaluated once and may therefore contain calls that
   change reference counts. The message must be a string literal, since it is joined to the "FAIL:
   " prefix, and its arguments are evaluated only on failure. */
#define CHECK(condition, ...)                     \
  do {                                            \
    if (!(condition)) {                           \
      ++failures;                                 \
      printf("FAIL: " __VA_ARGS__);               \
      printf("  (%s, line %d)\n", #condition, __LINE__); \
    }                                             \
  } while (0)

/* A null on either side counts as different, even when both are null. */
static bool SameGuid(const Guid* a, const Guid* b) { return a && b && memcmp(a, b, sizeof *a) == 0; }

/* Both strings must end at the same place. Against "bmp", the text "bm" fails in the loop because
   its terminator differs from 'p', and "bmpx" fails at the final test. Null text is a mismatch, so
   callers can pass a returned pointer straight in. */
static bool SameText(const char16_t* text, const char* ascii) {
  if (!text) return false;
  size_t i = 0;
  for (; ascii[i]; ++i) {
    if (text[i] != (char16_t)(unsigned char)ascii[i]) return false;
  }
  return text[i] == 0;
}

/* Widens byte by byte without decoding, so the text should be ASCII. The extra element from calloc
   is the terminator, and the caller frees the result. */
static char16_t* Wide(const char* ascii) {
  const size_t n = strlen(ascii);
  char16_t* out = calloc(n + 1, sizeof *out);
  for (size_t i = 0; i < n; ++i) out[i] = (unsigned char)ascii[i];
  return out;
}

/* Returns null when the interface is refused. On success the pointer may carry its own reference,
   so for counted objects such as savers, source items and status objects the caller must balance
   it with Release, even when the pointer equals the one queried. */
static Object* Query(Object* object, const Guid* iid) {
  Object* out = NULL;
  if (METHOD(object, kQueryInterface, int32_t, const Guid*, void**)(object, iid, (void**)&out) != S_OK) return NULL;
  return out;
}

/* Gives back the count that remains, which the checks compare with the exact number of references
   they expect to be left. */
static uint32_t Release(Object* object) { return METHOD(object, kRelease, uint32_t)(object); }

/* The IHaveID face of a component: its second base, one pointer after the first. */
static const Guid* IdOf(Object* component) {
  /* Relies on the C++ object layout in which each of the two bases has its own slot pointer. With
     8-byte pointers, the second one lies at offset 8. */
  Object* have_id = (Object*)((char*)component + sizeof(void*));
  /* The function in this slot expects the address of its own face, so have_id is passed as the
     object and not component. */
  return METHOD(have_id, kGetID, const Guid*)(have_id);
}

/* ------------------------------------------------------------------------ */
/* Host objects, built as slot arrays too                                   */

static void Unexpected(const char* object, int slot) {
  printf("FAIL: the plug-in called slot %d of the host's %s, which it never uses\n", slot, object);
  /* abort need not flush stdio buffers, so without this the message could be lost when output goes
     to a pipe or a file. */
  fflush(stdout);
  abort();
}
/* UNEXPECTED(Image, 3) defines ImageSlot3, the name the slot array below refers to. The real
   signature of the slot does not matter, because Unexpected aborts before anything is returned;
   the return statement just satisfies the function type. */
#define UNEXPECTED(object, n) \
  static int64_t object##Slot##n(Object* self) { Unexpected(#object, n); return 0; }

typedef struct HostImage {
  /* Must stay the first member, since the object is handed to the plug-in as an Object*. */
  const Slot* slots;
  int refs;
  /* stride is the distance in bytes between the starts of two rows, padding included. Width,
     height and stride stay 0 until ImageCreateImage sets them. */
  int32_t width, height, stride, x_dpi, y_dpi;
  /* Owned by the image: replaced by ImageCreateImage and freed with the last reference. Null means
     that no pixels have been allocated. */
  uint8_t* bits;
} HostImage;

/* Shared by the host objects. It accepts IUnknown and, when own is not null, that one further
   identifier. The out-pointer is tested before it is written, and it is nulled before the
   identifier is examined, so a refusal leaves no stale pointer behind. */
static int32_t HostQueryInterface(Object* self, const Guid* iid, void** out, const Guid* own) {
  if (!out) return E_INVALIDARG;
  *out = NULL;
  if (!SameGuid(iid, &kIUnknown) && !(own && SameGuid(iid, own))) return E_NOINTERFACE;
  *out = self;
  /* Goes through the object's own slot, so an image counts the new reference while the static
     objects merely return 1. */
  METHOD(self, kAddRef, uint32_t)(self);
  return S_OK;
}

static int32_t ImageQueryInterface(Object* self, const Guid* iid, void** out) {
  return HostQueryInterface(self, iid, out, &kIImageWriter);
}
static uint32_t ImageAddRef(Object* self) { return (uint32_t)++((HostImage*)self)->refs; }
static uint32_t ImageRelease(Object* self) {
  HostImage* image = (HostImage*)self;
  /* The count is kept in a local because the image may be freed before the return statement. */
  const int left = --image->refs;
  if (left == 0) {
    free(image->bits);
    free(image);
  }
  return (uint32_t)left;
}
static int32_t ImageGetStride(Object* self, int32_t reserved) { return ((HostImage*)self)->stride; }
static bool ImageGetResolution(Object* self, int32_t* x, int32_t* y) {
  *x = ((HostImage*)self)->x_dpi, *y = ((HostImage*)self)->y_dpi;
  return true;
}
static bool ImageSetResolution(Object* self, int32_t x, int32_t y) {
  ((HostImage*)self)->x_dpi = x, ((HostImage*)self)->y_dpi = y;
  return true;
}
static bool ImageGetSize(Object* self, int32_t* w, int32_t* h) {
  *w = ((HostImage*)self)->width, *h = ((HostImage*)self)->height;
  return true;
}
static uint8_t* ImageGetBits(Object* self) { return ((HostImage*)self)->bits; }
static void* ImageGetBitmapHandle(Object* self) { return NULL; }
/* The host image carries no metadata: the out-pointer is nulled and false tells the plug-in there
   is nothing to read. */
static bool ImageGetMetaData(Object* self, void** set) {
  *set = NULL;
  return false;
}
static bool ImageAttachMetaData(Object* self, void* set) { return false; }
/* Rows padded by 8 bytes, so that a plug-in that assumed 4 * width would show. */
static bool ImageCreateImage(Object* self, int32_t w, int32_t h, int32_t bpp, void** status) {
  HostImage* image = (HostImage*)self;
  /* Refused before anything is freed, so a bad request leaves the existing pixels and size as they
     were. */
  if (w < 1 || h < 1 || bpp != 32) return false;
  /* On a new image bits is null, and free accepts that. */
  free(image->bits);
  /* For w = 2 the stride is 16 bytes: 8 hold pixels and 8 are padding, so the second row starts at
     byte 16 and not at byte 8. */
  image->width = w, image->height = h, image->stride = 4 * w + 8;
  /* Widening to size_t before multiplying keeps the product out of 32-bit int arithmetic on 64-bit
     builds. The zero fill means that bytes nobody writes, such as alpha and padding, read as 0. */
  image->bits = calloc((size_t)image->stride * (size_t)h, 1);
  return image->bits != NULL;
}
/* Each slot the plug-in is not expected to call gets its own function, so the message can name the
   slot number. */
UNEXPECTED(Image, 3)
UNEXPECTED(Image, 4)
UNEXPECTED(Image, 9)
UNEXPECTED(Image, 10)
UNEXPECTED(Image, 11)
UNEXPECTED(Image, 12)
UNEXPECTED(Image, 13)
UNEXPECTED(Image, 14)
UNEXPECTED(Image, 15)

static const Slot kImageSlotArray[kImageSlots] = {
    (Slot)ImageQueryInterface, (Slot)ImageAddRef,       (Slot)ImageRelease,        (Slot)ImageSlot3,
    (Slot)ImageSlot4,          (Slot)ImageGetStride,    (Slot)ImageGetResolution,  (Slot)ImageSetResolution,
    (Slot)ImageGetSize,        (Slot)ImageSlot9,        (Slot)ImageSlot10,         (Slot)ImageSlot11,
    (Slot)ImageSlot12,         (Slot)ImageSlot13,       (Slot)ImageSlot14,         (Slot)ImageSlot15,
    (Slot)ImageGetBits,        (Slot)ImageGetBitmapHandle, (Slot)ImageGetMetaData, (Slot)ImageAttachMetaData,
    (Slot)ImageCreateImage,
};

/* The caller owns the one reference the image starts with. There are no pixels yet; either the
   plug-in or a check has to call ImageCreateImage before bits can be used. */
static HostImage* NewImage(void) {
  HostImage* image = calloc(1, sizeof *image);
  image->slots = kImageSlotArray;
  image->refs = 1;
  image->x_dpi = image->y_dpi = 72;
  return image;
}

/* Packs the four bytes with the first one lowest, so the bytes 10 20 30 00 in memory give
   0x00302010. Row 0 is the first row in memory. The offset uses the stride: with a stride of 16,
   pixel x = 1 in row 1 starts at byte 20. The image must have pixels and the position must lie
   inside it. */
static uint32_t PixelAt(const HostImage* image, int32_t x, int32_t row) {
  const uint8_t* p = image->bits + (size_t)row * (size_t)image->stride + 4 * (size_t)x;
  return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* The host language: US English. */
static int language_calls = 0;
static int32_t LanguageQueryInterface(Object* self, const Guid* iid, void** out) {
  return HostQueryInterface(self, iid, out, &kIHostLanguage);
}
/* The manager, the host language and the progress object are static and are never freed, so they
   report a constant count instead of keeping one. */
static uint32_t StaticAddRef(Object* self) { return 1; }
static uint32_t StaticRelease(Object* self) { return 1; }
static uint16_t LanguageGet(Object* self) {
  /* CheckEnumerator reads this counter to prove that the plug-in reached this slot. */
  ++language_calls;
  return 0x0409;
}
static const Slot kLanguageSlotArray[kLanguageSlots] = {(Slot)LanguageQueryInterface, (Slot)StaticAddRef,
                                                        (Slot)StaticRelease, (Slot)LanguageGet};
static Object host_language = {kLanguageSlotArray};

/* The plug-in manager: makes host images and answers for the host language. */
static int32_t ManagerQueryInterface(Object* self, const Guid* iid, void** out) {
  /* The language is a separate object, not another face of the manager. No AddRef is needed
     because its count is constant. A null out-pointer skips this branch and is answered with
     E_INVALIDARG by HostQueryInterface. */
  if (out && SameGuid(iid, &kIHostLanguage)) {
    *out = &host_language;
    return S_OK;
  }
  return HostQueryInterface(self, iid, out, NULL);
}
/* Hands the plug-in an image with one reference and no pixels. The model is ignored, so size and
   resolution are not copied from it. */
static bool ManagerCreateImage(Object* self, Object** out, Object* model) {
  *out = (Object*)NewImage();
  return true;
}
static bool ManagerCreateMetaData(Object* self, Object** out) {
  *out = NULL;
  return false;
}
UNEXPECTED(Manager, 3)
UNEXPECTED(Manager, 4)
UNEXPECTED(Manager, 5)
UNEXPECTED(Manager, 6)
UNEXPECTED(Manager, 7)
UNEXPECTED(Manager, 8)
UNEXPECTED(Manager, 9)
UNEXPECTED(Manager, 10)
UNEXPECTED(Manager, 11)
UNEXPECTED(Manager, 12)
static const Slot kManagerSlotArray[kManagerSlots] = {
    (Slot)ManagerQueryInterface, (Slot)StaticAddRef, (Slot)StaticRelease, (Slot)ManagerSlot3,
    (Slot)ManagerSlot4,          (Slot)ManagerSlot5, (Slot)ManagerSlot6,  (Slot)ManagerSlot7,
    (Slot)ManagerSlot8,          (Slot)ManagerSlot9, (Slot)ManagerSlot10, (Slot)ManagerSlot11,
    (Slot)ManagerSlot12,         (Slot)ManagerCreateImage, (Slot)ManagerCreateMetaData,
};
static Object plugin_manager = {kManagerSlotArray};

/* Filter progress: counts what it is told. */
static int progress_finished = 0;
static void ProgressSetText(Object* self, const char16_t* text) {}
static void ProgressSetStep(Object* self, int32_t step, int32_t steps) {}
static void ProgressFinish(Object* self, int32_t how) { ++progress_finished; }
static int32_t ProgressQueryInterface(Object* self, const Guid* iid, void** out) {
  return HostQueryInterface(self, iid, out, NULL);
}
static const Slot kProgressSlotArray[kProgressSlots] = {(Slot)ProgressQueryInterface, (Slot)StaticAddRef,
                                                        (Slot)StaticRelease,          (Slot)ProgressSetText,
                                                        (Slot)ProgressSetStep,        (Slot)ProgressFinish};
static Object progress = {kProgressSlotArray};

/* ------------------------------------------------------------------------ */
/* The checks, one interface family at a time                               */

static Object* Component(Object* list, int32_t index) {
  /* Starting from null lets a failed GetComponent show up as a null result, so its bool is not
     needed here. The checks use the returned pointer without releasing it. */
  Object* component = NULL;
  METHOD(list, kGetComponent, bool, int32_t, Object**)(list, index, &component);
  return component;
}

/* Has to run before the other checks, because the loop below calls Initialize on the components
   they use. It also passes the IComponentEnum face back through list_out, or null when the
   enumerator refuses it. */
static void CheckEnumerator(Object* enumerator, Object** list_out) {
  CHECK(SameText(METHOD(enumerator, kGetName, const char16_t*)(enumerator), "xImage types enumerator"),
        "enumerator GetName\n");
  CHECK(METHOD(enumerator, kGetType, int32_t)(enumerator) == 1, "enumerator GetType\n");
  CHECK(METHOD(enumerator, kGetFlags, uint32_t)(enumerator) == 0, "enumerator GetFlags\n");
  char16_t path[64];
  int32_t icon = -1;
  CHECK(!METHOD(enumerator, kGetIconLocation, bool, char16_t*, uint32_t, int32_t*)(enumerator, path, 64, &icon),
        "enumerator GetIconLocation\n");
  CHECK(METHOD(enumerator, kGetPriority, int32_t)(enumerator) == 500, "enumerator GetPriority\n");
  CHECK(METHOD(enumerator, kInitialize, bool, Object*, uint32_t)(enumerator, &plugin_manager, 0),
        "enumerator Initialize\n");
  /* The enumerator is still queried and used for listing after this call, so its Terminate must
     not disable either. */
  CHECK(METHOD(enumerator, kTerminate, bool, uint32_t)(enumerator, 0), "enumerator Terminate\n");
  CHECK(SameGuid(IdOf(enumerator), &kEnumeratorId), "enumerator GetID\n");
  /* An object that really counted would answer 2 to AddRef here. The && guarantees that AddRef
     runs before Release. */
  CHECK(METHOD(enumerator, kAddRef, uint32_t)(enumerator) == 1 && Release(enumerator) == 1,
        "enumerator counts are constant\n");

  /* COM identifies an object by its IUnknown pointer, so the check compares raw addresses. The
     face expected here is the one that lists components. */
  Object* list = Query(enumerator, &kIComponentEnum);
  Object* unknown = Query(enumerator, &kIUnknown);
  CHECK(list != NULL && unknown == list, "enumerator answers IUnknown with its IComponentEnum face\n");
  /* Points at itself so that it starts out non-null; it can be null afterwards only if the plug-in
     wrote to it. */
  Object* missing = (Object*)&missing;
  CHECK(METHOD(enumerator, kQueryInterface, int32_t, const Guid*, void**)(enumerator, &kIFilter, (void**)&missing) ==
                E_NOINTERFACE && missing == NULL,
        "enumerator refuses IFilter and nulls the out-pointer\n");
  CHECK(METHOD(enumerator, kQueryInterface, int32_t, const Guid*, void**)(enumerator, &kIComponent, NULL) ==
            E_INVALIDARG,
        "QueryInterface with a null out-pointer\n");
  *list_out = list;
  /* The remaining checks call through list, and CHECK does not stop on failure. */
  if (!list) return;

  CHECK(METHOD(list, kGetCount, int32_t)(list) == 22, "GetCount\n");
  for (int32_t i = 0; i < 22; ++i) {
    Object* c = Component(list, i);
    CHECK(c != NULL, "GetComponent %d\n", i);
    /* One missing component is reported by the check above, and the loop still examines the
       others. */
    if (!c) continue;
    /* Ties position to identity: at index 7, for instance, the plug-in must return the grey scale
       filter's identifier and, in the next check, type 4. */
    CHECK(SameGuid(IdOf(c), &kComponents[i].id), "component %d (%s) GetID\n", i, kComponents[i].name);
    CHECK(METHOD(c, kGetType, int32_t)(c) == kComponents[i].type, "component %d (%s) GetType\n", i,
          kComponents[i].name);
    CHECK(METHOD(c, kGetFlags, uint32_t)(c) == 0, "component %d GetFlags\n", i);
    CHECK(METHOD(c, kGetPriority, int32_t)(c) == 500, "component %d GetPriority\n", i);
    /* Only the presence of a name is tested, not its wording. */
    const char16_t* name = METHOD(c, kGetName, const char16_t*)(c);
    CHECK(name != NULL && name[0] != 0, "component %d GetName\n", i);
    CHECK(Query(c, &kIComponent) == c, "component %d answers IComponent with itself\n", i);
    /* Passing the manager gives the component its way to the host: a query for IHostLanguage on it
       yields host_language. main makes the matching Terminate calls after the last use. */
    CHECK(METHOD(c, kInitialize, bool, Object*, uint32_t)(c, &plugin_manager, 0), "component %d Initialize\n", i);
  }
  /* Another pointer with a recognizable start value. Here the rule is the opposite of
     QueryInterface: for an index outside 0 to 21, GetComponent must return false and leave the
     out-pointer alone. */
  Object* untouched = (Object*)&untouched;
  CHECK(!METHOD(list, kGetComponent, bool, int32_t, Object**)(list, 22, &untouched) &&
            !METHOD(list, kGetComponent, bool, int32_t, Object**)(list, -1, &untouched) &&
            untouched == (Object*)&untouched,
        "GetComponent out of range\n");
  CHECK(language_calls > 0, "Initialize asks the host language (slot 3 of IHostLanguage)\n");
}

/* Takes over the caller's reference and gives it up with the last Release, so the caller must not
   use status afterwards. The two Release checks assume the count is 1 on entry. */
static void CheckStatus(Object* status, int32_t code, const char* source_file) {
  CHECK(status != NULL, "a status object\n");
  if (!status) return;
  CHECK(METHOD(status, kGetPluginError, int32_t)(status) == code, "status GetPluginError\n");
  CHECK(METHOD(status, kGetSystemError, int32_t)(status) == 0, "status GetSystemError\n");
  CHECK(METHOD(status, kGetMessage, const char16_t*)(status) == NULL, "status GetMessage\n");
  CHECK(METHOD(status, kGetData, void*)(status) == NULL, "status GetData\n");
  Object* plain = Query(status, &kIStatus);
  CHECK(plain == status, "status answers IStatus with itself\n");
  /* Although plain should be the same address as status, the query added a reference. Unless it is
     dropped here, the count checked below would be one too high. */
  if (plain) Release(plain);
  Object* extended = Query(status, &kIStatusEx);
  CHECK(extended != NULL && Query(status, &kIDisplayable) == NULL, "status answers IStatusEx, not IDisplayable\n");
  if (extended) {
    CHECK(SameText(METHOD(extended, kGetSourceFile, const char16_t*)(extended), source_file),
          "status GetSourceFile\n");
    /* Only the sign is tested, so the check does not depend on an exact line in the plug-in. */
    CHECK(METHOD(extended, kGetSourceLine, int32_t)(extended) > 0, "status GetSourceLine\n");
    /* The count went from 1 to 2 with this query and must now be back at 1, the reference the
       caller brought in. */
    CHECK(Release(extended) == 1, "status Release after a query\n");
  }
  CHECK(Release(status) == 0, "status last Release\n");
}

/* A 2 x 1 Targa picture, bottom-left origin: blue 10 green 20 red 30, then 40 50 60. */
static const uint8_t kTarga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0,
                                 0x10, 0x20, 0x30, 0x40, 0x50, 0x60};

/* Feeds a Targa file to the BMP reader, so decoding has to work even though the format does not
   match the component that was asked. */
static void CheckReader(Object* list, const char* dir) {
  Object* reader = Component(list, kBmpReader);
  Object* extensions = Query(reader, &kIExtList);
  CHECK(extensions != NULL, "reader answers IExtList\n");
  if (extensions) {
    CHECK(METHOD(extensions, kGetExtensionCount, int32_t)(extensions) == 3, "BMP reader GetExtensionCount\n");
    const char* expected[] = {"bmp", "ico", "dib"};
    for (int32_t i = 0; i < 3; ++i) {
      CHECK(SameText(METHOD(extensions, kGetExtension, const char16_t*, int32_t)(extensions, i), expected[i]),
            "BMP reader GetExtension %d\n", i);
    }
    /* Valid indexes are 0 to 2; the first one past the end must give null. */
    CHECK(METHOD(extensions, kGetExtension, const char16_t*, int32_t)(extensions, 3) == NULL,
          "BMP reader GetExtension past the end\n");
  }

  Object* source = Query(reader, &kISourceFactory);
  CHECK(source != NULL, "reader answers ISourceFactory\n");
  if (!source) return;
  Guid saver;
  CHECK(METHOD(source, kGetSaverID, bool, Guid*)(source, &saver) && SameGuid(&saver, &kComponents[kBmpWriter].id),
        "BMP reader GetSaverID is the BMP writer\n");

  char path[4096];
  snprintf(path, sizeof path, "%s/two.tga", dir);
  FILE* f = fopen(path, "wb");
  CHECK(f && fwrite(kTarga, 1, sizeof kTarga, f) == sizeof kTarga, "writing %s\n", path);
  if (f) fclose(f);
  char16_t* wide_path = Wide(path);
  /* Deliberately left without pixels. The plug-in has to set the size through the image's
     CreateImage slot, so the 2 x 1 size checked below cannot come from the host. */
  HostImage* image = NewImage();
  Object* item = NULL;
  Object* status = NULL;
  CHECK(METHOD(source, kCreateSource, bool, const char16_t*, Object*, Object**, Object**)(
            source, wide_path, (Object*)image, &item, &status),
        "CreateSource decodes a Targa file through the BMP reader\n");
  CHECK(image->width == 2 && image->height == 1 && image->bits != NULL, "host image size\n");
  if (image->bits) {
    /* The file's bytes 10 20 30 must arrive in the same order with a zero fourth byte, which
       PixelAt reads as 0x00302010. With a single row, the bottom-left origin does not affect the
       result. */
    CHECK(PixelAt(image, 0, 0) == 0x00302010u && PixelAt(image, 1, 0) == 0x00605040u,
          "host pixels %08x %08x\n", PixelAt(image, 0, 0), PixelAt(image, 1, 0));
  }
  CHECK(item != NULL && status == NULL, "a source item and no status\n");
  if (item) {
    /* This query's reference is kept on purpose: the item then holds two, which is why the
       releases below must return 1 and then 0. */
    CHECK(Query(item, &kIObject) == item, "source item answers IObject with itself\n");
    METHOD(item, kReserved, void)(item);
    CHECK(Release(item) == 1 && Release(item) == 0, "source item counts down to 0\n");
  }

  /* Cleared so that the object examined next can only come from the failing call. */
  status = NULL;
  /* Leaves out both the file name and the item pointer; the call must return false and describe
     the failure through status. */
  CHECK(!METHOD(source, kCreateSource, bool, const char16_t*, Object*, Object**, Object**)(source, NULL,
                                                                                            (Object*)image, NULL,
                                                                                            &status),
        "CreateSource without a file name\n");
  CheckStatus(status, 5, "PicodexSourceFactory");

  Object* adjuster = Query(reader, &kIMetaDataAdjuster);
  CHECK(adjuster != NULL && !METHOD(adjuster, kAdjustMetaData, bool, Object*)(adjuster, (Object*)image),
        "BMP reader's AdjustMetaData does nothing\n");
  Release((Object*)image);
  free(wide_path);

  Object* targa = Query(Component(list, kTargaReader), &kISourceFactory);
  CHECK(targa && METHOD(targa, kGetSaverID, bool, Guid*)(targa, &saver) && SameGuid(&saver, &kComponents[5].id),
        "Targa reader GetSaverID is the Targa writer\n");
}

static void CheckWriter(Object* list, const char* dir) {
  Object* factory = Query(Component(list, kBmpWriter), &kIImageSaverFactory);
  CHECK(factory != NULL, "writer answers IImageSaverFactory\n");
  if (!factory) return;
  Object* saver = NULL;
  Object* status = NULL;
  CHECK(METHOD(factory, kCreateSaver, bool, Object**, Object**)(factory, &saver, &status) && saver,
        "CreateSaver\n");
  if (!saver) return;
  /* The query raises the saver's count to 2 and the Release in the same condition brings it back
     to 1, so the final Release further down can be expected to reach 0. */
  CHECK(Query(saver, &kIObject) == saver && Release(saver) == 1, "saver answers IObject with itself\n");
  CHECK(Query(saver, &kIConfigurable) == NULL, "the BMP saver has no settings\n");
  METHOD(saver, kReserved, void)(saver);

  HostImage* image = NewImage();
  /* Called directly as a C function, because the host is preparing its own image here. The status
     argument can be null since this function does not use it. */
  ImageCreateImage((Object*)image, 2, 1, 32, NULL);
  const uint8_t pixels[8] = {0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66, 0xFF};
  /* Fills the whole visible row, 2 pixels of 4 bytes. The padding behind it stays zero and must
     not turn up as pixels in the file. */
  memcpy(image->bits, pixels, sizeof pixels);
  char path[4096];
  snprintf(path, sizeof path, "%s/saved.bmp", dir);
  char16_t* wide_path = Wide(path);
  CHECK(METHOD(saver, kSave, bool, const char16_t*, Object*, Object**)(saver, wide_path, (Object*)image, &status),
        "Save\n");
  /* Zeroed so that a missing or short file yields zero header fields and fails the check below
     instead of comparing leftover stack contents. */
  uint8_t file[256] = {0};
  FILE* f = fopen(path, "rb");
  const size_t size = f ? fread(file, 1, sizeof file, f) : 0;
  if (f) fclose(f);
  /* In a BMP file the pixel data offset starts at byte 10 and the bits per pixel at byte 28. The
     low bytes are enough for a file this small; 24 bits per pixel gives pixel_bytes = 3. */
  const uint32_t offset = file[10] | (file[11] << 8), pixel_bytes = file[28] / 8u;
  /* Accepts 3 or 4 bytes per pixel. The bound is tested before memcmp runs: with offset 54 and 3
     bytes per pixel, the file must hold at least 60 bytes. 54 is the size of the 14-byte file
     header plus the 40-byte info header. */
  CHECK(size > 54 && file[0] == 'B' && file[1] == 'M' && pixel_bytes >= 3 && offset + 2 * pixel_bytes <= size &&
            memcmp(file + offset, "\x11\x22\x33", 3) == 0 &&
            memcmp(file + offset + pixel_bytes, "\x44\x55\x66", 3) == 0,
        "the saved BMP holds the host's pixels\n");
  CHECK(Release(saver) == 0, "saver last Release\n");
  free(wide_path);
  Release((Object*)image);

  Object* jpeg = Query(Component(list, kJpegWriter), &kIImageSaverFactory);
  Object* jpeg_saver = NULL;
  /* Passes null for the status pointer, so CreateSaver has to work for a caller that does not want
     one. */
  CHECK(jpeg && METHOD(jpeg, kCreateSaver, bool, Object**, Object**)(jpeg, &jpeg_saver, NULL) && jpeg_saver,
        "JPEG CreateSaver\n");
  if (jpeg_saver) {
    Object* configurable = Query(jpeg_saver, &kIConfigurable);
    CHECK(configurable != NULL, "the JPEG saver has settings\n");
    /* The settings face holds its own reference, which must go first for the saver's last Release
       to return 0. */
    if (configurable) Release(configurable);
    CHECK(Release(jpeg_saver) == 0, "JPEG saver last Release\n");
  }
}

static void CheckFilter(Object* list) {
  Object* factory = Query(Component(list, kGreyScale), &kIFilterFactory);
  CHECK(factory != NULL, "filter answers IFilterFactory\n");
  if (!factory) return;
  /* Calls an IComponent slot through the filter factory pointer, proving that the inherited slots
     come first and that kCreateFilter can follow them at 10. */
  CHECK(METHOD(factory, kGetType, int32_t)(factory) == 4, "IFilterFactory keeps IComponent's slots\n");
  HostImage* image = NewImage();
  ImageCreateImage((Object*)image, 2, 2, 32, NULL);
  for (int i = 0; i < 4; ++i) {
    /* For i = 3 this is row 1, column 1: 16 + 4 = byte 20 of the picture. */
    uint8_t* p = image->bits + (size_t)(i / 2) * (size_t)image->stride + 4 * (i % 2);
    /* Gives each pixel three different channel values: 0, 200, 90 for i = 0 and 120, 110, 150 for
       i = 3. A filter that merely copied its input would therefore fail the grey test below. */
    p[0] = (uint8_t)(40 * i), p[1] = (uint8_t)(200 - 30 * i), p[2] = (uint8_t)(90 + 20 * i);
  }
  Object* filter = NULL;
  Object* status = NULL;
  CHECK(METHOD(factory, kCreateFilter, bool, Object*, Object**, Object**)(factory, (Object*)image, &filter, &status) &&
            filter,
        "CreateFilter\n");
  /* Without a filter there is nothing more to test, but the image's reference still has to be
     given up. */
  if (!filter) {
    Release((Object*)image);
    return;
  }
  CHECK(!METHOD(filter, kHasDialog, bool)(filter), "grey scale has no dialog\n");
  Object* result = NULL;
  CHECK(METHOD(filter, kApply, bool, Object*, Object**, Object*, Object**)(filter, (Object*)image, &result, &progress,
                                                                           &status) &&
            result,
        "Apply\n");
  if (result) {
    /* The cast holds only if the result is one of the host's own images, such as the manager's
       CreateImage slot hands out. */
    const HostImage* out = (const HostImage*)result;
    CHECK(out->width == 2 && out->height == 2, "filtered image size\n");
    for (int i = 0; i < 4 && out->bits; ++i) {
      const uint32_t v = PixelAt(out, i % 2, i / 2);
      /* Compares the low three bytes with each other, so 0x00969696 would pass. The fourth byte is
         ignored, and so is the grey level itself. */
      CHECK((v & 0xFF) == ((v >> 8) & 0xFF) && (v & 0xFF) == ((v >> 16) & 0xFF), "grey pixel %d: %08x\n", i, v);
    }
    /* Drops the reference that came with the result; the source image has its own and is released
       separately. */
    Release(result);
  }
  CHECK(Release(filter) == 0, "filter last Release\n");
  Release((Object*)image);
}

/* Exits with 2 for wrong usage, 1 when loading or any check fails, and 0 when everything passed. */
int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s PLUGIN WORK_DIR\n", argv[0]);
    return 2;
  }
  /* RTLD_NOW resolves undefined functions during loading, so an unresolved one is reported here
     and not in the middle of a check. RTLD_LOCAL keeps the plug-in's symbols out of the lookup for
     libraries loaded later. */
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    printf("FAIL: cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  bool (*get_primary)(Object**) = (bool (*)(Object**))dlsym(library, "PHOTO_PLUGIN_GetPrimaryComponent");
  if (!get_primary) {
    printf("FAIL: no PHOTO_PLUGIN_GetPrimaryComponent\n");
    return 1;
  }
  Object* enumerator = NULL;
  Object* again = NULL;
  /* The second call is made only if the first one succeeded, and the two pointers must then be
     identical. */
  CHECK(get_primary(&enumerator) && enumerator && get_primary(&again) && again == enumerator,
        "the entry point gives the same enumerator each time\n");
  if (!enumerator) return 1;

  Object* list = NULL;
  CheckEnumerator(enumerator, &list);
  /* The remaining checks reach the plug-in's components through this list, so they are skipped
     when CheckEnumerator could not obtain it; that failure has already been counted. */
  if (list) {
    CheckReader(list, argv[2]);
    CheckWriter(list, argv[2]);
    CheckFilter(list);
    /* Runs after the readers, writers and filters have been used, pairing each Initialize made in
       CheckEnumerator with a Terminate. */
    for (int32_t i = 0; i < 22; ++i) {
      Object* c = Component(list, i);
      CHECK(c && METHOD(c, kTerminate, bool, uint32_t)(c, 0), "component %d Terminate\n", i);
    }
  }
  /* The success text has no conversion, so printf ignores the extra argument in that case. */
  printf(failures ? "%d checks failed\n" : "all checks passed\n", failures);
  return failures ? 1 : 0;
}

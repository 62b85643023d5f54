/* A host in C: loads the picodex plug-in, reads a picture with the reader of its
 * extension and saves it with the writer of the output's extension.
 *
 *   c-host PLUGIN.so INPUT OUTPUT
 *
 * It shows everything a host must provide: a plug-in manager (with the host's
 * language), host images the plug-in fills and reads, and the calling order:
 * entry point, enumerator, Initialize, requests, Terminate. Metadata is left out:
 * this host's CreateMetaData declines, and the readers then hand over none. */
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "picodex/picodex_c.h"

/* ---- The host image ---- */

typedef struct HostImage {
  PicodexImage face; /* first: the object's address is the interface's */
  /* Changed without atomics or a lock, so references must not be taken or dropped on two threads
     at once. */
  uint32_t refs;
  /* All three stay 0 until Image_CreateImage succeeds. The stride counts bytes: a width of 100
     gives 400. */
  int32_t width, height, stride;
  /* Owned by the image: null at first, replaced by each successful Image_CreateImage and freed
     with the last reference. */
  uint8_t* pixels;
  bool has_resolution;
  int32_t x_dpi, y_dpi;
} HostImage;

static PicodexResult PICODEX_STDCALL Image_QueryInterface(PicodexImage* self, const PicodexGuid* iid, void** object) {
  if (!object) return PICODEX_E_INVALIDARG;
  *object = NULL;
  if (!PicodexGuidEqual(iid, &PICODEX_IID_IUnknown) && !PicodexGuidEqual(iid, &PICODEX_IID_IImageWriter)) {
    return PICODEX_E_NOINTERFACE;
  }
  /* The caller gets a reference of its own and must release it. */
  self->vtbl->AddRef(self);
  *object = self;
  return PICODEX_S_OK;
}
static uint32_t PICODEX_STDCALL Image_AddRef(PicodexImage* self) { return ++((HostImage*)self)->refs; }
static uint32_t PICODEX_STDCALL Image_Release(PicodexImage* self) {
  HostImage* image = (HostImage*)self;
  const uint32_t left = --image->refs;
  if (left == 0) {
    free(image->pixels);
    free(image);
  }
  return left;
}
/* Fills the slots of kImageVtbl that this host does not implement, and answers 0 in each. */
static int32_t PICODEX_STDCALL Image_Unused(PicodexImage* self) {
  (void)self;
  return 0;
}
static int32_t PICODEX_STDCALL Image_GetStride(PicodexImage* self, int32_t reserved) {
  (void)reserved;
  return ((HostImage*)self)->stride;
}
/* Leaves both outputs untouched and returns false until a resolution has been set, so callers must
   check the result before using the values. */
static bool PICODEX_STDCALL Image_GetResolution(PicodexImage* self, int32_t* x_dpi, int32_t* y_dpi) {
  HostImage* image = (HostImage*)self;
  if (!image->has_resolution) return false;
  if (x_dpi) *x_dpi = image->x_dpi;
  if (y_dpi) *y_dpi = image->y_dpi;
  return true;
}
static bool PICODEX_STDCALL Image_SetResolution(PicodexImage* self, int32_t x_dpi, int32_t y_dpi) {
  HostImage* image = (HostImage*)self;
  image->has_resolution = true;
  image->x_dpi = x_dpi;
  image->y_dpi = y_dpi;
  return true;
}
static bool PICODEX_STDCALL Image_GetSize(PicodexImage* self, int32_t* width, int32_t* height) {
  if (width) *width = ((HostImage*)self)->width;
  if (height) *height = ((HostImage*)self)->height;
  return true;
}
static uint8_t* PICODEX_STDCALL Image_GetBits(PicodexImage* self) { return ((HostImage*)self)->pixels; }
/* No drawing surface: the JPEG writer then makes no thumbnail. */
static void* PICODEX_STDCALL Image_GetBitmapHandle(PicodexImage* self) {
  (void)self;
  return NULL;
}
static bool PICODEX_STDCALL Image_GetMetaData(PicodexImage* self, PicodexMetaDataSet** metadata) {
  (void)self;
  if (metadata) *metadata = NULL;
  return false;
}
static bool PICODEX_STDCALL Image_AttachMetaData(PicodexImage* self, PicodexMetaDataSet* metadata) {
  (void)self;
  (void)metadata;
  return false;
}
static bool PICODEX_STDCALL Image_CreateImage(PicodexImage* self, int32_t width, int32_t height, int32_t bpp,
                              PicodexStatus** status) {
  HostImage* image = (HostImage*)self;
  /* A refusal comes back as false with a null status; the host makes no status objects. */
  if (status) *status = NULL;
  /* The plug-in asks for 32-bit pixels; refuse what a host cannot hold. */
  if (width <= 0 || height <= 0 || bpp != 32 || (uint64_t)width * (uint64_t)height > (1u << 28)) return false;
  /* At most 2^28 pixels get this far, so the buffer is 1 GiB at most. calloc clears it, so pixels
     the plug-in does not write read as zero. */
  uint8_t* pixels = calloc((size_t)width * (size_t)height, 4);
  if (!pixels) return false;
  /* The old buffer goes only once the new one exists, so a failed call leaves the image as it was.
     Pointers obtained earlier from Image_GetBits are invalid from here on. */
  free(image->pixels);
  image->pixels = pixels;
  image->width = width;
  image->height = height;
  /* Cannot overflow: the widest row allowed is 2^28 pixels, which makes 2^30 bytes. */
  image->stride = width * 4;
  return true;
}

/* The entries are positional and must follow the order of the slots in PicodexImageVtbl, with
   Image_Unused holding the place of each one left out. */
static const PicodexImageVtbl kImageVtbl = {
    Image_QueryInterface, Image_AddRef,        Image_Release,        Image_Unused,      Image_Unused,
    Image_GetStride,      Image_GetResolution, Image_SetResolution,  Image_GetSize,     Image_Unused,
    Image_Unused,         Image_Unused,        Image_Unused,         Image_Unused,      Image_Unused,
    Image_Unused,         Image_GetBits,       Image_GetBitmapHandle, Image_GetMetaData, Image_AttachMetaData,
    Image_CreateImage,
};

/* Returns an image with one reference, owned by the caller. The zeroed memory means no size, no
   pixels and no resolution yet. */
static HostImage* NewHostImage(void) {
  HostImage* image = calloc(1, sizeof *image);
  if (!image) return NULL;
  image->face.vtbl = &kImageVtbl;
  image->refs = 1;
  return image;
}

/* ---- The plug-in manager and its language face ---- */

typedef struct HostManager {
  PicodexPluginManager face;
  PicodexHostLanguage language_face;
  uint16_t language;
} HostManager;

/* The language face lies inside the manager, not at its start, so a plain cast as for HostImage
   would give a wrong address. Subtracting the member's offset leads back to the manager; the
   pointer must therefore belong to a HostManager. */
static HostManager* ManagerOf(PicodexHostLanguage* language) {
  return (HostManager*)((char*)language - offsetof(HostManager, language_face));
}

/* The manager lives as long as the program: its counts are constant. */
static PicodexResult PICODEX_STDCALL Manager_QueryInterface(PicodexPluginManager* self, const PicodexGuid* iid, void** object) {
  if (!object) return PICODEX_E_INVALIDARG;
  *object = NULL;
  HostManager* manager = (HostManager*)self;
  /* Each interface is answered with the address of its own face, because the plug-in calls through
     the table found there. */
  if (PicodexGuidEqual(iid, &PICODEX_IID_IUnknown)) {
    *object = &manager->face;
  } else if (PicodexGuidEqual(iid, &PICODEX_IID_IHostLanguage)) {
    *object = &manager->language_face;
  } else {
    return PICODEX_E_NOINTERFACE;
  }
  return PICODEX_S_OK;
}
static uint32_t PICODEX_STDCALL Manager_AddRef(PicodexPluginManager* self) {
  (void)self;
  return 1;
}
static uint32_t PICODEX_STDCALL Manager_Release(PicodexPluginManager* self) {
  (void)self;
  return 1;
}
static int32_t PICODEX_STDCALL Manager_Unused(PicodexPluginManager* self) {
  (void)self;
  return 0;
}
static bool PICODEX_STDCALL Manager_CreateImage(PicodexPluginManager* self, PicodexImage** out, PicodexImage* model) {
  (void)self;
  if (!out) return false;
  HostImage* image = NewHostImage();
  if (!image) return false;
  int32_t x = 0, y = 0;
  /* Copies the resolution of the model and nothing else; size and pixels come later through
     Image_CreateImage. Without a model, or with one that has no resolution, the new image has none
     either. */
  if (model && model->vtbl->GetResolution(model, &x, &y)) Image_SetResolution(&image->face, x, y);
  *out = &image->face;
  return true;
}
static bool PICODEX_STDCALL Manager_CreateMetaData(PicodexPluginManager* self, PicodexMetaDataWriter** container) {
  (void)self;
  if (container) *container = NULL;
  return false;
}

static const PicodexPluginManagerVtbl kManagerVtbl = {
    Manager_QueryInterface, Manager_AddRef, Manager_Release, Manager_Unused,      Manager_Unused,
    Manager_Unused,         Manager_Unused, Manager_Unused,  Manager_Unused,      Manager_Unused,
    Manager_Unused,         Manager_Unused, Manager_Unused,  Manager_CreateImage, Manager_CreateMetaData,
};

static PicodexResult PICODEX_STDCALL Language_QueryInterface(PicodexHostLanguage* self, const PicodexGuid* iid, void** object) {
  /* Forwarded, so both faces give the same answers and asking either for IUnknown yields the same
     pointer. */
  return Manager_QueryInterface(&ManagerOf(self)->face, iid, object);
}
static uint32_t PICODEX_STDCALL Language_AddRef(PicodexHostLanguage* self) {
  (void)self;
  return 1;
}
static uint32_t PICODEX_STDCALL Language_Release(PicodexHostLanguage* self) {
  (void)self;
  return 1;
}
static uint16_t PICODEX_STDCALL Language_GetLanguage(PicodexHostLanguage* self) { return ManagerOf(self)->language; }

static const PicodexHostLanguageVtbl kLanguageVtbl = {
    Language_QueryInterface, Language_AddRef, Language_Release, Language_GetLanguage,
};

/* ---- Helpers ---- */

/* UTF-8 to zero-terminated UTF-16; NULL on bad input or no memory. */
static PicodexChar16* ToUtf16(const char* text) {
  const size_t n = strlen(text);
  /* Ample room: one to three input bytes give one unit and four give two, so the output never has
     more units than the input has bytes. */
  PicodexChar16* out = malloc((2 * n + 1) * sizeof *out);
  if (!out) return NULL;
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    const unsigned char c = (unsigned char)text[i];
    uint32_t cp;
    size_t len;
    /* The high bits of the first byte give the length of the sequence, and its low bits start the
       code point. */
    if (c < 0x80) cp = c, len = 1;
    else if ((c >> 5) == 6) cp = c & 0x1F, len = 2;
    else if ((c >> 4) == 14) cp = c & 0x0F, len = 3;
    else if ((c >> 3) == 30) cp = c & 0x07, len = 4;
    else break;
    /* Without this test a sequence cut short by the end of the text could make the loop below read
       past the terminator. */
    if (i + len > n) break;
    /* Each following byte adds six bits: 0xC3 0xA9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9. */
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | ((unsigned char)text[i + k] & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      /* Beyond 16 bits a surrogate pair is needed: 0x1F600 leaves 0xF600, whose upper bits 0x3D
         give 0xD83D and lower bits 0x200 give 0xDE00. */
      cp -= 0x10000;
      out[o++] = (PicodexChar16)(0xD800 + (cp >> 10));
      out[o++] = (PicodexChar16)(0xDC00 + (cp & 0x3FF));
    } else {
      out[o++] = (PicodexChar16)cp;
    }
  }
  out[o] = 0;
  return out;
}

/* "Photo.JPG" -> "jpg" (ASCII lower case), at most 15 characters. */
static void ExtensionOf(const char* path, char out[16]) {
  const char* dot = strrchr(path, '.');
  const char* slash = strrchr(path, '/');
  out[0] = 0;
  /* A dot before the last slash belongs to a directory: "my.dir/photo" has no extension and gives
     an empty string. */
  if (!dot || (slash && dot < slash)) return;
  size_t k = 0;
  /* Stopping at 15 keeps the last byte of the array for the terminator. */
  for (const char* p = dot + 1; *p && k < 15; ++p) out[k++] = (char)((*p >= 'A' && *p <= 'Z') ? *p + 32 : *p);
  out[k] = 0;
}

/* The comparison is case-sensitive; main passes names that ExtensionOf has already lowered. */
static bool ComponentHasExtension(PicodexComponent* component, const char* extension) {
  PicodexExtList* list = NULL;
  if (component->vtbl->QueryInterface(component, &PICODEX_IID_IExtList, (void**)&list) != PICODEX_S_OK || !list) {
    return false;
  }
  bool found = false;
  for (int32_t i = 0; !found && i < list->vtbl->GetExtensionCount(list); ++i) {
    const PicodexChar16* e = list->vtbl->GetExtension(list, i);
    size_t k = 0;
    while (e && e[k] && extension[k] && e[k] == (unsigned char)extension[k]) ++k;
    /* Both strings must end together: "jpe" against "jpeg" stops with 'g' left over and is no
       match. */
    found = e && e[k] == 0 && extension[k] == 0;
  }
  list->vtbl->Release(list);
  return found;
}

/* Prints a status object the plug-in handed back, and releases it. */
static void ReportStatus(const char* what, PicodexStatus* status) {
  fprintf(stderr, "c-host: %s failed", what);
  if (status) {
    fprintf(stderr, " (error %d", status->vtbl->GetPluginError(status));
    PicodexStatus* ex = NULL;
    /* The file and line are read through the extended interface; a status without it is reported
       by its error number alone. */
    if (status->vtbl->QueryInterface(status, &PICODEX_IID_IStatusEx, (void**)&ex) == PICODEX_S_OK && ex) {
      const PicodexChar16* unit = ex->vtbl->GetSourceFile(ex);
      fputs(", ", stderr);
      /* Units outside ASCII print as '?', so a surrogate pair shows as two. */
      for (size_t i = 0; unit && unit[i]; ++i) fputc(unit[i] < 0x80 ? (int)unit[i] : '?', stderr);
      fprintf(stderr, " line %d", ex->vtbl->GetSourceLine(ex));
      ex->vtbl->Release(ex);
    }
    fputc(')', stderr);
    status->vtbl->Release(status);
  }
  fputc('\n', stderr);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: c-host PLUGIN.so INPUT OUTPUT\n");
    return 2;
  }
  /* RTLD_NOW resolves the plug-in's functions here, so a missing one fails with a message now
     instead of at its first call. */
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    fprintf(stderr, "c-host: %s\n", dlerror());
    return 1;
  }
  /* dlsym returns an object pointer, which ISO C does not convert to a function pointer; the
     address is written through a void** instead. */
  PicodexGetPrimaryComponentFn entry;
  *(void**)&entry = dlsym(library, PICODEX_ENTRY_POINT);
  PicodexComponent* primary = NULL;
  PicodexComponentEnum* components = NULL;
  if (!entry || !entry(&primary) || !primary ||
      primary->vtbl->QueryInterface(primary, &PICODEX_IID_IComponentEnum, (void**)&components) != PICODEX_S_OK) {
    fprintf(stderr, "c-host: %s is not a picodex plug-in\n", argv[1]);
    return 1;
  }

  /* Static storage lasts as long as the program, so a component may keep the pointer it gets from
     Initialize although the manager's reference counts do nothing. */
  static HostManager manager = {{&kManagerVtbl}, {&kLanguageVtbl}, 0x0409};
  char in_ext[16], out_ext[16];
  ExtensionOf(argv[2], in_ext);
  ExtensionOf(argv[3], out_ext);

  /* Every component is initialised before use; the reader of the input's
   * extension (else the first reader: each decodes every format) and the writer
   * of the output's are kept. */
  PicodexSourceFactory* reader = NULL;
  /* Tells a reader chosen by extension from the fallback taken first. Once true, no later reader
     replaces it. */
  bool reader_matches = false;
  PicodexImageSaverFactory* writer = NULL;
  const int32_t count = components->vtbl->GetCount(components);
  for (int32_t i = 0; i < count; ++i) {
    PicodexComponent* c = NULL;
    if (!components->vtbl->GetComponent(components, i, &c) || !c) continue;
    c->vtbl->Initialize(c, &manager.face, 0);
    const int32_t type = c->vtbl->GetType(c);
    /* For a "png" input and readers listing jpg, then png, the first is taken as the fallback, the
       second replaces it, and any after that are passed over. */
    if (type == PICODEX_COMPONENT_READER && (!reader || (!reader_matches && ComponentHasExtension(c, in_ext)))) {
      PicodexSourceFactory* r = NULL;
      if (c->vtbl->QueryInterface(c, &PICODEX_IID_ISourceFactory, (void**)&r) == PICODEX_S_OK && r) {
        /* The fallback is let go only when the better reader's factory is in hand, so a failed
           query keeps the old one. */
        if (reader) reader->vtbl->Release(reader);
        reader = r;
        reader_matches = ComponentHasExtension(c, in_ext);
      }
    }
    /* The first match wins. Unlike the reader there is no fallback: without a match the writer
       stays null and is reported below. */
    if (type == PICODEX_COMPONENT_WRITER && !writer && ComponentHasExtension(c, out_ext)) {
      c->vtbl->QueryInterface(c, &PICODEX_IID_IImageSaverFactory, (void**)&writer);
    }
    /* Drops the reference from GetComponent; a chosen reader or writer stays held through its
       factory interface. */
    c->vtbl->Release(c);
  }

  int rc = 1;
  PicodexChar16* in_name = ToUtf16(argv[2]);
  PicodexChar16* out_name = ToUtf16(argv[3]);
  HostImage* image = NewHostImage();
  PicodexStatus* status = NULL;
  if (!reader || !writer) {
    /* When both are absent, the reader is the one named. */
    fprintf(stderr, "c-host: no %s for '%s'\n", reader ? "writer" : "reader", reader ? out_ext : in_ext);
  } else if (!in_name || !out_name || !image) {
    fprintf(stderr, "c-host: out of memory\n");
  } else if (!reader->vtbl->CreateSource(reader, in_name, (PicodexUnknown*)&image->face, NULL, &status)) {
    ReportStatus("reading", status);
  } else {
    PicodexImageSaver* saver = NULL;
    /* Cleared before each request, so ReportStatus cannot pick up an object left from an earlier
       call. */
    status = NULL;
    if (!writer->vtbl->CreateSaver(writer, &saver, &status) || !saver) {
      ReportStatus("making a saver", status);
    } else {
      status = NULL;
      if (saver->vtbl->Save(saver, out_name, &image->face, &status)) {
        /* The size is the one the plug-in passed to Image_CreateImage while reading. */
        printf("%d x %d\n", image->width, image->height);
        rc = 0;
      } else {
        ReportStatus("saving", status);
      }
      saver->vtbl->Release(saver);
    }
  }
  if (image) Image_Release(&image->face);
  free(in_name);
  free(out_name);
  /* The factories are released before their components are terminated below. */
  if (reader) reader->vtbl->Release(reader);
  if (writer) writer->vtbl->Release(writer);

  /* Components let go of the host before the library goes. */
  for (int32_t i = 0; i < count; ++i) {
    PicodexComponent* c = NULL;
    if (!components->vtbl->GetComponent(components, i, &c) || !c) continue;
    /* This pass covers the same indices as the first, so components that were initialised but not
       chosen are terminated too. */
    c->vtbl->Terminate(c, 0);
    c->vtbl->Release(c);
  }
  components->vtbl->Release(components);
  primary->vtbl->Release(primary);
  /* The library stays loaded until exit: its static objects are torn down then. */
  return rc;
}

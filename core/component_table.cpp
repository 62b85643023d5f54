// The library's static objects, in the order they must be constructed (and, in
// reverse, destroyed). They live in this one file because the language fixes the
// construction order only within a translation unit.
#include <type_traits>
#include <utility>

#include "core/component.h"
#include "core/enumerator.h"
#include "filters/filter_factory.h"
#include "platform/win/load_trace.h"
#include "readers/source_factory.h"
#include "writers/saver_factory.h"

namespace picodex {
namespace {

// The icon-index array (a function-local static in core/component.cpp, filled on
// first use) comes before these, and the application object
// (shared/localization/keltowin_app.cpp), whose priority is one lower.

// A static component, and a note when it is built and destroyed (see load_trace.h).
template <typename Component>
struct Static {
  template <typename... Args>
  explicit Static(const char* class_name, Args&&... args) : component(std::forward<Args>(args)...), name(class_name) {
    win::NoteStaticObject(name, true);
  }
  ~Static() { win::NoteStaticObject(name, false); }
  Static(const Static&) = delete;
  Static& operator=(const Static&) = delete;

  Component component;
  const char* name;
};

#define PICODEX_STATIC_COMPONENT(Class, variable, ...)                                         \
  __attribute__((init_priority(win::kInitOrderComponents))) Static<Class> variable##_static( \
      #Class __VA_OPT__(, ) __VA_ARGS__);                                                      \
  Class& variable = variable##_static.component

extern IComponent* const kComponentTable[22];
PICODEX_STATIC_COMPONENT(CGdipEnum, g_enumerator, kComponentTable);

PICODEX_STATIC_COMPONENT(CPcxSourceFactory, g_pcx_reader);
PICODEX_STATIC_COMPONENT(CJP2SourceFactory, g_jp2_reader);
PICODEX_STATIC_COMPONENT(CRasSourceFactory, g_ras_reader);
PICODEX_STATIC_COMPONENT(CPbxSourceFactory, g_pnm_reader);
PICODEX_STATIC_COMPONENT(CTifSourceFactory, g_tiff_reader);
PICODEX_STATIC_COMPONENT(CPNGSourceFactory, g_png_reader);
PICODEX_STATIC_COMPONENT(CTargaSourceFactory, g_targa_reader);
PICODEX_STATIC_COMPONENT(CWMFSourceFactory, g_metafile_reader);
PICODEX_STATIC_COMPONENT(CGifSourceFactory, g_gif_reader);
PICODEX_STATIC_COMPONENT(CBmpSourceFactory, g_bmp_reader);
PICODEX_STATIC_COMPONENT(CBitmapSaverFactory, g_bmp_writer);
PICODEX_STATIC_COMPONENT(CGifSaverFactory, g_gif_writer);
PICODEX_STATIC_COMPONENT(CJP2SaverFactory, g_jp2_writer);
PICODEX_STATIC_COMPONENT(CJpegSourceFactory, g_jpeg_reader);
PICODEX_STATIC_COMPONENT(CJpegSaverFactory, g_jpeg_writer);
PICODEX_STATIC_COMPONENT(CPcxSaverFactory, g_pcx_writer);
PICODEX_STATIC_COMPONENT(CPngSaverFactory, g_png_writer);
PICODEX_STATIC_COMPONENT(CTargaSaverFactory, g_targa_writer);
PICODEX_STATIC_COMPONENT(CTiffSaverFactory, g_tiff_writer);
PICODEX_STATIC_COMPONENT(CEdgeFactory, g_edge_filter);
PICODEX_STATIC_COMPONENT(CEmbossFactory, g_emboss_filter);
PICODEX_STATIC_COMPONENT(CGrayScaleFactory, g_gray_filter);

#undef PICODEX_STATIC_COMPONENT

// The order hosts see; not grouped by kind.
IComponent* const kComponentTable[22] = {
    &g_bmp_reader,    &g_jpeg_writer,   &g_gif_writer,     &g_bmp_writer,    &g_tiff_writer,
    &g_targa_writer,  &g_png_writer,    &g_gray_filter,    &g_pcx_writer,    &g_jpeg_reader,
    &g_pcx_reader,    &g_ras_reader,    &g_pnm_reader,     &g_tiff_reader,   &g_png_reader,
    &g_targa_reader,  &g_metafile_reader, &g_gif_reader,   &g_emboss_filter, &g_edge_filter,
    &g_jp2_reader,    &g_jp2_writer,
};

}  // namespace

IComponent* PrimaryComponent() { return &g_enumerator; }

}  // namespace picodex

// The plug-in's only export. A Windows DLL exports what its module-definition file
// lists; an ELF library hides everything not marked visible.
#if defined(_WIN32)
#define PICODEX_ENTRY_EXPORT
#else
#define PICODEX_ENTRY_EXPORT __attribute__((visibility("default")))
#endif

// All set-up happened when the library was loaded.
extern "C" PICODEX_ENTRY_EXPORT bool PICODEX_STDCALL PHOTO_PLUGIN_GetPrimaryComponent(
    picodex::IComponent** component) {
  if (component) *component = picodex::PrimaryComponent();
  return true;
}
static_assert(std::is_same_v<decltype(&PHOTO_PLUGIN_GetPrimaryComponent), picodex::GetPrimaryComponentFn>,
              "hosts call the entry point through GetPrimaryComponentFn");

// The library's static objects, in the order they must be constructed (and, in
// reverse, destroyed). They live in this one file because the language fixes the
// construction order only within a translation unit.
#include "core/component.h"
#include "core/enumerator.h"
#include "filters/filter_factory.h"
#include "readers/source_factory.h"
#include "writers/saver_factory.h"

namespace picodex {
namespace {

// The icon-index array (a function-local static in core/component.cpp, filled on
// first use) and the application object come before these.

extern IComponent* const kComponentTable[22];
CGdipEnum g_enumerator(kComponentTable);

CPcxSourceFactory g_pcx_reader;
CJP2SourceFactory g_jp2_reader;
CRasSourceFactory g_ras_reader;
CPbxSourceFactory g_pnm_reader;
CTifSourceFactory g_tiff_reader;
CPNGSourceFactory g_png_reader;
CTargaSourceFactory g_targa_reader;
CWMFSourceFactory g_metafile_reader;
CGifSourceFactory g_gif_reader;
CBmpSourceFactory g_bmp_reader;
CBitmapSaverFactory g_bmp_writer;
CGifSaverFactory g_gif_writer;
CJP2SaverFactory g_jp2_writer;
CJpegSourceFactory g_jpeg_reader;
CJpegSaverFactory g_jpeg_writer;
CPcxSaverFactory g_pcx_writer;
CPngSaverFactory g_png_writer;
CTargaSaverFactory g_targa_writer;
CTiffSaverFactory g_tiff_writer;
CEdgeFactory g_edge_filter;
CEmbossFactory g_emboss_filter;
CGrayScaleFactory g_gray_filter;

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

// The plug-in's only export. All set-up happened when the library was loaded.
extern "C" __attribute__((visibility("default"))) bool PHOTO_PLUGIN_GetPrimaryComponent(
    picodex::IComponent** component) {
  if (component) *component = picodex::PrimaryComponent();
  return true;
}

/*
 * Passes both metadata steps straight to the Exif code; the hand-off returns nothing, so callers
 * cannot learn whether it worked.
 */
#include "readers/metadata_hook.h"

#include "exif/exif.h"

namespace picodex {

void HandOffReadMetadata(const char16_t* file_name, IPluginManager* plugin_manager,
                         IImageWriter* image) {
  exif::HandOffMetadata(file_name, plugin_manager, image);
}

bool AdjustReadMetadata(IImage* image) { return exif::AdjustJpegMetaData(image); }

}  // namespace picodex

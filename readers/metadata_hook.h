// The readers' metadata steps: the hand-off after every read and the JPEG reader's
// adjustment after an edit. They forward to the Exif subsystem.
#ifndef PICODEX_READERS_METADATA_HOOK_H_
#define PICODEX_READERS_METADATA_HOOK_H_

#include "picodex/interfaces.h"

namespace picodex {

void HandOffReadMetadata(const char16_t* file_name, IPluginManager* plugin_manager,
                         IImageWriter* image);
bool AdjustReadMetadata(IImage* image);

}  // namespace picodex

#endif  // PICODEX_READERS_METADATA_HOOK_H_

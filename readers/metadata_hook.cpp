#include "readers/metadata_hook.h"

namespace picodex {

// Until the Exif subsystem is linked in, a read carries no metadata.
void HandOffReadMetadata(const char16_t*, IPluginManager*, IImageWriter*) {}
bool AdjustReadMetadata(IImage*) { return false; }

}  // namespace picodex

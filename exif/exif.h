// The Exif subsystem's entry points for the readers and the JPEG writer.
#ifndef PICODEX_EXIF_EXIF_H_
#define PICODEX_EXIF_EXIF_H_

#include <cstdint>

#include "picodex/interfaces.h"

namespace picodex::exif {

// Hand-off at the end of every read: the file's Exif records go into a new host
// metadata container attached to the image. Never changes the read's result.
void HandOffMetadata(const char16_t* file_name, IPluginManager* plugin_manager,
                     IImageWriter* image);

// The JPEG reader's metadata adjustment after the host edited a picture: orientation
// reset, new software and time stamp, new pixel dimensions, thumbnail resolution,
// stale entries removed. Always returns false.
bool AdjustJpegMetaData(IImage* image);

// The JPEG saver's metadata step after the kit wrote `file_name`: carries the image's
// metadata and a new thumbnail into the file as an Exif block. Returns Save's result;
// failures store a status (error 5 or 11, unit JpegTargetItem) in `status`.
bool RunJpegMetadataStep(const char16_t* file_name, IImage* image, IPluginManager* plugin_manager,
                         int32_t quality, int32_t progressive, IStatus** status);

}  // namespace picodex::exif

#endif  // PICODEX_EXIF_EXIF_H_

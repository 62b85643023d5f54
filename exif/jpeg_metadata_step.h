// The JPEG writer's metadata step: records from the host's metadata set, a
// thumbnail drawn through host images, the block built and inserted into the file.
#ifndef PICODEX_EXIF_JPEG_METADATA_STEP_H_
#define PICODEX_EXIF_JPEG_METADATA_STEP_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "exif/exif_builder.h"
#include "exif/exif_record.h"
#include "picodex/interfaces.h"

namespace picodex::exif {

inline constexpr int32_t kThumbnailBox = 130;

struct ThumbnailSize {
  int32_t width;
  int32_t height;
};
// The thumbnail's size for a picture: the longer side scaled to `box` in double
// precision, each side truncated (so a 4105 x 3000 picture gets 129 x 95).
std::optional<ThumbnailSize> ThumbnailSizeFor(int32_t width, int32_t height, int32_t box);

struct JpegOptions {
  int32_t quality = 80;     // the low 8 bits are the encoder's quality
  int32_t progressive = 0;  // non-zero: progressive
};

// A JPEG thumbnail of `image` fitting a `box` square, scaled with the platform's
// stretch copy between host images; nullopt when any step fails.
std::optional<std::vector<uint8_t>> MakeThumbnail(IImage* image, IPluginManager* plugin_manager,
                                                  const JpegOptions& options,
                                                  int32_t box = kThumbnailBox);

// The host's metadata entries as records (flag 0, no names, no display entry).
std::vector<ExifRecord> RecordsFromMetaData(IMetaDataSet* set);

// The block for `image`'s metadata and a thumbnail of it, as WriteExif builds it
// (the first thumbnail that lets the block fit its segment, else none); nullopt
// when the image has no metadata or no block fits.
std::optional<ExifBlockBuilder> BuildExifBlock(IImage* image, IPluginManager* plugin_manager,
                                               const JpegOptions& options, bool keep_gps = false);

// Builds the block and inserts it into `file_name`; false (with error 5 at line 237
// or error 11 at line 301) when the arguments are missing or the insertion fails.
bool WriteExif(const char16_t* file_name, IImage* image, IPluginManager* plugin_manager,
               const JpegOptions& options, IStatus** status);

}  // namespace picodex::exif

#endif  // PICODEX_EXIF_JPEG_METADATA_STEP_H_

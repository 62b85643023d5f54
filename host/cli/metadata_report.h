// Telling the user what a JPEG save did not carry over of a picture's metadata.
// The JPEG writer keeps no GPS or interoperability data, no tag it does not know,
// no value of a type it cannot write, and no Exif at all when the block cannot fit
// its segment; a user who turns a phone photo must hear that its location is gone.
#ifndef PICODEX_HOST_CLI_METADATA_REPORT_H_
#define PICODEX_HOST_CLI_METADATA_REPORT_H_

#include <optional>
#include <string>
#include <vector>

#include "host/cli/picture_io.h"
#include "picodex/interfaces.h"

namespace picodex::cli {

// The names of the entries of `set`, in its order; empty for null.
std::vector<std::u16string> EntryNames(IMetaDataSet* set);

// One line naming what of `sent` is missing from `kept` (the names the saved file
// reads back with; nullopt when it has no Exif at all), for example
// "GPS (16 entries), 3 unknown tags not written: the JPEG writer keeps no GPS data
// and no tag it does not know". Empty when nothing worth telling is missing: the
// thumbnail's own entries and the directory pointers are the writer's to make anew.
std::string DroppedMetadataNote(const std::vector<std::u16string>& sent,
                                const std::optional<std::vector<std::u16string>>& kept);

// The entry names the JPEG at `path` carries, read by the JPEG reader without
// decoding the picture; nullopt when it has no metadata or cannot be read so.
std::optional<std::vector<std::u16string>> JpegEntryNames(const Catalog& catalog, const std::string& path);

// After `writer` saved `output` from a picture whose metadata had the names `sent`:
// when the writer is the JPEG writer and something was left out, prints
// "picodex: OUTPUT: <note>" on stderr.
void ReportDroppedMetadata(const Catalog& catalog, IImageSaverFactory* writer,
                           const std::vector<std::u16string>& sent, const std::string& output);

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_METADATA_REPORT_H_

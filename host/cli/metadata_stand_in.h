// Metadata of a JPEG without decoding its picture. The plug-in hands a read file's
// metadata over only at the end of a read, and the Exif block it takes sits in the
// segments right after the start of the file. So a host that wants the metadata
// alone hands the reader a stand-in: the file's leading segments followed by a
// 1 x 1 picture. The reader decodes one pixel and the hand-off sees exactly the
// bytes it would see in the file; the picture's size comes from the frame header.
#ifndef PICODEX_HOST_CLI_METADATA_STAND_IN_H_
#define PICODEX_HOST_CLI_METADATA_STAND_IN_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/cli/file_access.h"

namespace picodex::cli {

struct JpegHeader {
  int32_t width = 0;
  int32_t height = 0;
  // The start-of-image marker and the application segments that follow it, up to
  // the Exif segment: all the metadata reader looks at.
  std::vector<uint8_t> leading_segments;
  // An APP1 segment holding Exif lies anywhere before the frame header.
  bool has_exif_segment = false;
};

// The header of a JPEG held in `prefix` (the first bytes of a file). nullopt when
// the bytes are not a JPEG whose frame header a common decoder reads (baseline,
// extended or progressive, with a non-zero size), or when the frame header lies
// beyond `prefix`.
std::optional<JpegHeader> ParseJpegHeader(std::span<const uint8_t> prefix);

// Reads as much of `path` as the header needs (at most kMaxJpegHeaderBytes).
std::optional<JpegHeader> ReadJpegHeader(const std::string& path);
inline constexpr size_t kMaxJpegHeaderBytes = 4u << 20;

// An anonymous in-memory file, rewritten for each picture, named by a path the
// plug-in can open.
class MetadataStandIn {
 public:
  // Fills the file with the header's leading segments and a 1 x 1 picture; the
  // path to hand to the reader, or nullopt when the file cannot be written.
  std::optional<std::string> Fill(const JpegHeader& header);

 private:
  ScratchFile file_;
};

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_METADATA_STAND_IN_H_

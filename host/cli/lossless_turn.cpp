#include "host/cli/lossless_turn.h"

#include <turbojpeg.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "exif/exif_parser.h"
#include "exif/jpeg_metadata_step.h"
#include "host/cli/orientation.h"
#include "host/cli/picture_io.h"

namespace picodex::cli {
namespace {

// The libjpeg-turbo operation that applies each orientation's transform (row
// `orientation - 1`): the picture moved as a viewer would show it.
constexpr int kOperations[] = {
    TJXOP_NONE, TJXOP_HFLIP, TJXOP_ROT180, TJXOP_VFLIP, TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE, TJXOP_ROT270,
};

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct BufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool SameRecords(const std::vector<exif::ExifRecord>& a, const std::vector<exif::ExifRecord>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.name == y.name && x.type == y.type && x.count == y.count && x.value == y.value;
  });
}

}  // namespace

std::optional<std::vector<uint8_t>> TransformLosslessly(std::span<const uint8_t> jpeg, int32_t orientation,
                                                        std::string& why) {
  if (!IsKnownOrientation(orientation) || jpeg.empty()) {
    why = "nothing to transform";
    return std::nullopt;
  }
  std::unique_ptr<void, HandleCloser> handle(tjInitTransform());
  if (!handle) {
    why = tjGetErrorStr2(nullptr);
    return std::nullopt;
  }
  tjtransform transform{};
  transform.op = kOperations[orientation - 1];
  // Exact or not at all; every marker is copied (the default).
  transform.options = TJXOPT_PERFECT;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  // A hostile progressive file can ask for an unbounded number of scans, and a
  // damaged one would be carried over damaged: both are left to the decoding path.
  const int flags = TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING;
  const int rc = tjTransform(handle.get(), jpeg.data(), jpeg.size(), 1, &out, &out_size, &transform, flags);
  std::unique_ptr<unsigned char, BufferFree> owned(out);
  if (rc != 0 || !out || out_size == 0) {
    why = tjGetErrorStr2(handle.get());
    return std::nullopt;
  }
  return std::vector<uint8_t>(out, out + out_size);
}

std::optional<std::vector<uint8_t>> WithExifSegment(std::span<const uint8_t> jpeg, std::span<const uint8_t> block) {
  const exif::ExifSegmentSearch search = exif::FindExifSegment(jpeg);
  size_t at = 0, replaced = 0;
  if (search.result == exif::kParseOk) {
    at = static_cast<size_t>(search.marker_position);
    replaced = size_t{search.length} + 2;
    if (at > jpeg.size() || replaced > jpeg.size() - at) return std::nullopt;
  } else if (search.result == exif::kParseNoExif) {
    at = static_cast<size_t>(search.insertion_position);
    if (at > jpeg.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  std::vector<uint8_t> out;
  out.reserve(jpeg.size() - replaced + block.size());
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), block.begin(), block.end());
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at + replaced), jpeg.end());
  return out;
}

LosslessResult SaveTurnedLosslessly(const std::string& input, int32_t orientation, IImage* turned,
                                    IPluginManager* manager, const std::string& output, std::string& error) {
  std::vector<uint8_t> original;
  if (!ReadWholeFile(input, original)) return LosslessResult::kNotPossible;
  std::string why;
  std::optional<std::vector<uint8_t>> moved = TransformLosslessly(original, orientation, why);
  if (!moved) return LosslessResult::kNotPossible;
  original = {};

  ComPtr<IMetaDataSet> metadata;
  const bool has_metadata = turned->GetMetaData(metadata.Put()) && metadata;
  std::optional<std::vector<uint8_t>> result = std::move(moved);
  if (has_metadata) {
    // The old Exif segment says what no longer holds (orientation, size, thumbnail):
    // it is replaced, or removed when no block of the metadata fits a segment.
    std::optional<exif::ExifBlockBuilder> builder =
        exif::BuildExifBlock(turned, manager, exif::JpegOptions{}, /*keep_gps=*/true);
    const std::span<const uint8_t> block = builder ? builder->Block() : std::span<const uint8_t>();
    result = WithExifSegment(*result, block);
    if (!result) return LosslessResult::kNotPossible;
    // What a reader finds in the new file is what was built.
    exif::CExifParser check(u"");
    const int32_t parsed = check.ParseBytes(*result);
    std::vector<exif::ExifRecord> found;
    if (exif::HasExif(parsed)) check.CollectRecords(found);
    const bool as_built = builder ? parsed == exif::kParseOk && SameRecords(found, builder->BuiltRecords())
                                  : !exif::HasExif(parsed);
    if (!as_built) {
      error = "cannot write " + output + ": the turned file's Exif block did not read back as built";
      return LosslessResult::kFailed;
    }
  }
  if (!WriteFileBytes(output, *result, error)) return LosslessResult::kFailed;
  return LosslessResult::kWritten;
}

}  // namespace picodex::cli

/*
 * Carries an image's host metadata into a JPEG that is already on disk. Metadata entries become
 * records, the records and a freshly drawn thumbnail go into a block builder, and the finished
 * block is handed to CExifWriter for insertion. The thumbnail is expendable: one that doesn't fit
 * gives way to lower-quality or smaller ones, and then to none. An image without metadata, or one
 * whose block never fits, counts as success and leaves the file as it was; null arguments and a
 * failed insertion are reported through the status.
 */
#include "exif/jpeg_metadata_step.h"

#include <algorithm>
#include <cmath>

#include "core/status.h"
#include "exif/exif.h"
#include "exif/exif_builder.h"
#include "exif/exif_tables.h"
#include "exif/exif_writer.h"
#include "picodex/com_ptr.h"
#include "picodex/guids.h"
#include "platform/kit/image.h"
#include "platform/kit/kit.h"
#include "platform/win/gdi.h"

namespace picodex::exif {
namespace {

constexpr char16_t kUnit[] = u"JpegTargetItem";
constexpr int32_t kLineNullArgument = 237;
constexpr int32_t kLineInsertFailed = 301;

// When a block with the full thumbnail does not fit its 16-bit segment, the
// thumbnail is made again, first at lower qualities, then smaller; failing all of
// them the block goes without one.
struct ThumbnailAttempt {
  int32_t box;
  // A cap, not the quality itself: a caller asking for 30 keeps 30 on the first attempt and drops
  // to 25 on the second.
  int32_t max_quality;
};
constexpr ThumbnailAttempt kSmallerThumbnails[] = {
    {kThumbnailBox, 50}, {kThumbnailBox, 25}, {kThumbnailBox, 10},
    {96, 10},            {64, 10},            {32, 10},
};

// Scales `image` into a new host image of `size` with the stretch copy.
bool StretchInto(IImage* image, int32_t width, int32_t height, IImage* thumbnail,
                 const ThumbnailSize& size) {
  win::UniqueDc source_dc(win::CreateCompatibleDC(nullptr));
  win::UniqueDc target_dc(win::CreateCompatibleDC(nullptr));
  if (!source_dc.get() || !target_dc.get()) return false;
  // Both selections are declared after the contexts, so they are destroyed first, while the
  // contexts they refer to still exist.
  win::ScopedSelect source(source_dc.get(), image->GetBitmapHandle());
  win::ScopedSelect target(target_dc.get(), thumbnail->GetBitmapHandle());
  if (!source.ok() || !target.ok()) return false;
  // Dropped rows and columns are deleted, not blended: the thumbnail stays sharp.
  win::SetStretchBltMode(target_dc.get(), win::COLORONCOLOR);
  return win::StretchBlt(target_dc.get(), 0, 0, size.width, size.height, source_dc.get(), 0, 0,
                         width, height, win::SRCCOPY);
}

std::optional<std::vector<uint8_t>> EncodeThumbnail(IImageWriter* thumbnail, IImage* source,
                                                    const ThumbnailSize& size,
                                                    const JpegOptions& options) {
  kit::Image picture;
  if (!kit::CreateFromArray(picture, thumbnail->GetBits(), static_cast<uint32_t>(size.width),
                            static_cast<uint32_t>(size.height), 32,
                            static_cast<uint32_t>(thumbnail->GetStride(0)), false)) {
    return std::nullopt;
  }
  picture.SetJpegQuality(static_cast<uint8_t>(options.quality & 0xFF));
  if (options.progressive != 0) picture.SetCodecOption(kit::kJpegCodecProgressive, kit::Format::kJpeg);
  // The thumbnail takes the source picture's resolution, not one scaled down with it; 72 stands if
  // GetResolution writes nothing.
  int32_t x_dpi = 72, y_dpi = 72;
  source->GetResolution(&x_dpi, &y_dpi);
  picture.SetXDpi(x_dpi);
  picture.SetYDpi(y_dpi);
  std::vector<uint8_t> bytes;
  std::string error;
  if (!kit::Encode(picture, kit::Format::kJpeg, bytes, error) || bytes.empty()) return std::nullopt;
  return bytes;
}


// Builds a block from the records and a thumbnail; the first thumbnail that keeps
// the block within its segment is used, else none.
std::optional<ExifBlockBuilder> BuildBlock(IImage* image, IPluginManager* manager,
                                           const std::vector<ExifRecord>& records,
                                           const JpegOptions& options, int32_t width,
                                           int32_t height, bool keep_gps) {
  // Each try starts from a new builder, so nothing of a failed try carries over. A null result
  // means that Build failed or gave an empty block; a missing thumbnail is no failure, the block
  // is just built without it.
  auto try_build = [&](const std::optional<std::vector<uint8_t>>& thumbnail) {
    std::optional<ExifBlockBuilder> builder(std::in_place, width, height, keep_gps);
    builder->SetMetaData(records);
    if (builder->WantsThumbnail() && thumbnail) builder->SetThumbnail(*thumbnail);
    if (!builder->Build() || builder->Block().empty()) builder.reset();
    return builder;
  };
  auto thumbnail = MakeThumbnail(image, manager, options);
  if (auto built = try_build(thumbnail)) return built;
  // Without a first thumbnail the block has already been tried bare, and drawing is not attempted
  // again.
  if (thumbnail) {
    for (const ThumbnailAttempt& attempt : kSmallerThumbnails) {
      JpegOptions smaller = options;
      smaller.quality = std::min(options.quality & 0xFF, attempt.max_quality);
      // If this smaller thumbnail can't be made, try_build gets none, and a bare block that fits
      // ends the loop here.
      if (auto built = try_build(MakeThumbnail(image, manager, smaller, attempt.box))) return built;
    }
  }
  return try_build(std::nullopt);
}

}  // namespace

std::optional<ThumbnailSize> ThumbnailSizeFor(int32_t width, int32_t height, int32_t box) {
  if (width <= 0 || height <= 0 || box <= 0) return std::nullopt;
  const double scale_x = double(box) / width;
  const double scale_y = double(box) / height;
  // The smaller scale keeps both sides within the box: 260 x 130 in a box of 130 gives scales 0.5
  // and 1.0, so 130 x 65. Nothing holds the scale at 1, so a 65 x 65 picture grows to 130 x 130.
  const double scale = scale_x < scale_y ? scale_x : scale_y;
  return ThumbnailSize{static_cast<int32_t>(width * scale), static_cast<int32_t>(height * scale)};
}

std::optional<std::vector<uint8_t>> MakeThumbnail(IImage* image, IPluginManager* plugin_manager,
                                                  const JpegOptions& options, int32_t box) {
  if (!image) return std::nullopt;  // "Invalid argument!"
  int32_t width = 0, height = 0;
  image->GetSize(&width, &height);
  const auto size = ThumbnailSizeFor(width, height, box);
  if (!size || !plugin_manager) return std::nullopt;  // "GetPluginManager() failed"
  ComPtr<IImage> created;
  if (!plugin_manager->CreateImage(created.Put(), nullptr) || !created) return std::nullopt;
  auto thumbnail = created.As<IImageWriter>(IID_IImageWriter);
  if (!thumbnail) return std::nullopt;  // "IPluginManager->CreateImage() failed"
  if (!thumbnail->CreateImage(size->width, size->height, 32, nullptr)) return std::nullopt;
  if (!StretchInto(image, width, height, thumbnail.Get(), *size)) return std::nullopt;
  return EncodeThumbnail(thumbnail.Get(), image, *size, options);  // "Encode thumb as jpg failed"
}

std::vector<ExifRecord> RecordsFromMetaData(IMetaDataSet* set) {
  std::vector<ExifRecord> records;
  if (!set) return records;
  const int32_t n = set->GetEntryCount();
  for (int32_t i = 0; i < n; ++i) {
    const char16_t* name = set->GetEntryName(i);
    ExifRecord record;
    // The name is the key for the later queries on this entry; a null one leaves it empty, and
    // they go out with an empty string.
    if (name) record.name = name;
    record.type = ExifTypeFromHost(set->GetEntryType(record.name.c_str()));
    const int32_t count = set->GetValueCount(record.name.c_str());
    record.count = static_cast<uint32_t>(std::max(count, 0));
    // Multiplied in 64 bits: 0x40000000 elements of 4 bytes would wrap to 0 in 32 bits and look
    // like an empty value.
    const uint64_t size = uint64_t{record.count} * ExifTypeSize(record.type);
    // A value that cannot fit a segment is not fetched: the block that would carry
    // it is refused anyway, and the claim alone must not size an allocation.
    if (size > 0 && size <= kMaxTiffDataBytes) {
      record.value.assign(static_cast<size_t>(size), 0);
      uint32_t in_out = static_cast<uint32_t>(size);
      set->GetValue(record.name.c_str(), record.value.data(), &in_out);
    }
    // Entries whose value was not fetched are kept too, with their count, so there is one record
    // for each host entry, in host order.
    records.push_back(std::move(record));
  }
  return records;
}

// Goes through the same BuildBlock as WriteExif but touches no file, and lets the caller choose
// keep_gps, which WriteExif fixes at false.
std::optional<ExifBlockBuilder> BuildExifBlock(IImage* image, IPluginManager* plugin_manager,
                                               const JpegOptions& options, bool keep_gps) {
  ComPtr<IMetaDataSet> set;
  if (!image || !image->GetMetaData(set.Put()) || !set) return std::nullopt;
  const std::vector<ExifRecord> records = RecordsFromMetaData(set.Get());
  int32_t width = 0, height = 0;
  image->GetSize(&width, &height);
  return BuildBlock(image, plugin_manager, records, options, width, height, keep_gps);
}

bool WriteExif(const char16_t* file_name, IImage* image, IPluginManager* plugin_manager,
               const JpegOptions& options, IStatus** status) {
  if (!file_name || !image) return Fail(status, kPluginErrorNullArgument, kUnit, kLineNullArgument);
  ComPtr<IMetaDataSet> set;
  if (!image->GetMetaData(set.Put()) || !set) return true;  // nothing to carry over
  const std::vector<ExifRecord> records = RecordsFromMetaData(set.Get());
  int32_t width = 0, height = 0;
  image->GetSize(&width, &height);
  auto builder = BuildBlock(image, plugin_manager, records, options, width, height, false);
  if (!builder) return true;  // no block fits: the file stays a plain JPEG
  // The writer keeps a view of the builder's bytes, so the builder must stay alive and unchanged
  // until Write returns.
  CExifWriter writer(file_name, builder->Block().data(), builder->Block().size());
  const auto thumbnail = builder->Thumbnail();
  // BuiltRecords, taken after Build, describes the block itself; the host's records would be a
  // wrong yardstick wherever the builder changed or dropped one.
  writer.SetExpectedContent(builder->BuiltRecords(), {thumbnail.begin(), thumbnail.end()});
  if (!writer.Write()) return Fail(status, kPluginErrorEncode, kUnit, kLineInsertFailed);
  return true;
}

bool RunJpegMetadataStep(const char16_t* file_name, IImage* image, IPluginManager* plugin_manager,
                         int32_t quality, int32_t progressive, IStatus** status) {
  if (!file_name || !image) return Fail(status, kPluginErrorNullArgument, kUnit, kLineNullArgument);
  ComPtr<IMetaDataSet> set;
  if (!image->GetMetaData(set.Put())) return true;  // no metadata: a plain JPEG
  return WriteExif(file_name, image, plugin_manager, JpegOptions{quality, progressive}, status);
}

}  // namespace picodex::exif

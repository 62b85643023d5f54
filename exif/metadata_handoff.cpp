// The readers' side of metadata: the hand-off after a read and the JPEG reader's
// adjustment after an edit.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <cstring>
#include <string>
#include <vector>

#include "exif/exif.h"
#include "exif/exif_parser.h"
#include "exif/exif_tables.h"
#include "exif/software_text.h"
#include "picodex/com_ptr.h"
#include "picodex/guids.h"

namespace picodex::exif {
namespace {

// No Exif value can exceed its 16-bit segment; anything larger is not ours to set.
constexpr uint64_t kMaxHostValueBytes = 1 << 20;

void WriteRecord(IMetaDataWriter& container, const ExifRecord& record) {
  const uint32_t host_type = HostTypeFromExif(record.type);
  container.SetEntry(record.name.c_str(), host_type,
                     record.value.empty() ? nullptr : record.value.data(),
                     static_cast<int32_t>(record.count), record.flags, record.display.Get(), 0);
  if ((host_type & kHostIntegerBit) == 0) return;
  for (const auto& [value, name] : record.value_names) {
    container.AddValueName(record.name.c_str(), static_cast<int32_t>(value), name.c_str());
  }
}

// The metadata container of an image, through its three faces.
struct Container {
  ComPtr<IMetaDataSet> set;
  ComPtr<IMetaDataWriter> writer;
  ComPtr<IMetaDataDisplay> display;
};

// Sets an existing entry to `value`, keeping its type, flags and display entry.
// The host reads count x element size bytes, so the value goes out in a buffer of
// that size (zero after the given bytes): an entry with more elements than the one
// value we set must not make the host read past it.
void SetExisting(Container& c, const std::u16string& name, std::span<const uint8_t> value,
                 std::optional<int32_t> count = std::nullopt) {
  if (name.empty() || c.set->FindEntry(name.c_str()) < 0) return;
  uint32_t flags = 0;
  c.set->GetEntryFlags(name.c_str(), &flags);
  ComPtr<ICustomMetaDataObject> display;
  c.display->GetDisplayEntry(name.c_str(), display.Put());
  const uint32_t type = c.set->GetEntryType(name.c_str());
  const int32_t elements = count.value_or(c.set->GetValueCount(name.c_str()));
  const uint64_t needed = uint64_t(std::max(elements, 0)) * ExifTypeSize(ExifTypeFromHost(type));
  if (needed > kMaxHostValueBytes) return;
  std::vector<uint8_t> buffer(value.begin(), value.end());
  if (buffer.size() < needed) buffer.resize(static_cast<size_t>(needed), 0);
  c.writer->SetEntry(name.c_str(), type, buffer.data(), elements, flags, display.Get(), 0);
}

template <typename T>
std::span<const uint8_t> BytesOf(const T& v) {
  return {reinterpret_cast<const uint8_t*>(&v), sizeof(T)};
}

std::span<const uint8_t> TextBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.c_str()), s.size() + 1};
}

void RemoveExisting(Container& c, const std::u16string& name) {
  if (!name.empty() && c.set->FindEntry(name.c_str()) >= 0) c.writer->RemoveEntry(name.c_str());
}

// The primary directory's resolution, or the image's own as n/1.
std::array<uint32_t, 2> ResolutionValue(Container& c, uint16_t tag, int32_t image_dpi) {
  std::array<uint32_t, 2> rational = {static_cast<uint32_t>(image_dpi), 1};
  const std::u16string name = EntryName(kIfdPrimary, tag);
  if (!name.empty() && c.set->FindEntry(name.c_str()) >= 0) {
    std::array<uint32_t, 2> stored = {0, 0};
    uint32_t size = sizeof(stored);
    c.set->GetValue(name.c_str(), stored.data(), &size);
    rational = stored;
  }
  return rational;
}

}  // namespace

void HandOffMetadata(const char16_t* file_name, IPluginManager* plugin_manager,
                     IImageWriter* image) {
  if (!file_name || !plugin_manager || !image) return;
  CExifParser parser(file_name);
  if (!HasExif(parser.Parse())) return;
  std::vector<ExifRecord> records;
  parser.CollectRecords(records);
  ComPtr<IMetaDataWriter> container;
  if (!plugin_manager->CreateMetaData(container.Put()) || !container) return;
  for (const ExifRecord& record : records) WriteRecord(*container.Get(), record);
  if (auto set = container.As<IMetaDataSet>(IID_IMetaDataSet)) image->AttachMetaData(set.Get());
}

bool AdjustJpegMetaData(IImage* image) {
  if (!image) return false;
  int32_t width = 0, height = 0, x_dpi = 0, y_dpi = 0;
  image->GetSize(&width, &height);
  image->GetResolution(&x_dpi, &y_dpi);
  Container c;
  if (!image->GetMetaData(c.set.Put()) || !c.set) return false;
  c.writer = c.set.As<IMetaDataWriter>(IID_IMetaDataWriter);
  c.display = c.set.As<IMetaDataDisplay>(IID_IMetaDataDisplay);
  if (!c.writer || !c.display) return false;

  const uint32_t upright = 1;
  SetExisting(c, EntryName(kIfdPrimary, 274), BytesOf(upright));
  SetExisting(c, EntryName(kIfdThumbnail, 274), BytesOf(upright));
  const std::string& software = SoftwareText();
  SetExisting(c, EntryName(kIfdPrimary, 305), TextBytes(software),
              static_cast<int32_t>(software.size() + 1));
  const std::string now = LocalDateTimeText();
  const int32_t now_count = static_cast<int32_t>(now.size() + 1);
  SetExisting(c, EntryName(kIfdPrimary, 306), TextBytes(now), now_count);
  SetExisting(c, EntryName(kIfdThumbnail, 306), TextBytes(now), now_count);
  const uint32_t pixel_x = static_cast<uint32_t>(width), pixel_y = static_cast<uint32_t>(height);
  SetExisting(c, EntryName(kIfdExif, 40962), BytesOf(pixel_x));
  SetExisting(c, EntryName(kIfdExif, 40963), BytesOf(pixel_y));
  const auto x_resolution = ResolutionValue(c, 282, x_dpi);
  SetExisting(c, EntryName(kIfdThumbnail, 282), BytesOf(x_resolution));
  const auto y_resolution = ResolutionValue(c, 283, y_dpi);
  SetExisting(c, EntryName(kIfdThumbnail, 283), BytesOf(y_resolution));
  for (auto [kind, tag] : {std::pair{kIfdPrimary, 531}, std::pair{kIfdThumbnail, 531},
                           std::pair{kIfdExif, 37122}, std::pair{kIfdExif, 37396},
                           std::pair{kIfdExif, 41492}}) {
    RemoveExisting(c, EntryName(kind, static_cast<uint16_t>(tag)));
  }
  return false;
}

}  // namespace picodex::exif

// Fuzzes the Exif reader (segment search, TIFF header, directories, thumbnail) and
// the display entries; every record is shown and written back through the builder,
// whose block must read back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "exif/exif_builder.h"
#include "exif/exif_parser.h"
#include "exif/exif_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace picodex::exif;
  // A JPEG as it is; anything else becomes the TIFF data of an APP1 segment, so the
  // fuzzer spends its time in the directories rather than on the file's first bytes.
  std::vector<uint8_t> jpeg(data, data + size);
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) {
    const size_t tiff = std::min<size_t>(size, kMaxTiffDataBytes);
    const size_t length = tiff + 8;
    jpeg = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
    jpeg.insert(jpeg.end(), data, data + tiff);
  }
  CExifParser parser(u"");
  if (!HasExif(parser.ParseBytes(jpeg))) return 0;
  std::vector<ExifRecord> records;
  parser.CollectRecords(records);
  volatile uint32_t sink = 0;
  for (const ExifRecord& r : records) {
    for (uint8_t b : r.value) sink = sink + b;
    if (!r.display) continue;
    for (int32_t line = 0; line <= r.display->GetLineCount(); ++line) {
      const char16_t* text = r.display->GetText(line, HostTypeFromExif(r.type), r.value.data(),
                                                int32_t(r.count), 0);
      for (; text && *text; ++text) sink = sink + *text;
    }
  }
  ExifBlockBuilder builder(640, 480);
  builder.SetMetaData(records);
  builder.SetThumbnail(parser.Section().Thumbnail());
  if (!builder.Build()) return 0;
  std::vector<uint8_t> rebuilt = {0xFF, 0xD8};
  rebuilt.insert(rebuilt.end(), builder.Block().begin(), builder.Block().end());
  CExifParser again(u"");
  if (again.ParseBytes(rebuilt) != kParseOk) __builtin_trap();  // our own blocks always read
  return 0;
}

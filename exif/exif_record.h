// The unit of metadata handed between the Exif block and the host: one attribute's
// name, type, count, value bytes (native order), flag word, value names and display
// entry.
#ifndef PICODEX_EXIF_EXIF_RECORD_H_
#define PICODEX_EXIF_EXIF_RECORD_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "picodex/com_ptr.h"
#include "picodex/interfaces.h"

namespace picodex::exif {

struct ExifRecord {
  std::u16string name;
  uint32_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> value;
  uint32_t flags = 0;
  std::vector<std::pair<uint32_t, std::u16string>> value_names;
  ComPtr<ICustomMetaDataObject> display;  // holds one reference; may be null
};

}  // namespace picodex::exif

#endif  // PICODEX_EXIF_EXIF_RECORD_H_

// libtiff over a buffer in memory, shared by the TIFF decoder and encoder. Every
// handle gets its own error and warning handlers, so nothing reaches libtiff's
// process-wide ones (which print to stderr and belong to whoever else uses libtiff
// in the process).
#ifndef PICODEX_PLATFORM_KIT_TIFF_MEMORY_IO_H_
#define PICODEX_PLATFORM_KIT_TIFF_MEMORY_IO_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

#include "platform/kit/codecs.h"

namespace picodex::kit::detail {

// One "file": reads from `input` in memory, or writes into `output` (a buffer, or
// the file itself as it is written).
struct TiffMemoryFile {
  Bytes input;
  FileSink* output = nullptr;
  uint64_t position = 0;
  uint64_t Size() const { return output ? output->Size() : input.size(); }
};

// The first error libtiff reports on a handle: later ones follow from it.
struct TiffErrorText {
  std::string text;
};

struct TiffDeleter {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffDeleter>;

// Opens `file` with libtiff's `mode` ("r...", "w"). `max_alloc` caps any single
// allocation libtiff makes (0: libtiff's own default).
TiffPtr OpenTiffMemory(TiffMemoryFile& file, const char* mode, TiffErrorText& error,
                       uint64_t max_alloc);

}  // namespace picodex::kit::detail

#endif  // PICODEX_PLATFORM_KIT_TIFF_MEMORY_IO_H_

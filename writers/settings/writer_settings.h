// The options of the four configurable writers, kept as 32-bit values in the
// current user's registry below the host application's key, in
// "Settings\FileFormats". Loads and stores never fail visibly: whatever goes wrong
// leaves the options (or the stored values) as they were.
#ifndef PICODEX_WRITERS_SETTINGS_WRITER_SETTINGS_H_
#define PICODEX_WRITERS_SETTINGS_WRITER_SETTINGS_H_

#include <cstdint>
#include <iosfwd>

namespace picodex::writers {

// Defaults are what a new saver uses before anything is loaded.
struct JpegOptions {
  int32_t quality = 80;     // "JpegQuality"
  int32_t progressive = 0;  // "JpegComprMode": any non-zero value loads as 1
};
struct PngOptions {
  int32_t convert256 = 0;  // "PngConvert256": any non-zero value loads as 1
};
struct TiffOptions {
  int32_t jpeg_quality = 80;      // "TiffJpegQuality"
  int32_t compression_index = 1;  // "TIFFComprMode", taken as stored (no range check)
};
struct Jp2Options {
  int32_t quality = 20;  // "Jp2Quality"
};

// Read this writer's values into `options`; a value that is missing, of another
// type or unreadable leaves its field unchanged. The JPEG, JPEG 2000 and TIFF
// loads create the keys when missing; the PNG load creates nothing.
void LoadSettings(JpegOptions& options) noexcept;
void LoadSettings(PngOptions& options) noexcept;
void LoadSettings(TiffOptions& options) noexcept;
void LoadSettings(Jp2Options& options) noexcept;

// Write this writer's values, creating the keys as needed; a failure ends the
// store silently.
void StoreSettings(const JpegOptions& options) noexcept;
void StoreSettings(const PngOptions& options) noexcept;
void StoreSettings(const TiffOptions& options) noexcept;
void StoreSettings(const Jp2Options& options) noexcept;

// For people: each writer's values as stored ("default" when absent), the
// registry key and the file that holds it, and any broken store moved aside.
// Text, or JSON when `json`. Reads only; creates nothing. Returns 0, or 1 when
// the output could not be written.
int PrintWriterSettings(std::ostream& out, bool json);

}  // namespace picodex::writers

#endif  // PICODEX_WRITERS_SETTINGS_WRITER_SETTINGS_H_

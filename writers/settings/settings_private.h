// Internal to the writer settings: where the values live and which writer owns
// which value.
#ifndef PICODEX_WRITERS_SETTINGS_SETTINGS_PRIVATE_H_
#define PICODEX_WRITERS_SETTINGS_SETTINGS_PRIVATE_H_

#include <cstdint>
#include <string_view>

#include "shared/sxs/sxs_config.h"
#include "writers/settings/writer_settings.h"

namespace picodex::writers::settings_internal {

inline constexpr int32_t kHostApplicationId = 10;
inline constexpr uint32_t kFullAccess = 0xF003F;
inline constexpr uint32_t kReadAccess = 0x20019;
inline constexpr std::u16string_view kSettingsKey = u"Settings";
inline constexpr std::u16string_view kFileFormatsKey = u"FileFormats";

enum class Missing { kCreate, kLeave };

// "...\Settings\FileFormats" below the host application's key, resolved afresh.
// With Missing::kCreate each level is created when absent; otherwise nothing is
// opened until the first read. Throws CVeskSXSError.
sxs::CSxsRegKey FileFormatsKey(uint32_t access_mask, Missing missing);

// One stored value of one writer.
template <class Options>
struct ValueRow {
  std::u16string_view name;
  int32_t Options::*field;
  bool is_flag;             // any non-zero value reads as 1; stored as 1 or 0
  std::string_view option;  // the name people use: `picodex configure|convert --set OPTION=...`
};

// In the order the values are read and written.
inline constexpr ValueRow<JpegOptions> kJpegValues[] = {
    {u"JpegQuality", &JpegOptions::quality, false, "quality"},
    {u"JpegComprMode", &JpegOptions::progressive, true, "progressive"},
};
inline constexpr ValueRow<PngOptions> kPngValues[] = {
    {u"PngConvert256", &PngOptions::convert256, true, "convert256"},
};
inline constexpr ValueRow<TiffOptions> kTiffValues[] = {
    {u"TIFFComprMode", &TiffOptions::compression_index, false, "compression"},
    {u"TiffJpegQuality", &TiffOptions::jpeg_quality, false, "jpegquality"},
};
inline constexpr ValueRow<Jp2Options> kJp2Values[] = {
    {u"Jp2Quality", &Jp2Options::quality, false, "quality"},
};

}  // namespace picodex::writers::settings_internal

#endif  // PICODEX_WRITERS_SETTINGS_SETTINGS_PRIVATE_H_

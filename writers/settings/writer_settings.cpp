/*
 * Moves writer options between their structs and 32-bit registry values, driven by one table of
 * rows per options type. The public overloads only pick a table and, for loading, a rule; the Load
 * and Store templates walk the rows and get their key from FileFormatsKey. A row ties a value name
 * to a struct field through a member pointer, so both directions agree on names and fields.
 */
#include "writers/settings/writer_settings.h"

#include <exception>
#include <string>

#include "writers/settings/settings_private.h"

namespace picodex::writers {
namespace settings_internal {

// Goes down from the application key one level at a time, creating each parent before its child is
// derived from it. With kLeave, Create is not called at any level.
sxs::CSxsRegKey FileFormatsKey(uint32_t access_mask, Missing missing) {
  sxs::CSxsConfig config(false);
  sxs::CSxsRegKey application;
  config.OpenApplicationKey(application, sxs::kRootCurrentUser, access_mask, kHostApplicationId,
                            sxs::kCurrentGeneration);
  if (missing == Missing::kCreate) application.Create();
  sxs::CSxsRegKey settings = application.SubKey(std::u16string(kSettingsKey));
  if (missing == Missing::kCreate) settings.Create();
  sxs::CSxsRegKey formats = settings.SubKey(std::u16string(kFileFormatsKey));
  if (missing == Missing::kCreate) formats.Create();
  return formats;
}

}  // namespace settings_internal

namespace {

using settings_internal::FileFormatsKey;
using settings_internal::kFullAccess;
using settings_internal::kReadAccess;
using settings_internal::Missing;
using settings_internal::ValueRow;

// How each writer reaches its key when loading. Storing always uses full access
// and creates what is missing.
struct LoadRule {
  uint32_t access_mask;
  Missing missing;
};
constexpr LoadRule kJpegLoad{kFullAccess, Missing::kCreate};
constexpr LoadRule kJp2Load{kFullAccess, Missing::kCreate};
constexpr LoadRule kTiffLoad{kReadAccess, Missing::kCreate};
constexpr LoadRule kPngLoad{kReadAccess, Missing::kLeave};

template <class Options, size_t N>
void Load(Options& options, const ValueRow<Options> (&rows)[N], LoadRule rule) noexcept {
  try {
    // Outside the per-row try, so a failure here skips the whole loop and every field keeps its
    // value.
    sxs::CSxsRegKey formats = FileFormatsKey(rule.access_mask, rule.missing);
    // One value that cannot be read does not keep the next from loading.
    for (const ValueRow<Options>& row : rows) {
      try {
        const uint32_t value = formats.ReadDword(std::u16string(row.name));
        // Runs only after a successful read, so a throw keeps the field's earlier value. A flag
        // stored as 5 loads as 1; a plain 0xFFFFFFFF loads as -1, so users of the field must check
        // its range.
        options.*row.field = row.is_flag ? (value != 0 ? 1 : 0) : static_cast<int32_t>(value);
      } catch (const sxs::CVeskSXSError&) {
      } catch (const std::exception&) {
      }
    }
  } catch (...) {
    // Settings are a convenience: a broken or missing store leaves the options.
  }
}

template <class Options, size_t N>
void Store(const Options& options, const ValueRow<Options> (&rows)[N]) noexcept {
  try {
    sxs::CSxsRegKey formats = FileFormatsKey(kFullAccess, Missing::kCreate);
    // Unlike Load, there is no try per row: the first failing write ends the loop, and rows
    // written before it stay written.
    for (const ValueRow<Options>& row : rows) {
      const int32_t field = options.*row.field;
      // Mirrors the conversion in Load: a plain -1 is stored as 0xFFFFFFFF and loads back as -1.
      const uint32_t value = row.is_flag ? (field != 0 ? 1u : 0u) : static_cast<uint32_t>(field);
      formats.WriteDword(std::u16string(row.name), value);
    }
  } catch (...) {
    // A failed store keeps the values not yet written as they were.
  }
}

}  // namespace

void LoadSettings(JpegOptions& options) noexcept {
  Load(options, settings_internal::kJpegValues, kJpegLoad);
}
void LoadSettings(PngOptions& options) noexcept {
  Load(options, settings_internal::kPngValues, kPngLoad);
}
void LoadSettings(TiffOptions& options) noexcept {
  Load(options, settings_internal::kTiffValues, kTiffLoad);
}
void LoadSettings(Jp2Options& options) noexcept {
  Load(options, settings_internal::kJp2Values, kJp2Load);
}

void StoreSettings(const JpegOptions& options) noexcept {
  Store(options, settings_internal::kJpegValues);
}
void StoreSettings(const PngOptions& options) noexcept {
  Store(options, settings_internal::kPngValues);
}
void StoreSettings(const TiffOptions& options) noexcept {
  Store(options, settings_internal::kTiffValues);
}
void StoreSettings(const Jp2Options& options) noexcept {
  Store(options, settings_internal::kJp2Values);
}

}  // namespace picodex::writers

// The writers' options by the names people use: one table for `picodex configure
// --set` (which drives the settings dialog), `picodex convert --set` (one run
// only) and `picodex settings`.
#ifndef PICODEX_HOST_CLI_WRITER_OPTIONS_H_
#define PICODEX_HOST_CLI_WRITER_OPTIONS_H_

#include <string>
#include <string_view>
#include <vector>

#include "host/cli/scoped_store.h"

namespace picodex::cli {

struct WriterOption {
  std::string_view writer;  // "jpeg", "png", "tiff", "jp2"
  std::string_view name;    // "quality"
  enum class Kind { kSlider, kCheck, kTiffCompression } kind;
  int control_id;  // the dialog control that sets it (radio buttons: see TiffRadioFor)
  int min, max;
};

inline constexpr WriterOption kWriterOptions[] = {
    {"jpeg", "quality", WriterOption::Kind::kSlider, 4001, 1, 100},
    {"jpeg", "progressive", WriterOption::Kind::kCheck, 4003, 0, 1},
    {"png", "convert256", WriterOption::Kind::kCheck, 4002, 0, 1},
    {"tiff", "compression", WriterOption::Kind::kTiffCompression, 0, 0, 5},
    {"tiff", "jpegquality", WriterOption::Kind::kSlider, 4019, 1, 100},
    {"jp2", "quality", WriterOption::Kind::kSlider, 4014, 0, 100},
};

// The dialog's radio button for a TIFF compression index.
int TiffRadioFor(int compression_index);

// The configurable writer of an output extension ("jpg" -> "jpeg"); empty when
// that writer has no options.
std::string_view WriterOfExtension(std::string_view extension);

// "quality, progressive": the options of `writer`.
std::string OptionNames(std::string_view writer);

struct WriterChoice {
  const WriterOption* option = nullptr;
  int value = 0;
};

// "NAME=VALUE" for `writer`, checked against the option's range (TIFF compression
// also by name: none, lzw, jpeg, g3, g4, rle). False with `error` set.
bool ParseWriterChoice(std::string_view writer, const std::string& assignment, WriterChoice& choice,
                       std::string& error);

// Options for one run: the stored settings with the choices laid over them, in a
// private settings store that this process and its workers use until this object
// goes; the user's store is not written. Removed on SIGINT, SIGTERM and SIGHUP too.
class RunScopedSettings {
 public:
  bool Apply(const std::vector<WriterChoice>& choices, std::string& error);

 private:
  ScopedUserStore store_;
};

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_WRITER_OPTIONS_H_

// Turning a JPEG without decoding and encoding it again: libjpeg-turbo moves the
// compressed blocks, so the picture loses nothing, and every segment the file
// carries (ICC profile, XMP, vendor blocks) comes along byte for byte. Only the
// Exif segment is made anew, by the plug-in's block builder from the metadata the
// JPEG reader's adjuster brought in line with the turned picture.
//
// A turn is exact only when the sides it moves are whole MCUs (8 or 16 pixels
// depending on the chroma subsampling): libjpeg-turbo cannot move a partial block
// to the other edge. Such pictures are not trimmed (a user would lose a strip of
// the picture without asking); they take the decoding path instead.
#ifndef PICODEX_HOST_CLI_LOSSLESS_TURN_H_
#define PICODEX_HOST_CLI_LOSSLESS_TURN_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "picodex/interfaces.h"

namespace picodex::cli {

// `jpeg` turned by the transform of `orientation`, every segment of it kept;
// nullopt when the turn is not exact or libjpeg-turbo cannot transform the data
// (then `why` says so).
std::optional<std::vector<uint8_t>> TransformLosslessly(std::span<const uint8_t> jpeg, int32_t orientation,
                                                        std::string& why);

// `jpeg` with its Exif segment replaced by `block` where it sits (inserted after the
// start marker or JFIF segment when it has none; removed when `block` is empty);
// nullopt when the file's segments cannot be walked.
std::optional<std::vector<uint8_t>> WithExifSegment(std::span<const uint8_t> jpeg, std::span<const uint8_t> block);

enum class LosslessResult { kWritten, kNotPossible, kFailed };

// Writes `output` as `input` (a JPEG file) turned by `orientation`, with an Exif
// block built from `turned`'s metadata (the adjusted metadata of the same picture,
// decoded and turned: its thumbnail is made from it) that keeps the GPS data.
// kNotPossible: nothing was written, the caller re-encodes. kFailed: `error` says why.
LosslessResult SaveTurnedLosslessly(const std::string& input, int32_t orientation, IImage* turned,
                                    IPluginManager* manager, const std::string& output, std::string& error);

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_LOSSLESS_TURN_H_

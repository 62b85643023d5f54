// Turning and mirroring host images: the eight Exif orientations, and the
// clockwise rotations `picodex rotate` offers, which are three of them.
#ifndef PICODEX_HOST_CLI_ORIENTATION_H_
#define PICODEX_HOST_CLI_ORIENTATION_H_

#include <cstdint>
#include <optional>

#include "host/host_image.h"
#include "picodex/com_ptr.h"

namespace picodex::cli {

// How a picture's stored pixels must move to be seen upright. Values follow the
// Exif Orientation tag: 1 as stored, 2 mirrored, 3 turned half way, 4 flipped,
// 5 transposed, 6 turned a quarter clockwise, 7 transversed, 8 a quarter
// counter-clockwise.
inline constexpr int32_t kOrientationUpright = 1;
inline constexpr int32_t kOrientationQuarterClockwise = 6;
inline constexpr int32_t kOrientationHalfTurn = 3;
inline constexpr int32_t kOrientationQuarterCounterClockwise = 8;

bool IsKnownOrientation(int32_t orientation);

// The orientation whose transform turns a picture clockwise by `degrees`
// (90, 180 or 270); nullopt for any other angle.
std::optional<int32_t> OrientationForClockwiseTurn(int32_t degrees);

// The one orientation whose transform does what `first`'s and then `then`'s do.
int32_t ComposeOrientations(int32_t first, int32_t then);

// A new host image holding `source` made upright as `orientation` says, with the
// resolution (x and y swapped when the sides swap); null when out of memory or
// the orientation is unknown. The metadata is not taken over.
ComPtr<host::HostImage> Reoriented(host::HostImage& source, int32_t orientation);

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_ORIENTATION_H_

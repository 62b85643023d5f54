// The texts the Exif writer stamps into a picture: the software that wrote it and
// the local date and time.
#ifndef PICODEX_EXIF_SOFTWARE_TEXT_H_
#define PICODEX_EXIF_SOFTWARE_TEXT_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace picodex::exif {

// "Vesk Lumivane " and the running host program's product version, built once per
// process from the program's version resource.
const std::string& SoftwareText();

// The same text from a given version block (nullopt: the program has none). The
// product version string of the first listed translation, else " %d.%d.%d.%d" of
// the fixed file version, else nothing.
std::string MakeSoftwareText(std::optional<std::span<const uint8_t>> version_block);

// The current local time as "%Y:%m:%d %H:%M:%S" (19 characters); empty when the
// time cannot be converted or formatted.
std::string LocalDateTimeText();

}  // namespace picodex::exif

#endif  // PICODEX_EXIF_SOFTWARE_TEXT_H_

// Damage done to valid picture files on purpose, the way files break in the field:
// a strip whose bytes run past the end of the file, a chunk whose checksum no longer
// matches. Shared by the codec tests and the command-line tests.
#ifndef PICODEX_TESTS_FILE_DAMAGE_H_
#define PICODEX_TESTS_FILE_DAMAGE_H_

#include <cstdint>
#include <cstring>
#include <vector>

namespace picodex::file_damage {

inline uint32_t GetLe32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline uint32_t GetBe32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

// A little-endian TIFF whose last strip claims 100000 bytes more than the file
// holds, as when a file is cut short behind its directory: the strips before it are
// whole. Empty when the file has no StripByteCounts (LONG) with several strips.
inline std::vector<uint8_t> TiffWithShortLastStrip(std::vector<uint8_t> tiff) {
  if (tiff.size() < 8 || tiff[0] != 'I') return {};
  const size_t ifd = GetLe32(tiff, 4);
  if (ifd + 2 > tiff.size()) return {};
  const size_t entries = tiff[ifd] | tiff[ifd + 1] << 8;
  for (size_t e = 0; e < entries && ifd + 14 + 12 * e <= tiff.size(); ++e) {
    const size_t at = ifd + 2 + 12 * e;
    const uint16_t tag = uint16_t(tiff[at] | tiff[at + 1] << 8);
    const uint16_t type = uint16_t(tiff[at + 2] | tiff[at + 3] << 8);
    const uint32_t count = GetLe32(tiff, at + 4);
    if (tag != 279 || type != 4 || count < 2) continue;  // StripByteCounts, LONG, several
    const size_t last = GetLe32(tiff, at + 8) + 4 * size_t(count - 1);
    if (last + 4 > tiff.size()) return {};
    const uint32_t claimed = GetLe32(tiff, last) + 100000;
    for (int i = 0; i < 4; ++i) tiff[last + i] = uint8_t(claimed >> (8 * i));
    return tiff;
  }
  return {};
}

// A PNG whose last IDAT chunk fails its CRC: the data before that chunk is sound.
// Empty when there is no IDAT.
inline std::vector<uint8_t> PngWithBadLastIdatCrc(std::vector<uint8_t> png) {
  size_t last_crc = 0;
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length = GetBe32(png, at);
    if (at + 12 + length > png.size()) break;
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) last_crc = at + 8 + length;
    at += 12 + length;
  }
  if (last_crc == 0) return {};
  png[last_crc] ^= 0xFF;
  return png;
}

}  // namespace picodex::file_damage

#endif  // PICODEX_TESTS_FILE_DAMAGE_H_

// The LZW coder of TIFF (Compression 5) for whole strips, and the horizontal
// predictor that goes with it. The TIFF encoder codes its strips here and hands
// libtiff the finished bytes: libtiff's own coder probes a hash table whose next
// address depends on the last load, about 14 ns per input byte on a photograph.
#ifndef PICODEX_PLATFORM_KIT_TIFF_LZW_H_
#define PICODEX_PLATFORM_KIT_TIFF_LZW_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace picodex::kit {

class TiffLzwEncoder {
 public:
  TiffLzwEncoder();

  // The code stream of one strip: Clear first, then the codes, EndOfInformation
  // last, padded with zero bits to a whole byte. Each strip is a stream of its own,
  // so readers can decode any strip alone. The bytes stay valid until the next call.
  std::span<const uint8_t> EncodeStrip(std::span<const uint8_t> strip);

  // Bytes EncodeStrip can write for `input_bytes` of input, at worst.
  static size_t MaxEncodedSize(size_t input_bytes);

 private:
  // The dictionary: two-byte strings in a direct table, longer ones by open
  // addressing on a hash of the string's bytes (about 300 KB in all). A Clear empties
  // only the entries made since the last one.
  static constexpr int kSlotBits = 14;
  std::vector<uint16_t> pairs_;
  std::vector<uint32_t> slots_;
  std::array<uint32_t, 4096> added_{};  // where each code's entry lives
  std::vector<uint8_t> coded_;          // the last strip's code stream
};

// TIFF Predictor 2 for 8-bit samples: each sample minus the same sample of the pixel
// before it (mod 256); the first pixel stays as it is. Reads `row`, writes `out`.
void HorizontalDifference8(const uint8_t* row, size_t pixels, size_t samples_per_pixel, uint8_t* out);

}  // namespace picodex::kit

#endif  // PICODEX_PLATFORM_KIT_TIFF_LZW_H_

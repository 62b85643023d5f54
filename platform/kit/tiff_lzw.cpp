// TIFF 6.0 LZW (Compression 5): codes written most significant bit first, 9 to 12
// bits wide; Clear (256) starts every strip and follows every table fill;
// EndOfInformation (257) ends the strip. Widths grow one code early, as every TIFF
// reader expects: the reader adds its entry for a code only when it reads the next
// code, so it runs one entry behind the writer and widens at 2^n - 1 while the
// writer widens once its own next free code reaches 2^n.
#include "platform/kit/tiff_lzw.h"

#include <algorithm>
#include <cstring>

namespace picodex::kit {
namespace {

constexpr uint32_t kClearCode = 256;
constexpr uint32_t kEndCode = 257;
constexpr uint32_t kFirstFreeCode = 258;
// The writer clears once its next free code would be 4094, as libtiff does: a reader
// at that point holds 4093 entries and reads the Clear at 12 bits.
constexpr uint32_t kTableFullCode = 4094;
constexpr uint32_t kMinCodeBits = 9;
constexpr uint32_t kMaxCodeBits = 12;
// A Clear follows at least this many codes (4094 - 258): it bounds the output.
constexpr size_t kCodesPerTable = kTableFullCode - kFirstFreeCode;
// The writer stores 8 bytes at a time past its position (see BitWriter::Put).
constexpr size_t kWriterSlack = 8;

// Packs codes MSB-first with no branch on when a byte fills: the flush of a
// variable-length code after every ~2.7 codes is as unpredictable as the data.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) {}

  // Stores the pending bits as 8 big-endian bytes at the position (bytes past the
  // pending ones get overwritten later), then moves over the whole bytes.
  void Put(uint32_t code, uint32_t bits) {
    pending_ = (pending_ << bits) | code;
    pending_bits_ += bits;
    const uint64_t word = __builtin_bswap64(pending_ << (64 - pending_bits_));
    std::memcpy(out_, &word, sizeof(word));
    out_ += pending_bits_ >> 3;
    pending_bits_ &= 7;
  }

  // The end of the stream: the last partial byte is already stored, zero-padded.
  uint8_t* Finish() const { return out_ + (pending_bits_ ? 1 : 0); }

 private:
  uint8_t* out_;
  uint64_t pending_ = 0;
  uint32_t pending_bits_ = 0;  // 0..7 between calls
};

// Code width and when it next changes: at 2^bits, or at the table fill for 12 bits.
struct CodeWidth {
  uint32_t bits = kMinCodeBits;
  uint32_t change_at = 1u << kMinCodeBits;

  void Widen() {
    ++bits;
    change_at = bits == kMaxCodeBits ? kTableFullCode : 1u << bits;
  }
};

// The key of prefix + byte; the prefix is biased by one so that no key is 0 and an
// empty slot (0) never matches.
uint32_t Key(uint32_t prefix_code, uint32_t byte) { return (prefix_code + 1) << 8 | byte; }
constexpr uint32_t kKeyShift = 12;
constexpr uint32_t kCodeMask = 0xFFF;

// Where a code's entry lives, so a Clear can empty exactly those: a pair index with
// this flag, or a slot.
constexpr uint32_t kPairFlag = 1u << 31;

// The hash of a string of three bytes or more from its bytes alone, extended one
// byte at a time: the slot of the next lookup is known before the last lookup's
// load returns, so the processor runs the lookups along a match side by side (a hash
// of the prefix's code would wait for each load in turn). The match is always
// checked against the exact key.
constexpr uint32_t kHashMultiplier = 0x9E3779B1u;
uint32_t PairHash(uint32_t pair) { return (pair + 1) * kHashMultiplier; }
uint32_t HashExtend(uint32_t hash, uint32_t byte) { return (hash + byte + 1) * kHashMultiplier; }

struct Dictionary {
  uint16_t* pairs;  // code of each two-byte string, 0 when absent: no hash, no probe
  uint32_t* slots;  // longer strings: Key << kKeyShift | code, 0 when empty
  uint32_t slot_mask;
  int slot_shift;
  uint32_t* added;  // per code, where it lives

  void Forget(uint32_t free_code) const {
    for (uint32_t c = kFirstFreeCode; c < free_code; ++c) {
      if (added[c] & kPairFlag) pairs[added[c] & ~kPairFlag] = 0;
      else slots[added[c]] = 0;
    }
  }
};

// Follows the string `code` from input[i] on, one lookup per byte; a collision (another
// string in the home slot) probes on linearly. Returns the position of the first byte
// that does not extend it (input.size() at the end); `slot` is then where the string
// one byte longer goes.
size_t ExtendString(std::span<const uint8_t> input, size_t i, uint32_t hash, const Dictionary& d,
                    uint32_t& code, uint32_t& slot) {
  for (; i < input.size(); ++i) {
    const uint32_t key = Key(code, input[i]);
    const uint32_t next_hash = HashExtend(hash, input[i]);
    slot = next_hash >> d.slot_shift;
    uint32_t entry = d.slots[slot];
    while (entry != 0 && entry >> kKeyShift != key) {
      slot = (slot + 1) & d.slot_mask;
      entry = d.slots[slot];
    }
    if (entry == 0) return i;
    code = entry & kCodeMask;
    hash = next_hash;
  }
  return i;
}

// Codes `input` (not empty) after the opening Clear, longest match first. Two-byte
// strings, which every code but single bytes starts with, come from a direct table.
void CodeBytes(std::span<const uint8_t> input, const Dictionary& d, BitWriter& writer, CodeWidth& width) {
  uint32_t free_code = kFirstFreeCode;
  uint32_t code = 0;
  for (size_t i = 0;;) {
    code = input[i];
    if (i + 1 == input.size()) break;
    const uint32_t pair = code << 8 | input[i + 1];
    if (d.pairs[pair] == 0) {
      writer.Put(code, width.bits);
      d.pairs[pair] = static_cast<uint16_t>(free_code);
      d.added[free_code] = kPairFlag | pair;
      ++i;
    } else {
      code = d.pairs[pair];
      uint32_t slot = 0;
      i = ExtendString(input, i + 2, PairHash(pair), d, code, slot);
      if (i == input.size()) break;
      writer.Put(code, width.bits);
      d.slots[slot] = Key(code, input[i]) << kKeyShift | free_code;
      d.added[free_code] = slot;
    }
    if (++free_code < width.change_at) continue;
    if (free_code < kTableFullCode) {
      width.Widen();
      continue;
    }
    writer.Put(kClearCode, width.bits);
    d.Forget(free_code);
    free_code = kFirstFreeCode;
    width = CodeWidth{};
  }
  writer.Put(code, width.bits);
  // The reader adds an entry on reading that last code and may widen before it reads
  // EndOfInformation; the writer has to widen with it.
  if (free_code + 1 >= width.change_at && width.bits < kMaxCodeBits) width.Widen();
  d.Forget(free_code);
}

}  // namespace

TiffLzwEncoder::TiffLzwEncoder() : pairs_(size_t(1) << 16), slots_(size_t(1) << kSlotBits) {}

size_t TiffLzwEncoder::MaxEncodedSize(size_t input_bytes) {
  // Every code takes at least one byte of input; add a Clear per table, the first
  // Clear and EndOfInformation; all at most 12 bits.
  const size_t codes = input_bytes + input_bytes / kCodesPerTable + 3;
  return (codes * kMaxCodeBits + 7) / 8 + kWriterSlack;
}

std::span<const uint8_t> TiffLzwEncoder::EncodeStrip(std::span<const uint8_t> strip) {
  const size_t capacity = MaxEncodedSize(strip.size());
  if (coded_.size() < capacity) coded_.resize(capacity);
  BitWriter writer(coded_.data());
  CodeWidth width;
  writer.Put(kClearCode, width.bits);
  if (!strip.empty()) {
    const Dictionary dictionary{pairs_.data(), slots_.data(), uint32_t(slots_.size() - 1), 32 - kSlotBits,
                                added_.data()};
    CodeBytes(strip, dictionary, writer, width);
  }
  writer.Put(kEndCode, width.bits);
  return {coded_.data(), size_t(writer.Finish() - coded_.data())};
}

void HorizontalDifference8(const uint8_t* row, size_t pixels, size_t samples_per_pixel, uint8_t* out) {
  // 16 samples per subtraction (this build's compiler does not vectorise the plain
  // loop at -O2); the differences read only `row`, so the stride does not matter.
  using Lanes = uint8_t __attribute__((vector_size(16)));
  const size_t bytes = pixels * samples_per_pixel;
  if (bytes == 0) return;
  std::memcpy(out, row, std::min(bytes, samples_per_pixel));
  size_t i = samples_per_pixel;
  for (; i + sizeof(Lanes) <= bytes; i += sizeof(Lanes)) {
    Lanes sample, before;
    std::memcpy(&sample, row + i, sizeof(Lanes));
    std::memcpy(&before, row + i - samples_per_pixel, sizeof(Lanes));
    sample -= before;
    std::memcpy(out + i, &sample, sizeof(Lanes));
  }
  for (; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - samples_per_pixel]);
}

}  // namespace picodex::kit

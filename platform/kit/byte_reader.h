// Bounds-checked reading of outside bytes. Every parser of file data goes through
// this type: no read can pass the end of the span, and every failure is a value.
#ifndef PICODEX_PLATFORM_KIT_BYTE_READER_H_
#define PICODEX_PLATFORM_KIT_BYTE_READER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace picodex::kit {

enum class Endian { kLittle, kBig };

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

  size_t Size() const { return data_.size(); }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return data_.size() - pos_; }
  std::span<const uint8_t> Data() const { return data_; }
  std::span<const uint8_t> Rest() const { return data_.subspan(pos_); }

  bool Seek(size_t offset) {
    if (offset > data_.size()) return false;
    pos_ = offset;
    return true;
  }
  bool Skip(size_t count) {
    if (count > Remaining()) return false;
    pos_ += count;
    return true;
  }

  template <typename T>
  std::optional<T> Read(Endian endian = Endian::kLittle) {
    static_assert(sizeof(T) <= 8);
    if (sizeof(T) > Remaining()) return std::nullopt;
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
      const uint64_t byte = data_[pos_ + (endian == Endian::kLittle ? i : sizeof(T) - 1 - i)];
      v |= byte << (8 * i);
    }
    pos_ += sizeof(T);
    return static_cast<T>(v);
  }

  // Reads `count` raw bytes; nullopt when fewer remain.
  std::optional<std::span<const uint8_t>> Bytes(size_t count) {
    if (count > Remaining()) return std::nullopt;
    auto out = data_.subspan(pos_, count);
    pos_ += count;
    return out;
  }

  // Reads an unsigned decimal number (ASCII digits) at the current position, as the
  // text headers of the portable formats store them; nullopt when there is no digit
  // or the value does not fit in 32 bits.
  std::optional<uint32_t> ReadDecimal() {
    uint64_t value = 0;
    size_t digits = 0;
    while (pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '9') {
      value = value * 10 + (data_[pos_] - '0');
      if (value > UINT32_MAX) return std::nullopt;
      ++pos_;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<uint32_t>(value);
  }

  // A reader over [offset, offset + size) of this one's data; nullopt when the
  // range does not lie inside it (checked without overflow).
  std::optional<ByteReader> SubReader(size_t offset, size_t size) const {
    if (offset > data_.size() || size > data_.size() - offset) return std::nullopt;
    return ByteReader(data_.subspan(offset, size));
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

}  // namespace picodex::kit

#endif  // PICODEX_PLATFORM_KIT_BYTE_READER_H_

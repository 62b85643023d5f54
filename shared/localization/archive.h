// The serialisation layer of the dictionary: archives that read or write bytes,
// objects that serialise themselves in both directions, and the primitive
// encodings (32-bit little-endian integers, counted narrow strings, three-byte
// language codes).
#ifndef PICODEX_SHARED_LOCALIZATION_ARCHIVE_H_
#define PICODEX_SHARED_LOCALIZATION_ARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/kit/byte_reader.h"
#include "shared/localization/language.h"

namespace picodex::loc {

class IArchive {
 public:
  // Thrown by value while deserialising; caught by the loader, never let out.
  enum EXCEPTION {
    ArchiveOutOfMemory = 0,  // a string buffer could not be allocated
    ArchiveBadHeader = 1,    // the dictionary's header text is not the expected one
    ArchiveOverrun = 2,      // a count or length runs past the end of the data
  };

  virtual bool IsStoring() const = 0;
  virtual void Write(const void* source, size_t length) = 0;
  virtual void Read(void* destination, size_t length) = 0;

 protected:
  ~IArchive() = default;
};

class ISerializableObject {
 public:
  virtual void Serialize(IArchive& archive) = 0;

 protected:
  ~ISerializableObject() = default;
};

// Reads from a block of memory. Unlike a bare cursor it knows where the block ends:
// a read past it throws ArchiveOverrun and copies nothing.
class CMemoryArchive final : public IArchive {
 public:
  explicit CMemoryArchive(std::span<const uint8_t> data) : reader_(data) {}
  bool IsStoring() const override { return false; }
  void Write(const void*, size_t) override {}
  void Read(void* destination, size_t length) override;
  size_t Remaining() const { return reader_.Remaining(); }

 private:
  kit::ByteReader reader_;
};

// Appends everything written to a byte vector.
class CGrowingArchive final : public IArchive {
 public:
  bool IsStoring() const override { return true; }
  void Write(const void* source, size_t length) override;
  void Read(void*, size_t) override { throw ArchiveOverrun; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Primitive encodings; each reads or writes by the archive's direction.
void SerializeValue(IArchive& archive, uint32_t& value);
void SerializeValue(IArchive& archive, std::string& text);
void SerializeValue(IArchive& archive, CLanguage& language);

// An ordered map that serialises itself: the entry count, then each key and value.
// Reading adds to what the map holds; a key read twice keeps its first value.
template <typename Key, typename Value, typename Compare = std::less<Key>>
class serializable_map : public ISerializableObject, public std::map<Key, Value, Compare> {
 public:
  void Serialize(IArchive& archive) override {
    if (archive.IsStoring()) {
      uint32_t count = static_cast<uint32_t>(this->size());
      SerializeValue(archive, count);
      for (auto& [key, value] : *this) {
        Key k = key;
        SerializeValue(archive, k);
        SerializeValue(archive, value);
      }
      return;
    }
    uint32_t count = 0;
    SerializeValue(archive, count);
    // Every entry takes at least one byte, so a hostile count ends at the data's end.
    for (uint32_t i = 0; i < count; ++i) {
      Key key{};
      Value value{};
      SerializeValue(archive, key);
      SerializeValue(archive, value);
      this->emplace(std::move(key), std::move(value));
    }
  }
};

template <typename Key, typename Value, typename Compare>
void SerializeValue(IArchive& archive, serializable_map<Key, Value, Compare>& map) {
  map.Serialize(archive);
}

}  // namespace picodex::loc

#endif  // PICODEX_SHARED_LOCALIZATION_ARCHIVE_H_

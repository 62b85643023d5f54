#include "shared/localization/archive.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace picodex::loc {
namespace {

// A string's length comes from the data; its buffer grows only as the bytes
// actually arrive, so a huge claimed length cannot make a huge allocation.
constexpr size_t kStringChunkBytes = 64 * 1024;

constexpr size_t kLanguageCodeBytes = 3;

void ReadString(IArchive& archive, std::string& text) {
  uint32_t length = 0;
  SerializeValue(archive, length);
  std::string buffer;
  try {
    buffer.reserve(std::min<size_t>(length, kStringChunkBytes) + 1);
    while (buffer.size() < length) {
      const size_t chunk = std::min<size_t>(length - buffer.size(), kStringChunkBytes);
      const size_t old_size = buffer.size();
      buffer.resize(old_size + chunk);
      archive.Read(buffer.data() + old_size, chunk);
    }
  } catch (const std::bad_alloc&) {
    throw IArchive::ArchiveOutOfMemory;
  }
  // The text ends at its first zero byte, as a terminated buffer would.
  buffer.resize(std::strlen(buffer.c_str()));
  text = std::move(buffer);
}

}  // namespace

void CMemoryArchive::Read(void* destination, size_t length) {
  auto bytes = reader_.Bytes(length);
  if (!bytes) throw ArchiveOverrun;
  if (length) std::memcpy(destination, bytes->data(), length);
}

void CGrowingArchive::Write(const void* source, size_t length) {
  const auto* p = static_cast<const uint8_t*>(source);
  bytes_.insert(bytes_.end(), p, p + length);
}

void SerializeValue(IArchive& archive, uint32_t& value) {
  uint8_t bytes[4];
  if (archive.IsStoring()) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    archive.Write(bytes, sizeof(bytes));
    return;
  }
  archive.Read(bytes, sizeof(bytes));
  value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
}

void SerializeValue(IArchive& archive, std::string& text) {
  if (!archive.IsStoring()) return ReadString(archive, text);
  uint32_t length = static_cast<uint32_t>(text.size());
  SerializeValue(archive, length);
  archive.Write(text.data(), text.size());
}

void SerializeValue(IArchive& archive, CLanguage& language) {
  char code[kLanguageCodeBytes + 1] = {};
  if (archive.IsStoring()) {
    const std::string text = language.Code();  // empty for an invalid language: zeros
    std::memcpy(code, text.data(), std::min(text.size(), kLanguageCodeBytes));
    archive.Write(code, kLanguageCodeBytes);
    return;
  }
  archive.Read(code, kLanguageCodeBytes);
  language = CLanguage::FromCode(std::string_view(code));
}

}  // namespace picodex::loc

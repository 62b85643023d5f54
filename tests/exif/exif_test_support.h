// Crafting Exif blocks and JPEG files byte by byte, and small file helpers.
#ifndef PICODEX_TESTS_EXIF_EXIF_TEST_SUPPORT_H_
#define PICODEX_TESTS_EXIF_EXIF_TEST_SUPPORT_H_

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "exif/exif_record.h"
#include "platform/win/unicode.h"

namespace picodex::exif::test {

using Bytes = std::vector<uint8_t>;

// Numbers in a chosen byte order.
class ByteWriter {
 public:
  // The order is fixed for the writer's whole life. It affects U16, U32 and what is built on them;
  // Raw and Text append bytes as they stand.
  explicit ByteWriter(bool big_endian = false) : big_(big_endian) {}
  ByteWriter& U8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  // Keeps the low 16 bits of v and drops the rest. 0x0112 is written as 01 12 in big-endian order
  // and as 12 01 in little-endian order.
  ByteWriter& U16(uint32_t v) {
    return big_ ? U8(uint8_t(v >> 8)).U8(uint8_t(v)) : U8(uint8_t(v)).U8(uint8_t(v >> 8));
  }
  // Orders the two halves and lets U16 order the bytes in each: 0x01020304 in little-endian order
  // goes out as 04 03, then 02 01.
  ByteWriter& U32(uint32_t v) {
    return big_ ? U16(v >> 16).U16(v & 0xFFFF) : U16(v & 0xFFFF).U16(v >> 16);
  }
  ByteWriter& Raw(std::initializer_list<uint8_t> b) {
    bytes_.insert(bytes_.end(), b);
    return *this;
  }
  ByteWriter& Raw(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  // Adds no terminating zero; a caller that needs one in the data appends U8(0).
  ByteWriter& Text(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  // One directory entry; `value` is the 4-byte field, already in this order.
  ByteWriter& Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value_or_offset) {
    // Writes 12 bytes. A value of more than four bytes lives elsewhere, and the last field is then
    // its offset from the start of the TIFF data.
    return U16(tag).U16(type).U32(count).U32(value_or_offset);
  }
  // Puts the short in the first two bytes of the value field in either byte order. Passing it to
  // Entry in big-endian order would put it in the last two.
  ByteWriter& EntryShort(uint16_t tag, uint16_t type, uint32_t count, uint16_t v) {
    return U16(tag).U16(type).U32(count).U16(v).U16(0);
  }
  size_t size() const { return bytes_.size(); }
  const Bytes& bytes() const { return bytes_; }

 private:
  bool big_;
  Bytes bytes_;
};

// An APP1 segment around TIFF data.
inline Bytes App1(const Bytes& tiff, const char* signature = "Exif") {
  ByteWriter w(true);
  // The length counts its own 2 bytes, a four-character signature and 2 zeros, hence the 8. It is
  // big-endian as JPEG requires, while the TIFF bytes keep their own order.
  w.Raw({0xFF, 0xE1}).U16(uint32_t(tiff.size() + 8)).Text(signature).Raw({0, 0}).Raw(tiff);
  return w.bytes();
}

inline Bytes Jfif() {
  ByteWriter w(true);
  // Length 16 is 2 for itself, 4 for the signature and 10 for the bytes that follow.
  w.Raw({0xFF, 0xE0}).U16(16).Text("JFIF").Raw({0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  return w.bytes();
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Application segments that other writers put before (or instead of) the Exif
// segment: a signature and filler.
inline Bytes Segment(uint8_t code, const std::string& signature, size_t body_bytes) {
  ByteWriter w(true);
  // The added 1 is the zero after the signature. Icc() gives 2 + 11 + 1 + 40 = 54.
  w.Raw({0xFF, code}).U16(uint32_t(2 + signature.size() + 1 + body_bytes)).Text(signature).U8(0);
  w.Raw(Bytes(body_bytes, 0x5A));
  return w.bytes();
}
inline Bytes Icc() { return Segment(0xE2, "ICC_PROFILE", 40); }
// Shares marker 0xE1 with the Exif segment, so a reader has to compare signatures to tell them
// apart.
inline Bytes Xmp() { return Segment(0xE1, "http://ns.adobe.com/xap/1.0/", 30); }
inline Bytes Photoshop() { return Segment(0xED, "Photoshop 3.0", 12); }

// SOI, the segments, then a stand-in for the image data.
inline Bytes Jpeg(std::initializer_list<Bytes> segments) {
  Bytes out = {0xFF, 0xD8};
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  const Bytes tail = {0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x02, 0x11, 0x22, 0xFF, 0xD9};
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

inline Bytes ReadFileBytes(const std::filesystem::path& p) {
  // A file that cannot be opened yields an empty vector, not an error.
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline std::u16string U16(const std::filesystem::path& p) { return win::Utf8ToUtf16(p.string()); }

// A fresh directory under the test's temporary folder.
inline std::filesystem::path FreshDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("picodex_exif_" + name + "_" + std::to_string(::getpid()));
  // Clears what an earlier call with the same name left behind; the process id in the name keeps
  // parallel runs apart.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Returns the first match, or null. The pointer goes into the caller's vector and is valid until
// that vector changes or dies.
inline const ExifRecord* FindRecord(const std::vector<ExifRecord>& records, std::u16string_view name) {
  for (const ExifRecord& r : records) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

}  // namespace picodex::exif::test

#endif  // PICODEX_TESTS_EXIF_EXIF_TEST_SUPPORT_H_

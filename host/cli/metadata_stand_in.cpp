#include "host/cli/metadata_stand_in.h"

#include <algorithm>
#include <cstring>

#include "host/cli/file_access.h"
#include "platform/kit/byte_reader.h"

namespace picodex::cli {
namespace {

using kit::ByteReader;
using kit::Endian;

// A 1 x 1 grey baseline JPEG after its start-of-image marker: quantization table,
// frame header, the two Huffman tables, the scan and the end marker.
constexpr uint8_t kOnePixelBody[] = {
    // DQT: table 0
    0xff, 0xdb, 0x00, 0x43, 0x00, 0x10, 0x0b, 0x0c, 0x0e, 0x0c, 0x0a, 0x10, 0x0e, 0x0d, 0x0e,
    0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1a, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23, 0x25, 0x1d,
    0x28, 0x3a, 0x33, 0x3d, 0x3c, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5c, 0x4e, 0x40, 0x44,
    0x57, 0x45, 0x37, 0x38, 0x50, 0x6d, 0x51, 0x57, 0x5f, 0x62, 0x67, 0x68, 0x67, 0x3e, 0x4d,
    0x71, 0x79, 0x70, 0x64, 0x78, 0x5c, 0x65, 0x67, 0x63,
    // SOF0: 8 bits, 1 line of 1 sample, one component
    0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x01, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00,
    // DHT: DC table 0 and AC table 0, one code each
    0xff, 0xc4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // SOS, its one byte of data, EOI
    0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0x3f, 0xff, 0xd9,
};
static_assert(sizeof kOnePixelBody == 139);

constexpr uint8_t kMarkerStart = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8, kEndOfImage = 0xD9, kStartOfScan = 0xDA;
constexpr uint8_t kApp0 = 0xE0, kApp1 = 0xE1, kApp15 = 0xEF, kComment = 0xFE;
// Frame headers of Huffman-coded pictures: baseline, extended, progressive.
constexpr uint8_t kFrameMarkers[] = {0xC0, 0xC1, 0xC2};
// A real file reaches its frame header within a few dozen segments.
constexpr int kMaxSegmentsBeforeFrame = 1024;

bool IsApplication(uint8_t code) { return code >= kApp0 && code <= kApp15; }
bool IsStandalone(uint8_t code) { return code == 0x01 || (code >= 0xD0 && code <= 0xD7); }

// The bytes the metadata reader looks at: the start marker, then the application
// and comment segments that follow it (fill bytes included) up to the first Exif
// segment, or all of them when none holds Exif. A segment that does not end inside
// `prefix` ends the run: in the file the reader would fail on it and find no
// metadata.
std::vector<uint8_t> LeadingSegments(std::span<const uint8_t> prefix) {
  ByteReader r(prefix);
  r.Skip(2);
  size_t end = r.Position();
  for (;;) {
    const auto marker = r.Read<uint8_t>();
    std::optional<uint8_t> code = r.Read<uint8_t>();
    while (code && *code == kMarkerStart) code = r.Read<uint8_t>();  // fill bytes
    const auto length = r.Read<uint16_t>(Endian::kBig);
    if (!marker || *marker != kMarkerStart || !code || !(IsApplication(*code) || *code == kComment) ||
        !length || *length < 2) {
      break;
    }
    auto body = r.Bytes(*length - 2u);
    if (!body) break;
    end = r.Position();
    if (*code == kApp1 && body->size() >= 4 && std::memcmp(body->data(), "Exif", 4) == 0) break;
  }
  return {prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(end)};
}

}  // namespace

std::optional<JpegHeader> ParseJpegHeader(std::span<const uint8_t> prefix) {
  ByteReader r(prefix);
  const auto soi = r.Read<uint16_t>(Endian::kBig);
  if (!soi || *soi != (kMarkerStart << 8 | kStartOfImage)) return std::nullopt;
  bool has_exif = false;
  for (int segment = 0; segment < kMaxSegmentsBeforeFrame; ++segment) {
    const auto marker = r.Read<uint8_t>();
    if (!marker || *marker != kMarkerStart) return std::nullopt;
    std::optional<uint8_t> code = r.Read<uint8_t>();
    while (code && *code == kMarkerStart) code = r.Read<uint8_t>();  // fill bytes
    if (!code) return std::nullopt;
    if (IsStandalone(*code)) continue;
    if (*code == kEndOfImage || *code == kStartOfScan) return std::nullopt;  // no frame first
    const auto length = r.Read<uint16_t>(Endian::kBig);
    if (!length || *length < 2) return std::nullopt;
    auto body = r.Bytes(*length - 2u);
    if (!body) return std::nullopt;
    if (*code == kApp1 && body->size() >= 4 && std::memcmp(body->data(), "Exif", 4) == 0) has_exif = true;
    if (std::find(std::begin(kFrameMarkers), std::end(kFrameMarkers), *code) == std::end(kFrameMarkers)) {
      continue;
    }
    // Frame header: sample precision, number of lines, samples per line.
    ByteReader frame(*body);
    const auto precision = frame.Read<uint8_t>();
    const auto height = frame.Read<uint16_t>(Endian::kBig);
    const auto width = frame.Read<uint16_t>(Endian::kBig);
    // A height of 0 is given later by a DNL segment: only a decoder knows it.
    if (!precision || !height || !width || *height == 0 || *width == 0) return std::nullopt;
    return JpegHeader{*width, *height, LeadingSegments(prefix), has_exif};
  }
  return std::nullopt;
}

std::optional<JpegHeader> ReadJpegHeader(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::optional<JpegHeader> header;
  // Most cameras put the frame header within the first 64 KiB; a few carry large
  // profiles or previews before it.
  for (size_t want : {size_t{64} << 10, kMaxJpegHeaderBytes}) {
    const size_t have = bytes.size();
    if (!ReadFileRange(path, have, want - have, bytes)) return std::nullopt;
    header = ParseJpegHeader(bytes);
    const bool more_to_read = bytes.size() == want;
    if (header || !more_to_read || bytes.size() < 2 || bytes[0] != kMarkerStart || bytes[1] != kStartOfImage) {
      break;
    }
  }
  return header;
}

std::optional<std::string> MetadataStandIn::Fill(const JpegHeader& header) {
  const std::span<const uint8_t> parts[] = {header.leading_segments, kOnePixelBody};
  return file_.Rewrite(parts);
}

}  // namespace picodex::cli

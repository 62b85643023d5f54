// Windows icons and cursors: the first image of the directory, either a bitmap with
// its AND mask or an embedded PNG.
#include <algorithm>

#include "platform/kit/byte_reader.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"

namespace picodex::kit {
namespace {

constexpr std::string_view kCodec = "DecodeIco";
constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct IconDirectory {
  uint16_t type = 0;  // 1 icon, 2 cursor
  uint16_t count = 0;
  uint32_t first_size = 0;
  uint32_t first_offset = 0;
};

bool ReadDirectory(ByteReader& in, IconDirectory& dir) {
  const auto reserved = in.Read<uint16_t>(), type = in.Read<uint16_t>(), count = in.Read<uint16_t>();
  if (!count || *reserved != 0 || (*type != 1 && *type != 2) || *count == 0) return false;
  dir.type = *type;
  dir.count = *count;
  // Entry: width, height, colours, reserved, planes/hotspot, bits/hotspot, size, offset.
  if (!in.Skip(8)) return false;
  const auto size = in.Read<uint32_t>(), offset = in.Read<uint32_t>();
  if (!offset) return false;
  dir.first_size = *size;
  dir.first_offset = *offset;
  return true;
}

}  // namespace

bool DecodeIco(Bytes data, Image& out, const DecodeLimits& limits) {
  ByteReader in(data);
  IconDirectory dir;
  if (!ReadDirectory(in, dir)) return detail::Fail(out, kCodec, "not an icon");
  if (dir.first_offset < 6 + 16 * uint64_t(dir.count)) return detail::Fail(out, kCodec, "image inside the directory");
  const auto image = in.SubReader(dir.first_offset, dir.first_size);
  if (!image) return detail::Fail(out, kCodec, "image data out of range");
  const Bytes bytes = image->Data();
  if (bytes.size() >= sizeof(kPngSignature) && std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes.begin())) {
    return DecodePng(bytes, out, limits);
  }
  return detail::DecodeIconDib(bytes, out, limits);
}

}  // namespace picodex::kit

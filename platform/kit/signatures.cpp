#include "platform/kit/signatures.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/kit/kit_private.h"

namespace picodex::kit {
namespace {

constexpr uint8_t kMngSignature[] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kJngSignature[] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// 786,432 bytes of noise open as one camera, 1,920,000 zero bytes as another, and
// "decode" to garbage. Since this decoder is the last one tried on every file the
// user opens, such a rule would turn any unrecognised file of an unlucky size into
// a picture. So LibRaw only sees data that starts like a raw container. The cost is
// the size-only formats (a handful of industrial and early-2000s cameras that
// wrote bare sensor data), which no photo tool can tell from noise either.
struct RawSignature {
  size_t offset;
  std::string_view bytes;
};
constexpr RawSignature kRawSignatures[] = {
    {0, std::string_view("II*\0", 4)},       // TIFF-based: DNG, CR2, NEF, ARW, PEF, SRW, ERF, ...
    {0, std::string_view("MM\0*", 4)},       // big-endian TIFF-based: older NEF, 3FR, MOS, ...
    {0, std::string_view("IIRO", 4)},        // Olympus ORF
    {0, std::string_view("IIRS", 4)},        // Olympus ORF (some models)
    {0, std::string_view("MMOR", 4)},        // Olympus ORF, big-endian
    {0, std::string_view("IIU\0", 4)},       // Panasonic RW2, Leica RWL
    {0, std::string_view("FUJIFILM", 8)},    // Fujifilm RAF
    {6, std::string_view("HEAPCCDR", 8)},    // Canon CRW (CIFF)
    {4, std::string_view("ftypcrx ", 8)},    // Canon CR3
    {0, std::string_view("\0MRM", 4)},       // Minolta MRW
    {0, std::string_view("FOVb", 4)},        // Sigma X3F
    {0, std::string_view("IIII", 4)},        // Phase One IIQ
};

bool HasRawSignature(Bytes data) {
  return std::ranges::any_of(kRawSignatures, [&](const RawSignature& s) {
    return data.size() >= s.offset + s.bytes.size() &&
           std::memcmp(data.data() + s.offset, s.bytes.data(), s.bytes.size()) == 0;
  });
}

bool StartsWith(Bytes data, std::span<const uint8_t> signature) {
  return data.size() >= signature.size() && std::memcmp(data.data(), signature.data(), signature.size()) == 0;
}

}  // namespace

bool StartsLikeCameraRaw(Bytes data, Image& out) {
  return HasRawSignature(data) || detail::Fail(out, "DecodeRaw", "not a camera raw file");
}

bool StartsLikeMng(Bytes data, Image& out) {
  // libmng also reads plain PNG files; those are the PNG decoder's.
  const bool has_signature = data.size() >= 8 && (std::memcmp(data.data(), kMngSignature, 8) == 0 ||
                                                 std::memcmp(data.data(), kJngSignature, 8) == 0);
  return has_signature || detail::Fail(out, "DecodeMng", "not an MNG or JNG file");
}

bool StartsLikeTiff(Bytes data, Image& out) {
  // Classic TIFF (42) and BigTIFF (43), in either byte order.
  const bool little = data.size() >= 8 && data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) &&
                      data[3] == 0;
  const bool big = data.size() >= 8 && data[0] == 'M' && data[1] == 'M' && data[2] == 0 &&
                   (data[3] == 42 || data[3] == 43);
  return little || big || detail::Fail(out, "DecodeTiff", "not a TIFF file");
}

bool StartsLikeJpeg2000(Bytes data, Image& out) {
  return StartsWith(data, kJp2Signature) || StartsWith(data, kCodeStreamSignature) ||
         detail::Fail(out, "DecodeJpeg2000", "not a JPEG 2000 file");
}

}  // namespace picodex::kit

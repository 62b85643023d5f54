// Version blocks (the platform's VS_VERSIONINFO resource): reading a module's block
// with path queries like "\VarFileInfo\Translation", and writing one, which the
// build does for the host program.
//
// A block is a tree of nodes, each: WORD length (node and children), WORD value
// length (bytes for binary values, UTF-16 units for text), WORD type (0 binary,
// 1 text), the zero-terminated UTF-16 key, padding to 32 bits, the value, padding,
// then the children. All numbers little-endian.
//
// This file depends on nothing else of the platform layer so that the build-time
// tool that writes the host's block can compile it on its own.
#ifndef PICODEX_PLATFORM_WIN_VERSION_H_
#define PICODEX_PLATFORM_WIN_VERSION_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace picodex::win {

inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

struct FixedFileInfo {
  uint32_t signature = kFixedFileInfoSignature;
  uint32_t struct_version = 0x00010000;
  uint32_t file_version_ms = 0;  // major << 16 | minor
  uint32_t file_version_ls = 0;  // build << 16 | revision
  uint32_t product_version_ms = 0;
  uint32_t product_version_ls = 0;
  uint32_t file_flags_mask = 0x3F;
  uint32_t file_flags = 0;
  uint32_t file_os = 0x00040004;  // 32-bit NT
  uint32_t file_type = 1;         // application
  uint32_t file_subtype = 0;
  uint32_t file_date_ms = 0;
  uint32_t file_date_ls = 0;
};
inline constexpr size_t kFixedFileInfoBytes = 13 * 4;

// One "\StringFileInfo\llllcccc" table.
struct VersionStringTable {
  uint16_t language = 0x0409;
  uint16_t code_page = 0x04B0;
  std::vector<std::pair<std::u16string, std::u16string>> strings;  // key, value
};

struct VersionInfo {
  std::optional<FixedFileInfo> fixed;
  std::vector<VersionStringTable> string_tables;
  std::vector<uint32_t> translations;  // language | code_page << 16, as stored
};

// Serialises a complete VS_VERSION_INFO block.
std::vector<uint8_t> BuildVersionBlock(const VersionInfo& info);

// The value of the node at `sub_block` ("\" is the root: the fixed file info;
// "\VarFileInfo\Translation"; "\StringFileInfo\040904b0\ProductVersion"). Keys are
// compared without regard to case. A text value's span covers its UTF-16 units up to
// and including the terminating zero when one is stored. Nullopt when the path does
// not exist or the block is malformed.
std::optional<std::span<const uint8_t>> VerQueryValue(std::span<const uint8_t> block,
                                                      std::u16string_view sub_block);

// Typed helpers over VerQueryValue.
std::optional<FixedFileInfo> QueryFixedFileInfo(std::span<const uint8_t> block);
std::vector<uint32_t> QueryTranslations(std::span<const uint8_t> block);
// A text value up to its first zero unit.
std::optional<std::u16string> QueryString(std::span<const uint8_t> block,
                                          std::u16string_view sub_block);

}  // namespace picodex::win

#endif  // PICODEX_PLATFORM_WIN_VERSION_H_

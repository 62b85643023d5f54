/*
 * Builds the two texts that AdjustJpegMetaData stamps on an edited picture: the software name with
 * its version, and the local time. The version comes from the program module's own version
 * resource and is worked out once; the time is read anew on each call.
 */
#include "exif/software_text.h"

#include <cstdio>
#include <ctime>

#include "platform/win/module.h"
#include "platform/win/unicode.h"
#include "platform/win/version.h"

namespace picodex::exif {
namespace {

constexpr char kSoftwarePrefix[] = "Vesk Lumivane ";

// The low word comes first in the key: 0x04B00409 gives \StringFileInfo\040904b0\ProductVersion.
std::u16string ProductVersionKey(uint32_t translation) {
  char key[64];
  std::snprintf(key, sizeof(key), "\\StringFileInfo\\%04x%04x\\ProductVersion",
                translation & 0xFFFF, translation >> 16);
  return win::Utf8ToUtf16(key);
}

}  // namespace

std::string MakeSoftwareText(std::optional<std::span<const uint8_t>> version_block) {
  std::string text = kSoftwarePrefix;
  if (!version_block) return text;
  const auto translations = win::QueryTranslations(*version_block);
  if (!translations.empty()) {
    auto product = win::QueryString(*version_block, ProductVersionKey(translations.front()));
    if (product && !product->empty()) return text + win::Utf16ToUtf8(*product);
  }
  // Reached when the product string is missing or empty. Each 32-bit half holds two numbers, high
  // word first: 0x00020005 prints as 2.5.
  if (auto fixed = win::QueryFixedFileInfo(*version_block)) {
    char numbers[64];
    std::snprintf(numbers, sizeof(numbers), " %u.%u.%u.%u", fixed->file_version_ms >> 16,
                  fixed->file_version_ms & 0xFFFF, fixed->file_version_ls >> 16,
                  fixed->file_version_ls & 0xFFFF);
    text += numbers;
  }
  return text;
}

const std::string& SoftwareText() {
  // Built on first use; the plug-in runs on the host's one thread.
  static const std::string text =
      MakeSoftwareText(win::FindResource(win::ProgramModule(), win::RT_VERSION, 1));
  return text;
}

std::string LocalDateTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // A clock or conversion failure gives an empty text; otherwise it has 19 characters.
  if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local)) return {};
  char buffer[128];
  const size_t n = std::strftime(buffer, sizeof(buffer), "%Y:%m:%d %H:%M:%S", &local);
  return std::string(buffer, n);
}

}  // namespace picodex::exif

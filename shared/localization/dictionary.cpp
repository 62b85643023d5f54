#include "shared/localization/dictionary.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/kit/byte_reader.h"
#include "platform/win/codepage.h"

namespace picodex::loc {
namespace {

// A failed conversion gives the empty text; the stored text includes no terminator.
std::u16string ToWide(uint32_t code_page, const std::string& text) {
  return win::MultiByteToWide(code_page, text).value_or(std::u16string());
}

// A dictionary resource that has been checked but not read yet: the merged
// dictionary reads it when it is first asked for. The bytes are the resource's,
// which live as long as the module.
struct PendingRead {
  std::mutex mutex;
  std::span<const uint8_t> bytes;
  bool pending = false;
};

PendingRead& Pending() {
  static PendingRead pending;
  return pending;
}

// Skips a counted string; false when it runs past the end. Its text (up to its
// first zero byte) in `text` when asked for.
bool SkipString(kit::ByteReader& reader, std::string_view* text = nullptr) {
  const auto length = reader.Read<uint32_t>();
  if (!length || *length > reader.Remaining()) return false;
  if (text) {
    const auto* start = reinterpret_cast<const char*>(reader.Rest().data());
    *text = std::string_view(start, strnlen(start, *length));
  }
  return reader.Skip(*length);
}

}  // namespace

// The header text, the format, then every key with its translations, each within
// the data: what reading them needs, without building anything.
bool DictionaryReadsWhole(std::span<const uint8_t> bytes) {
  kit::ByteReader reader(bytes);
  std::string_view header;
  if (!SkipString(reader, &header) || header != kDictionaryHeader) return false;
  if (!reader.Read<uint32_t>()) return false;  // the format, ignored
  const auto keys = reader.Read<uint32_t>();
  if (!keys) return false;
  for (uint32_t k = 0; k < *keys; ++k) {
    if (!SkipString(reader)) return false;
    const auto translations = reader.Read<uint32_t>();
    if (!translations) return false;
    for (uint32_t t = 0; t < *translations; ++t) {
      if (!reader.Skip(3) || !SkipString(reader)) return false;  // language code, text
    }
  }
  return true;
}

void CMergedLocalizationDictionary::Serialize(IArchive& archive) {
  std::string header(kDictionaryHeader);
  SerializeValue(archive, header);
  if (!archive.IsStoring() && header != kDictionaryHeader) throw IArchive::ArchiveBadHeader;
  uint32_t format = kDictionaryFormat;
  SerializeValue(archive, format);  // read and ignored
  map_.Serialize(archive);
}

bool CLocalizationDictionary::Translate(std::u16string_view text, std::u16string& out) const {
  if (auto it = table_.find(text); it != table_.end()) {
    out = it->second;
    return true;
  }
  std::u16string stripped(text);
  std::erase(stripped, u'&');
  if (stripped.size() == text.size()) return false;
  if (auto it = table_.find(stripped); it != table_.end()) {
    out = it->second;
    return true;
  }
  return false;
}

void CLocalizationDictionary::Add(std::u16string source, std::u16string translation) {
  if (source == translation) return;
  table_.emplace(std::move(source), std::move(translation));
}

CMergedLocalizationDictionary& GetMergedDictionary() {
  static CMergedLocalizationDictionary merged;
  PendingRead& pending = Pending();
  std::lock_guard lock(pending.mutex);
  if (pending.pending) {
    pending.pending = false;
    LoadDictionaryBytes(pending.bytes, merged);
  }
  return merged;
}

CLocalizationDictionary& GetTranslationTable() {
  static CLocalizationDictionary table;
  return table;
}

bool LoadDictionaryBytes(std::span<const uint8_t> bytes, CMergedLocalizationDictionary& merged) {
  CMemoryArchive archive(bytes);
  try {
    merged.Serialize(archive);
  } catch (IArchive::EXCEPTION) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool LoadDictionaryResource(win::HMODULE module, uint32_t id) {
  const auto bytes = win::FindResource(module, kDictionaryResourceType, id);
  if (!bytes) return false;
  return LoadDictionaryBytes(*bytes, GetMergedDictionary());
}

bool LoadDictionaryResourceOnFirstUse(win::HMODULE module, uint32_t id) {
  const auto bytes = win::FindResource(module, kDictionaryResourceType, id);
  if (!bytes) return false;
  // One that does not read whole is read now, as far as it goes, as it would be
  // at once.
  if (!DictionaryReadsWhole(*bytes)) return LoadDictionaryBytes(*bytes, GetMergedDictionary());
  PendingRead& pending = Pending();
  std::lock_guard lock(pending.mutex);
  pending.bytes = *bytes;
  pending.pending = true;
  return true;
}

bool BuildTranslationTable(const CMergedLocalizationDictionary& merged, const CLanguage& language,
                           CLocalizationDictionary& table) {
  table.Clear();
  const uint32_t code_page = language.AnsiCodePage();  // 0: the system's
  bool any = false;
  for (const auto& [key, translations] : merged.map()) {
    auto it = translations.find(language);
    if (it == translations.end()) continue;
    any = true;
    table.Add(ToWide(kSourceCodePage, key), ToWide(code_page, it->second));
  }
  return any;
}

bool SelectDictionaryLanguage(const CLanguage& language) {
  CLocalizationDictionary& table = GetTranslationTable();
  if (language.IsBaseLanguage()) {
    table.Clear();
    return true;
  }
  return BuildTranslationTable(GetMergedDictionary(), language, table);
}

bool Translate(std::u16string_view text, std::u16string& out) {
  return GetTranslationTable().Translate(text, out);
}

}  // namespace picodex::loc

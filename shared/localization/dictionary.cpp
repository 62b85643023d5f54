#include "shared/localization/dictionary.h"

#include <algorithm>
#include <new>

#include "platform/win/codepage.h"

namespace picodex::loc {
namespace {

// A failed conversion gives the empty text; the stored text includes no terminator.
std::u16string ToWide(uint32_t code_page, const std::string& text) {
  return win::MultiByteToWide(code_page, text).value_or(std::u16string());
}

}  // namespace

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

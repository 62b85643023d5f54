// Fuzzes the dictionary loader: any bytes as a DICTIONARY resource. A dictionary
// that loads is written back; that must load again and write the same bytes, and
// every language in it builds a translation table.
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>

#include "shared/localization/dictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace picodex::loc;
  CMergedLocalizationDictionary merged;
  if (!LoadDictionaryBytes(std::span<const uint8_t>(data, size), merged)) return 0;

  CGrowingArchive first;
  merged.Serialize(first);
  CMergedLocalizationDictionary again;
  if (!LoadDictionaryBytes(first.bytes(), again)) __builtin_trap();
  CGrowingArchive second;
  again.Serialize(second);
  if (first.bytes() != second.bytes()) __builtin_trap();

  std::set<CLanguage> languages;
  for (const auto& [key, translations] : merged.map()) {
    for (const auto& [language, text] : translations) languages.insert(language);
  }
  volatile size_t sink = 0;
  for (const CLanguage& language : languages) {
    CLocalizationDictionary table;
    BuildTranslationTable(merged, language, table);
    sink = sink + table.size();
  }
  return 0;
}

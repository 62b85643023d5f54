// The translation dictionary: the merged dictionary read from the DICTIONARY
// resource (every English source text with its translations into every language),
// and the active translation table built from it for the current language.
#ifndef PICODEX_SHARED_LOCALIZATION_DICTIONARY_H_
#define PICODEX_SHARED_LOCALIZATION_DICTIONARY_H_

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "platform/win/module.h"
#include "shared/localization/archive.h"
#include "shared/localization/language.h"

namespace picodex::loc {

// One source text's translations, language to text in that language's code page.
using TranslationsMap = serializable_map<CLanguage, std::string>;
// Source text (code page 1252) to its translations, in byte-wise order.
using DictionaryMap = serializable_map<std::string, TranslationsMap>;

inline constexpr std::string_view kDictionaryHeader = "PolyLexicator merged dictionary file";
inline constexpr uint32_t kDictionaryFormat = 0x01000000;  // stored as 00 00 00 01
inline constexpr uint32_t kSourceCodePage = 1252;
inline constexpr const char* kDictionaryResourceType = "DICTIONARY";

class CMergedLocalizationDictionary : public ISerializableObject {
 public:
  void Serialize(IArchive& archive) override;
  DictionaryMap& map() { return map_; }
  const DictionaryMap& map() const { return map_; }

 private:
  DictionaryMap map_;
};

// The active translation table: wide source text to wide translation.
class CLocalizationDictionary {
 public:
  virtual ~CLocalizationDictionary() = default;

  // The translation of `text`; failing that, of `text` without its "&" markers
  // when it has any. `out` is left alone when neither is found.
  bool Translate(std::u16string_view text, std::u16string& out) const;
  // Adds a pair unless the texts are equal or the source is already present.
  void Add(std::u16string source, std::u16string translation);
  void Clear() { table_.clear(); }
  bool empty() const { return table_.empty(); }
  size_t size() const { return table_.size(); }

 private:
  std::map<std::u16string, std::u16string, std::less<>> table_;
};

// The process-wide merged dictionary (empty until loaded; never cleared).
CMergedLocalizationDictionary& GetMergedDictionary();
// The process-wide active table (empty while the base language is in use).
CLocalizationDictionary& GetTranslationTable();

// Reads resource "DICTIONARY" `id` of `module` into the merged dictionary. False
// when it is missing or does not read whole; entries read before a failure stay.
bool LoadDictionaryResource(win::HMODULE module, uint32_t id);
// The same, for a caller that needs no translation yet (the base language is
// being selected): the resource is checked whole now, with the same answer, and
// read into the merged dictionary when that is first asked for. Start-up of a
// program in English thereby skips building the dictionary's 3,000 entries.
bool LoadDictionaryResourceOnFirstUse(win::HMODULE module, uint32_t id);
// The same over bytes already in memory.
bool LoadDictionaryBytes(std::span<const uint8_t> bytes, CMergedLocalizationDictionary& merged);
// Whether LoadDictionaryBytes would read `bytes` whole (given the memory), found
// without building the dictionary.
bool DictionaryReadsWhole(std::span<const uint8_t> bytes);

bool BuildTranslationTable(const CMergedLocalizationDictionary& merged, const CLanguage& language,
                           CLocalizationDictionary& table);
// Makes the active table hold the translations into `language`; the base language
// empties it.
bool SelectDictionaryLanguage(const CLanguage& language);

// Translates through the active table.
bool Translate(std::u16string_view text, std::u16string& out);

}  // namespace picodex::loc

#endif  // PICODEX_SHARED_LOCALIZATION_DICTIONARY_H_

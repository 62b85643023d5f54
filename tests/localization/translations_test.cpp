// The compiled dictionary against its sources: every English text of the string
// table and the key template is a key, and every translation, converted back from
// its language's code page, is the translators' text.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include "platform/win/codepage.h"
#include "platform/win/module.h"
#include "platform/win/ui/ui.h"
#include "platform/win/unicode.h"
#include "shared/localization/dictionary.h"
#include "tests/localization/po_reader.h"

namespace picodex::loc {
namespace {

// The string table's texts as the resource compiler reads them.
std::vector<std::string> StringTableTexts() {
  // This parser works on its own, so the dictionary is checked against a second reading of the
  // table.
  std::ifstream in(std::string(PICODEX_SOURCE_DIR) + "/resources/strings.tsv");
  std::vector<std::string> texts;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::string text;
    // The text starts after the first tab. Without a tab, find() gives npos, and npos + 1 wraps to
    // 0, so the whole line is taken.
    for (size_t i = line.find('\t') + 1; i < line.size(); ++i) {
      // After a backslash, n and t become a line feed and a tab, and other characters stand for
      // themselves, so a doubled backslash gives one. A backslash that ends the line is kept.
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char c = line[++i];
        text.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c);
      } else {
        text.push_back(line[i]);
      }
    }
    texts.push_back(text);
  }
  return texts;
}

// Loads the resource into a local map, leaving the active translation table alone. An empty set
// means that the resource was not found or did not load, which callers must tell apart from a
// missing key.
std::set<std::u16string> DictionaryKeys() {
  CMergedLocalizationDictionary merged;
  auto bytes = win::FindResource(win::ThisModule(), "DICTIONARY", 1u);
  if (!bytes || !LoadDictionaryBytes(*bytes, merged)) return {};
  std::set<std::u16string> keys;
  // Keys are English texts held as code page 1252 bytes, whatever the language of their
  // translations.
  for (const auto& entry : merged.map()) keys.insert(*win::MultiByteToWide(1252, entry.first));
  return keys;
}

TEST(CompiledTranslations, EveryStringTableTextIsAKey) {
  const auto keys = DictionaryKeys();
  ASSERT_FALSE(keys.empty());
  const auto texts = StringTableTexts();
  // Without this, an unreadable strings.tsv would leave the loop nothing to check and the test
  // would pass.
  ASSERT_GT(texts.size(), 20u);
  for (const std::string& text : texts) EXPECT_TRUE(keys.count(win::Utf8ToUtf16(text))) << text;
}

TEST(CompiledTranslations, EveryDialogCaptionAndControlTextIsAKey) {
  const auto keys = DictionaryKeys();
  const auto dialogs = win::EnumResourceNames(win::ThisModule(), win::RT_DIALOG);
  ASSERT_FALSE(dialogs.empty());
  for (const win::ResName& name : dialogs) {
    const auto dialog = win::LoadDialogTemplate(win::ThisModule(), name.id);
    ASSERT_TRUE(dialog) << name.id;
    if (!dialog->caption.empty()) {
      EXPECT_TRUE(keys.count(dialog->caption)) << name.id;
    }
    for (const win::DialogItemTemplate& item : dialog->items) {
      // A value label ("80") is filled at run time and has nothing to translate.
      const bool has_letter = std::ranges::any_of(item.text, [](char16_t c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
      });
      if (!has_letter) continue;
      EXPECT_TRUE(keys.count(item.text)) << name.id << " control " << item.id << ": "
                                         << win::Utf16ToUtf8(item.text);
    }
  }
}

TEST(CompiledTranslations, KeysAreExactlyTheTemplateAndTheEmptyText) {
  const auto templ = test::ReadPoCatalog(test::PoDirectory() / "picodex.pot");
  // ReadPoCatalog leaves the header entry out of `messages`, so its key is added by hand.
  // Comparing whole sets catches stale dictionary keys as well as missing ones.
  std::set<std::u16string> expected{u""};
  for (const auto& [msgid, unused] : templ.messages) expected.insert(win::Utf8ToUtf16(msgid));
  EXPECT_EQ(DictionaryKeys(), expected);
}

TEST(CompiledTranslations, EveryTranslationEqualsItsPoSourceInEveryLanguage) {
  // SelectDictionaryLanguage and Translate take no dictionary argument and work on what is loaded
  // here, so this comes first.
  ASSERT_TRUE(LoadDictionaryResource(win::ThisModule(), 1));
  const auto catalogs = test::ReadAllCatalogs();
  ASSERT_FALSE(catalogs.empty());
  for (const test::PoCatalog& catalog : catalogs) {
    const CLanguage language = CLanguage::FromCode(catalog.code);
    ASSERT_TRUE(language.IsValid()) << catalog.code;
    ASSERT_TRUE(SelectDictionaryLanguage(language)) << catalog.code;
    for (const auto& [msgid, msgstr] : catalog.messages) {
      const std::u16string english = win::Utf8ToUtf16(msgid);
      std::u16string shown = english;  // a translation equal to its key is not stored
      // The check relies on Translate leaving `shown` alone when it finds no entry.
      Translate(english, shown);
      EXPECT_EQ(win::Utf16ToUtf8(shown), msgstr) << catalog.code << ": " << msgid;
    }
  }
}

TEST(CompiledTranslations, EveryPoFileIsALanguageOfTheDictionary) {
  CMergedLocalizationDictionary merged;
  auto bytes = win::FindResource(win::ThisModule(), "DICTIONARY", 1u);
  ASSERT_TRUE(bytes && LoadDictionaryBytes(*bytes, merged));
  std::set<std::string> codes;
  // This entry is expected to hold a text for each language, so its languages stand for those of
  // the whole dictionary. The comparison below fails both for a PO file that was not compiled in
  // and for a language without a PO file.
  for (const auto& [language, text] : merged.map().at("")) codes.insert(language.Code());
  std::set<std::string> po_codes;
  for (const auto& catalog : test::ReadAllCatalogs()) po_codes.insert(catalog.code);
  EXPECT_EQ(codes, po_codes);
}

}  // namespace
}  // namespace picodex::loc

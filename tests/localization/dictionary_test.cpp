/*
 * Checks the merged dictionary's byte layout, its reader and writer, and the translation table
 * built from it. Small resources are assembled by hand, read with LoadDictionaryBytes into a map
 * from key to texts per language, and written back for comparison. BuildTranslationTable turns one
 * language of that map into UTF-16 pairs for lookup. The last tests read the dictionary carried in
 * the module. GetMergedDictionary and GetTranslationTable give shared objects, so what a test puts
 * there outlasts it unless removed.
 */
#include "shared/localization/dictionary.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/win/module.h"

namespace picodex::loc {
namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(Bytes& out, std::string_view text) {
  Put32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// Two keys: "&Help" (DEU "&Hilfe", FRA "&Aide") and "Width:" (DEU "Breite:").
Bytes SmallResource() {
  // Numbers are stored low byte first. The header takes bytes 0 to 39 (4 for the length, 36 of
  // text), the format value 40 to 43 and the key count 44 to 47; tests below rely on these
  // offsets.
  Bytes b;
  PutText(b, "PolyLexicator merged dictionary file");
  b.insert(b.end(), {0x00, 0x00, 0x00, 0x01});  // format value
  Put32(b, 2);                                   // keys
  PutText(b, "&Help");
  Put32(b, 2);
  // Language codes are three bare bytes with no length in front, unlike the texts around them.
  b.insert(b.end(), {'D', 'E', 'U'});
  PutText(b, "&Hilfe");
  b.insert(b.end(), {'F', 'R', 'A'});
  PutText(b, "&Aide");
  PutText(b, "Width:");
  Put32(b, 1);
  b.insert(b.end(), {'D', 'E', 'U'});
  PutText(b, "Breite:");
  return b;
}

Bytes Store(CMergedLocalizationDictionary& merged) {
  CGrowingArchive archive;
  merged.Serialize(archive);
  return archive.bytes();
}

TEST(DictionaryFormat, ReadsAndWritesTheLayoutByteForByte) {
  CMergedLocalizationDictionary merged;
  ASSERT_TRUE(LoadDictionaryBytes(SmallResource(), merged));
  ASSERT_EQ(merged.map().size(), 2u);
  EXPECT_EQ(merged.map().at("&Help").at(CLanguage::FromCode("FRA")), "&Aide");
  EXPECT_EQ(Store(merged), SmallResource());
}

// '&' is 0x26 and 'W' is 0x57, so "&Help" is written first although it was added later; DEU
// likewise precedes FRA. The lowercase "deu" must give the same language as "DEU".
TEST(DictionaryFormat, WritesKeysByteWiseAndLanguagesByCodeWhateverTheInsertionOrder) {
  CMergedLocalizationDictionary merged;
  merged.map()["Width:"][CLanguage::FromCode("DEU")] = "Breite:";
  merged.map()["&Help"][CLanguage::FromCode("FRA")] = "&Aide";
  merged.map()["&Help"][CLanguage::FromCode("deu")] = "&Hilfe";
  EXPECT_EQ(Store(merged), SmallResource());
}

TEST(DictionaryFormat, EveryTruncationFailsWithoutReadingPastTheEnd) {
  const Bytes whole = SmallResource();
  for (size_t size = 0; size < whole.size(); ++size) {
    // An exact-size copy, so a read past the end is caught by the sanitizer build.
    const Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size));
    CMergedLocalizationDictionary merged;
    EXPECT_FALSE(LoadDictionaryBytes(cut, merged)) << size;
  }
}

TEST(DictionaryFormat, EntriesReadBeforeAnOverrunStay) {
  Bytes cut = SmallResource();
  // Leaves 4 of the 7 bytes of "Breite:". As that was its only translation, "Width:" gets no
  // entry, while "&Help" was complete before the overrun.
  cut.resize(cut.size() - 3);  // inside the last translation of "Width:"
  CMergedLocalizationDictionary merged;
  EXPECT_FALSE(LoadDictionaryBytes(cut, merged));
  EXPECT_EQ(merged.map().count("&Help"), 1u);
  EXPECT_EQ(merged.map().count("Width:"), 0u);
}

// These numbers claim up to 4 GB that the data doesn't hold. A reader that reserved memory for
// them before comparing with the bytes left could exhaust memory instead of returning false.
TEST(DictionaryFormat, HugeLengthsAndCountsFailQuickly) {
  Bytes huge_key;
  PutText(huge_key, "PolyLexicator merged dictionary file");
  Put32(huge_key, 0x01000000);
  Put32(huge_key, 0xFFFFFFFF);  // keys
  Put32(huge_key, 0xFFFFFFF0);  // first key's length: far past the end
  CMergedLocalizationDictionary merged;
  EXPECT_FALSE(LoadDictionaryBytes(huge_key, merged));
  EXPECT_TRUE(merged.map().empty());

  Bytes huge_header;
  Put32(huge_header, 0xFFFFFFFF);
  EXPECT_FALSE(LoadDictionaryBytes(huge_header, merged));
}

TEST(DictionaryFormat, AHeaderDifferingInAnyByteLeavesTheDictionaryEmpty) {
  const Bytes whole = SmallResource();
  // Bytes 4 to 39 are the header's 36 characters, after its length. Flipping 0x20 changes a
  // letter's case, so the comparison must be case-sensitive, and turns a space into a zero byte.
  for (size_t i = 4; i < 40; ++i) {
    Bytes bad = whole;
    bad[i] ^= 0x20;
    CMergedLocalizationDictionary merged;
    EXPECT_FALSE(LoadDictionaryBytes(bad, merged)) << i;
    EXPECT_TRUE(merged.map().empty()) << i;
  }
}

// The check that lets an English start leave the reading for later must answer as
// the reading does, for every way the data can fail.
TEST(DictionaryFormat, TheCheckAnswersAsTheReading) {
  const Bytes whole = SmallResource();
  std::vector<Bytes> cases = {whole, {}};
  for (size_t size = 0; size < whole.size(); ++size) {
    cases.emplace_back(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size));
  }
  // Damages lengths, counts and codes as well as texts. Some results still read: the format value
  // is ignored, and a changed letter in a translation is just another text.
  for (size_t i = 0; i < whole.size(); ++i) {
    Bytes changed = whole;
    changed[i] ^= 0x20;
    cases.push_back(changed);
  }
  Bytes zero_in_header;  // the header text ends at its first zero byte
  PutText(zero_in_header, std::string("PolyLexicator merged dictionary file\0tail", 41));
  zero_in_header.insert(zero_in_header.end(), whole.begin() + 40, whole.end());
  cases.push_back(zero_in_header);
  Bytes huge_count;
  PutText(huge_count, "PolyLexicator merged dictionary file");
  Put32(huge_count, 0x01000000);
  Put32(huge_count, 0xFFFFFFFF);
  cases.push_back(huge_count);
  Bytes trailing = whole;
  trailing.push_back(7);
  cases.push_back(trailing);

  // Counts the cases that read, because two functions that always answered false would agree
  // everywhere and prove nothing.
  int wholes = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    CMergedLocalizationDictionary merged;
    const bool reads = LoadDictionaryBytes(cases[i], merged);
    EXPECT_EQ(DictionaryReadsWhole(cases[i]), reads) << "case " << i;
    wholes += reads;
  }
  EXPECT_GE(wholes, 3);  // the whole one, the zero in the header, the trailing byte
}

TEST(DictionaryFormat, FormatValueIsIgnoredAndFirstDuplicateWins) {
  Bytes b;
  PutText(b, "PolyLexicator merged dictionary file");
  Put32(b, 7);
  Put32(b, 2);
  // Both passes write the same key with three languages, matching the counts 2 and 3. XYZ and the
  // zero code both become the invalid language, so the first "?" stands against "!" and the whole
  // second pass.
  for (const char* text : {"Eins", "Zwei"}) {
    PutText(b, "One");
    Put32(b, 3);
    b.insert(b.end(), {'D', 'E', 'U'});
    PutText(b, text);
    b.insert(b.end(), {'X', 'Y', 'Z'});  // unknown codes read as the invalid language
    PutText(b, "?");
    b.insert(b.end(), {0, 0, 0});
    PutText(b, "!");
  }
  CMergedLocalizationDictionary merged;
  ASSERT_TRUE(LoadDictionaryBytes(b, merged));
  const TranslationsMap& one = merged.map().at("One");
  EXPECT_EQ(one.at(CLanguage::FromCode("DEU")), "Eins");
  EXPECT_EQ(one.size(), 2u);  // DEU and one collapsed invalid entry
  EXPECT_EQ(one.at(CLanguage()), "?");
}

TEST(DictionaryFormat, AKeyEndsAtItsFirstZeroByte) {
  Bytes b;
  PutText(b, "PolyLexicator merged dictionary file");
  Put32(b, 0x01000000);
  Put32(b, 1);
  // The explicit 8 keeps the zero byte and "here" in the stored text. The reader must still step
  // over them to find the translation count.
  PutText(b, std::string_view("Cut\0here", 8));
  Put32(b, 0);
  CMergedLocalizationDictionary merged;
  ASSERT_TRUE(LoadDictionaryBytes(b, merged));
  EXPECT_EQ(merged.map().count("Cut"), 1u);
}

TEST(TranslationTable, TranslatesWithAndWithoutMnemonic) {
  CLocalizationDictionary table;
  table.Add(u"&Help", u"&Hilfe");
  table.Add(u"Width:", u"Breite:");
  std::u16string out = u"untouched";
  EXPECT_TRUE(table.Translate(u"&Help", out));
  EXPECT_EQ(out, u"&Hilfe");
  EXPECT_TRUE(table.Translate(u"&Width:", out));  // no entry with the marker: the bare text's
  EXPECT_EQ(out, u"Breite:");
  out = u"untouched";
  EXPECT_FALSE(table.Translate(u"Help", out));  // stripping goes from text to key only
  EXPECT_FALSE(table.Translate(u"Wid&&th", out));
  EXPECT_EQ(out, u"untouched");
}

TEST(TranslationTable, BuildSkipsIdenticalPairsButStillCountsThem) {
  CMergedLocalizationDictionary merged;
  merged.map()["OK"][CLanguage::FromCode("DEU")] = "OK";
  // The literal is split before "e" because a hex escape takes in every hex digit that follows, so
  // "\xDFe" would be one oversized character.
  merged.map()["Gr\xFC\xDF"][CLanguage::FromCode("DEU")] = "Gr\xFC\xDF" "e";  // code page 1252
  merged.map()["Only Russian"][CLanguage::FromCode("RUS")] = "\xC4\xE0";       // code page 1251
  CLocalizationDictionary table;
  EXPECT_TRUE(BuildTranslationTable(merged, CLanguage::FromCode("DEU"), table));
  ASSERT_EQ(table.size(), 1u);
  std::u16string out;
  EXPECT_TRUE(table.Translate(u"Gr\u00FC\u00DF", out));
  EXPECT_EQ(out, u"Gr\u00FC\u00DFe");
  EXPECT_TRUE(BuildTranslationTable(merged, CLanguage::FromCode("RUS"), table));
  EXPECT_TRUE(table.Translate(u"Only Russian", out));
  EXPECT_EQ(out, u"\u0414\u0430");

  merged.map().erase("Gr\xFC\xDF");
  // German still has its "OK" entry, so the build succeeds although the skipped pair leaves the
  // table empty. Ukrainian has no entry at all, and that is what makes the next build fail.
  EXPECT_TRUE(BuildTranslationTable(merged, CLanguage::FromCode("DEU"), table));
  EXPECT_TRUE(table.empty());
  EXPECT_FALSE(BuildTranslationTable(merged, CLanguage::FromCode("UKR"), table));
  EXPECT_TRUE(table.empty());
}

TEST(TranslationTable, UndefinedBytesGiveTheEmptyText) {
  CMergedLocalizationDictionary merged;
  merged.map()["Bad"][CLanguage::FromCode("DEU")] = "\x81";  // not defined in code page 1252
  CLocalizationDictionary table;
  EXPECT_TRUE(BuildTranslationTable(merged, CLanguage::FromCode("DEU"), table));
  std::u16string out = u"x";
  EXPECT_TRUE(table.Translate(u"Bad", out));
  EXPECT_EQ(out, u"");
}

TEST(SelectLanguage, BaseLanguagesEmptyTheTableEvenWithEnglishEntries) {
  GetMergedDictionary().map()["Key of this test"][CLanguage::FromCode("ENU")] = "US text of this test";
  for (const char* code : {"ENU", "ENG"}) {
    GetTranslationTable().Add(u"left over", u"from before");
    EXPECT_TRUE(SelectDictionaryLanguage(CLanguage::FromCode(code))) << code;
    EXPECT_TRUE(GetTranslationTable().empty()) << code;
  }
  // The direct build finds the ENU entry, so the empty tables above come from the selection itself
  // and not from a lack of English texts.
  EXPECT_TRUE(BuildTranslationTable(GetMergedDictionary(), CLanguage::FromCode("ENU"), GetTranslationTable()));
  GetTranslationTable().Add(u"left over", u"from before");
  EXPECT_FALSE(SelectDictionaryLanguage(CLanguage::FromCode("UKR")));
  EXPECT_TRUE(GetTranslationTable().empty());
  GetMergedDictionary().map().erase("Key of this test");
}

// The dictionary compiled from the PO sources and carried in the library.
class CompiledDictionary : public testing::Test {
 protected:
  static std::span<const uint8_t> Resource() {
    auto bytes = win::FindResource(win::ThisModule(), "dictionary", 1u);
    return bytes ? *bytes : std::span<const uint8_t>();
  }
};

TEST_F(CompiledDictionary, WritingItBackGivesTheSameBytes) {
  ASSERT_FALSE(Resource().empty());
  CMergedLocalizationDictionary merged;
  ASSERT_TRUE(LoadDictionaryBytes(Resource(), merged));
  const Bytes again = Store(merged);
  // Passing both ends compares the lengths too. Equality also needs the stored keys and languages
  // to be in the writer's order already.
  EXPECT_TRUE(std::equal(again.begin(), again.end(), Resource().begin(), Resource().end()));
}

TEST_F(CompiledDictionary, EmptyKeyComesFirstWithAnEmptyTextPerLanguage) {
  CMergedLocalizationDictionary merged;
  ASSERT_TRUE(LoadDictionaryBytes(Resource(), merged));
  ASSERT_FALSE(merged.map().empty());
  const auto& [first_key, translations] = *merged.map().begin();
  EXPECT_EQ(first_key, "");
  EXPECT_FALSE(translations.empty());
  for (const auto& [language, text] : translations) {
    EXPECT_TRUE(language.IsValid());
    EXPECT_EQ(text, "");
  }
}

TEST_F(CompiledDictionary, LoadsThroughTheResourceLoader) {
  EXPECT_TRUE(LoadDictionaryResource(win::ThisModule(), 1));
  EXPECT_FALSE(LoadDictionaryResource(win::ThisModule(), 2));
  EXPECT_FALSE(LoadDictionaryResource(nullptr, 1));
  // The empty key alone would make 1. The two failed loads must also not have cleared what the
  // first one read.
  EXPECT_GT(GetMergedDictionary().map().size(), 1u);
}

}  // namespace
}  // namespace picodex::loc

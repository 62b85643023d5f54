// Dictionary compiler: gettext PO files in, the DICTIONARY resource out.
//
// Usage: dictc --output OUT [--template KEYS.pot] LANG.po...
// Every PO file holds one language, named by its header field "X-Language-Code"
// (else by the file name) with an optional "X-LANGID" cross-check. The keys are the
// template's message ids (without a template, those of all PO files) plus the empty
// text. Keys are stored in code page 1252, each translation in its language's ANSI
// code page. The build fails, naming file, line, key and character, when a
// translation is missing or fuzzy, or a character does not fit its code page.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/unicode.h"
#include "shared/localization/language.h"

namespace {

using picodex::loc::CLanguage;

constexpr std::string_view kHeader = "PolyLexicator merged dictionary file";
constexpr uint32_t kFormat = 0x01000000;
// Covers the keys; translations use the ANSI code page of their own language.
constexpr uint32_t kKeyCodePage = 1252;

// One message as it is being read. A `line` of 0 means no msgid has been seen yet, which ReadPo
// uses to tell an empty record from a real one.
struct PoEntry {
  int line = 0;  // of the msgid
  bool fuzzy = false;
  bool has_context = false;
  bool has_plural = false;
  bool has_msgstr = false;
  std::string msgid;
  std::string msgstr;
};

struct PoFile {
  std::string path;
  std::vector<PoEntry> entries;
  std::map<std::string, std::string> header;  // field name to value
};

// Prints each problem at once and counts it, so that one run can list many mistakes. main looks at
// the count before it writes anything.
class Errors {
 public:
  void Add(const std::string& message) {
    std::cerr << "dictc: error: " << message << "\n";
    ++count_;
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

// A PO string literal's contents with its C escapes resolved.
std::optional<std::string> Unquote(std::string_view s) {
  // Works between the first and the last quote, so `""` gives an empty string, while a lone quote
  // has open equal to close and is refused.
  const size_t open = s.find('"');
  const size_t close = s.rfind('"');
  if (open == std::string_view::npos || close <= open) return std::nullopt;
  std::string out;
  for (size_t i = open + 1; i < close; ++i) {
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    if (++i >= close) return std::nullopt;
    // Parallel tables: the character at a position in kFrom stands for the one at the same
    // position in kTo.
    static constexpr std::string_view kFrom = "ntr\"\\abfv", kTo = "\n\t\r\"\\\a\b\f\v";
    if (const size_t k = kFrom.find(s[i]); k != std::string_view::npos) {
      out.push_back(kTo[k]);
    } else if (s[i] >= '0' && s[i] <= '7') {
      int v = 0;
      // Takes up to three octal digits: \101 is 1*64 + 0*8 + 1 = 65, the letter A.
      for (int n = 0; n < 3 && i < close && s[i] >= '0' && s[i] <= '7'; ++n, ++i) v = v * 8 + (s[i] - '0');
      // The digit loop stops one past the last digit, and the outer loop will advance again.
      // Without the step back the next character would be lost.
      --i;
      out.push_back(static_cast<char>(v));
    } else if (s[i] == 'x') {
      int v = 0, n = 0;
      // Looks one character ahead, so `i` rests on the last digit used and needs no correction. At
      // most two digits are taken: \x41 is 4*16 + 1 = 65.
      while (i + 1 < close && std::isxdigit(static_cast<unsigned char>(s[i + 1])) && n < 2) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[++i])));
        v = v * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
        ++n;
      }
      if (n == 0) return std::nullopt;
      out.push_back(static_cast<char>(v));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Also strips the carriage return that a file with CRLF line ends leaves behind after getline.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

void ParseHeader(PoFile& po, const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Splits at the first colon, so later colons stay in the value. A repeated field overwrites
    // the earlier one, and names are matched with their case.
    const size_t colon = line.find(':');
    if (colon != std::string::npos) po.header[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
  }
}

// Reads line by line: a keyword line chooses the field being filled, and bare strings after it
// extend that field. A line that cannot be read gives up on the whole file, since the entries
// after it could be misattributed.
std::optional<PoFile> ReadPo(const std::string& path, Errors& errors) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    errors.Add(path + ": cannot open");
    return std::nullopt;
  }
  PoFile po{path, {}, {}};
  PoEntry current;
  // Where continuation strings go. It is null between entries, which is how a stray string is
  // noticed.
  std::string* field = nullptr;
  // The flag comment comes before its msgid, so it is held here until that msgid claims it.
  bool pending_fuzzy = false;
  // Stores the entry if it has a msgid and starts an empty one. With `line` at 0 nothing is
  // stored, so calling it for several blank lines in a row is harmless.
  auto finish = [&] {
    if (current.line) po.entries.push_back(current);
    current = PoEntry{};
    field = nullptr;
  };
  std::string raw;
  int line_no = 0;
  // Swallows the text of msgctxt and msgid_plural, whose presence alone matters: IndexEntries
  // refuses such entries.
  std::string discard;
  while (std::getline(in, raw)) {
    ++line_no;
    const std::string line = Trim(raw);
    if (line.empty()) {
      finish();
      continue;
    }
    if (StartsWith(line, "#~")) continue;  // obsolete entries do not count
    if (line[0] == '#') {
      // A comment after a msgstr belongs to the next entry. One between msgid and msgstr must not
      // split the entry, hence the test.
      if (current.has_msgstr) finish();
      if (StartsWith(line, "#,") && line.find("fuzzy") != std::string::npos) pending_fuzzy = true;
      continue;
    }
    if (line[0] == '"') {
      auto text = Unquote(line);
      if (!field || !text) {
        errors.Add(path + ":" + std::to_string(line_no) + ": unexpected string");
        return std::nullopt;
      }
      *field += *text;
      continue;
    }
    const std::string keyword = line.substr(0, line.find_first_of(" \t"));
    // Allows entries with no blank line between them. Waiting for a msgstr keeps a msgctxt and the
    // msgid after it in one entry.
    if ((keyword == "msgid" || keyword == "msgctxt") && current.has_msgstr) finish();
    if (keyword == "msgctxt") {
      current.has_context = true;
      field = &discard;
    } else if (keyword == "msgid") {
      current.line = line_no;
      // Takes the flag and clears it in one step, so it marks this entry and not the following
      // ones.
      current.fuzzy = std::exchange(pending_fuzzy, false);
      field = &current.msgid;
    } else if (keyword == "msgid_plural") {
      current.has_plural = true;
      field = &discard;
    } else if (StartsWith(keyword, "msgstr")) {
      // The prefix match also admits plural forms such as msgstr[0]; their texts run together in
      // one field.
      current.has_msgstr = true;
      field = &current.msgstr;
    } else {
      errors.Add(path + ":" + std::to_string(line_no) + ": cannot read \"" + line + "\"");
      return std::nullopt;
    }
    auto text = Unquote(line.substr(keyword.size()));
    if (!text) {
      errors.Add(path + ":" + std::to_string(line_no) + ": malformed string");
      return std::nullopt;
    }
    *field += *text;
  }
  // The last entry may end with the file and not with a blank line.
  finish();
  for (const PoEntry& e : po.entries) {
    // An empty msgid marks the header entry, whose translation holds the "Name: value" lines.
    if (e.msgid.empty()) ParseHeader(po, e.msgstr);
  }
  return po;
}

std::string Where(const PoFile& po, const PoEntry& e) { return po.path + ":" + std::to_string(e.line); }

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '"') out += "\\\"";
    else out.push_back(c);
  }
  return out + "\"";
}

// The first character of `text` that `code_page` cannot hold, as "U+XXXX 'c'".
std::string FirstUnrepresentable(uint32_t code_page, const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // A high surrogate is taken together with the unit after it, because half a pair cannot be
    // converted on its own.
    const size_t len = (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size()) ? 2 : 1;
    const std::u16string one = text.substr(i, len);
    // Checked by converting there and back, since a conversion may succeed by substituting a
    // similar character.
    const auto bytes = picodex::win::WideToMultiByte(code_page, one);
    const bool round_trips = bytes && picodex::win::MultiByteToWide(code_page, *bytes) == one;
    if (!round_trips) {
      // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
      // = 0x1F600.
      const uint32_t cp = len == 2 ? 0x10000 + ((uint32_t(one[0]) - 0xD800) << 10) + (uint32_t(one[1]) - 0xDC00) : one[0];
      char code[16];
      std::snprintf(code, sizeof(code), "U+%04X", cp);
      return std::string(code) + " '" + picodex::win::Utf16ToUtf8(one) + "'";
    }
    i += len - 1;
  }
  // Reached when every character converts by itself and the text was refused for another reason,
  // such as an embedded NUL.
  return "an invalid sequence";
}

// UTF-8 `text` in `code_page`; reports the character that does not fit.
std::optional<std::string> Encode(const std::string& text, uint32_t code_page, const std::string& what,
                                  Errors& errors) {
  const std::u16string wide = picodex::win::Utf8ToUtf16(text);
  auto bytes = picodex::win::WideToMultiByte(code_page, wide);
  // The whole text must survive the round trip unchanged. A NUL would survive it, so it is refused
  // separately.
  if (bytes && picodex::win::MultiByteToWide(code_page, *bytes) == wide &&
      bytes->find('\0') == std::string::npos) {
    return bytes;
  }
  errors.Add(what + " has character " + FirstUnrepresentable(code_page, wide) + " that code page " +
             std::to_string(code_page) + " cannot hold");
  return std::nullopt;
}

struct Language {
  std::string code;
  uint32_t code_page = 0;
};

// Determines the language code and the code page its translations are stored in. Every header
// field that is present has to agree with the code, or the file is refused.
std::optional<Language> LanguageOf(const PoFile& po, Errors& errors) {
  std::string code;
  if (auto it = po.header.find("X-Language-Code"); it != po.header.end()) {
    code = it->second;
  } else {
    code = std::filesystem::path(po.path).stem().string();
  }
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const CLanguage language = CLanguage::FromCode(code);
  // Comparing the code as well as validity refuses input that resolves to a language under a
  // different code.
  if (!language.IsValid() || language.Code() != code) {
    errors.Add(po.path + ": unknown language code \"" + code + "\"");
    return std::nullopt;
  }
  picodex::LANGID lang_id = language.LangId();
  if (auto it = po.header.find("X-LANGID"); it != po.header.end()) {
    char* end = nullptr;
    // Base 0 accepts both notations, so 0x0407 and 1031 mean the same id.
    const unsigned long value = std::strtoul(it->second.c_str(), &end, 0);
    lang_id = static_cast<picodex::LANGID>(value);
    // The range is checked on the full value because the cast keeps 16 bits: 0x10407 would
    // otherwise pass as 0x0407.
    if (it->second.empty() || *end != '\0' || value > 0xFFFF || CLanguage::FromLangId(lang_id).Code() != code) {
      errors.Add(po.path + ": X-LANGID " + it->second + " is not language " + code);
      return std::nullopt;
    }
  }
  const uint32_t code_page = picodex::win::AnsiCodePageForLangId(lang_id);
  if (code_page == 0) {
    errors.Add(po.path + ": language " + code + " has no ANSI code page");
    return std::nullopt;
  }
  // This field is a cross-check and does not choose the code page. It is compared as text, so it
  // has to be written in plain decimal.
  if (auto it = po.header.find("X-ANSI-Codepage"); it != po.header.end() && it->second != std::to_string(code_page)) {
    errors.Add(po.path + ": X-ANSI-Codepage " + it->second + " differs from " + std::to_string(code_page));
    return std::nullopt;
  }
  return Language{code, code_page};
}

// Message id to entry; the header, duplicates, contexts and plurals are refused.
std::map<std::string, const PoEntry*> IndexEntries(const PoFile& po, Errors& errors) {
  // The pointers lead into po.entries, so the PoFile must outlive the index and its entries must
  // not be moved or added to meanwhile.
  std::map<std::string, const PoEntry*> index;
  for (const PoEntry& e : po.entries) {
    if (e.msgid.empty()) continue;
    if (e.has_context || e.has_plural) {
      errors.Add(Where(po, e) + ": " + Quote(e.msgid) + ": contexts and plural forms are not supported");
    } else if (!index.emplace(e.msgid, &e).second) {
      errors.Add(Where(po, e) + ": " + Quote(e.msgid) + " appears twice");
    }
  }
  return index;
}

// Lowest byte first, whatever the host's byte order: 1252 (0x4E4) becomes E4 04 00 00.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// The length counts encoded bytes, not characters, and no terminator follows.
void PutText(std::string& out, const std::string& text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out += text;
}

using Dictionary = std::map<std::string, std::map<std::string, std::string>>;

// Layout: header text, format, number of keys, then for each key its text, the number of
// translations and the code and text of each. Sorted maps make equal input produce identical
// bytes.
std::string Serialize(const Dictionary& dictionary) {
  std::string out;
  PutText(out, std::string(kHeader));
  PutU32(out, kFormat);
  PutU32(out, static_cast<uint32_t>(dictionary.size()));
  for (const auto& [key, translations] : dictionary) {  // keys in byte order
    PutText(out, key);
    PutU32(out, static_cast<uint32_t>(translations.size()));
    for (const auto& [code, text] : translations) {  // upper-case codes: case-insensitive order
      // The code goes out bare, without the length that precedes keys and translations.
      out += code;
      PutText(out, text);
    }
  }
  return out;
}

// Status 2 marks a wrong command line, 1 a failed build.
int Usage() {
  std::cerr << "usage: dictc --output OUT [--template KEYS.pot] LANG.po...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output, template_path;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last without its value fails the argc test, is not taken as an input because
    // of its dash, and ends in Usage.
    if (arg == "--output" && i + 1 < argc) output = argv[++i];
    else if (arg == "--template" && i + 1 < argc) template_path = argv[++i];
    else if (!arg.empty() && arg[0] != '-') inputs.push_back(arg);
    else return Usage();
  }
  if (output.empty()) return Usage();

  Errors errors;
  std::vector<std::string> keys;  // UTF-8 message ids
  std::set<std::string> key_set;
  std::optional<PoFile> templ;
  if (!template_path.empty()) {
    templ = ReadPo(template_path, errors);
    // Without the template there are no keys to check against, so the run stops here. An
    // unreadable language file below is counted as an error while the others are still checked.
    if (!templ) return 1;
    for (const auto& [msgid, entry] : IndexEntries(*templ, errors)) keys.push_back(msgid);
  }

  std::vector<PoFile> files;
  for (const std::string& path : inputs) {
    if (auto po = ReadPo(path, errors)) files.push_back(std::move(*po));
  }
  // Without a template the keys are the union over all files, so a message found in one file and
  // absent from another is reported as missing there.
  if (!templ) {
    for (const PoFile& po : files) {
      for (const PoEntry& e : po.entries) {
        if (!e.msgid.empty()) key_set.insert(e.msgid);
      }
    }
    keys.assign(key_set.begin(), key_set.end());
  }
  key_set = std::set<std::string>(keys.begin(), keys.end());

  Dictionary dictionary;
  std::map<std::string, std::string> key_bytes;  // UTF-8 key to its code page 1252 bytes
  for (const std::string& key : keys) {
    const std::string where = (templ ? template_path : std::string("key")) + ": key " + Quote(key);
    if (auto bytes = Encode(key, kKeyCodePage, where, errors)) key_bytes[key] = *bytes;
  }
  // operator[] creates the entry, so it exists even when no language file is given.
  dictionary[""];  // the empty text is a key of every dictionary

  std::set<std::string> codes;
  for (const PoFile& po : files) {
    auto language = LanguageOf(po, errors);
    if (!language) continue;
    if (!codes.insert(language->code).second) {
      errors.Add(po.path + ": a second file for language " + language->code);
      continue;
    }
    const auto index = IndexEntries(po, errors);
    for (const auto& [msgid, entry] : index) {
      // A translation nobody asks for is a warning and does not fail the build, unlike a missing
      // one.
      if (!key_set.count(msgid)) {
        std::cerr << "dictc: warning: " << Where(po, *entry) << ": " << Quote(msgid) << " is not a key; skipped\n";
      }
    }
    dictionary[""][language->code] = "";
    for (const std::string& key : keys) {
      auto it = index.find(key);
      // All three cases count as untranslated. The message below names a missing entry first, then
      // a fuzzy one, then an empty one, and points at the entry's line when there is one.
      if (it == index.end() || it->second->msgstr.empty() || it->second->fuzzy) {
        const std::string where = it == index.end() ? po.path : Where(po, *it->second);
        const char* why = it == index.end() ? "is missing" : it->second->fuzzy ? "is fuzzy" : "is empty";
        errors.Add(where + ": the translation of " + Quote(key) + " " + why);
        continue;
      }
      const std::string what = Where(po, *it->second) + ": the translation of " + Quote(key);
      auto bytes = Encode(it->second->msgstr, language->code_page, what, errors);
      // A key that failed to encode has no entry in key_bytes. Looking it up with [] would yield
      // an empty string and put this translation under the empty key.
      if (bytes && key_bytes.count(key)) dictionary[key_bytes[key]][language->code] = *bytes;
    }
  }

  if (errors.count()) {
    std::cerr << "dictc: " << errors.count() << " error(s); no dictionary written\n";
    // Removes the result of an earlier run too, so a build cannot carry on with an outdated
    // dictionary.
    std::filesystem::remove(output);
    return 1;
  }
  const std::string bytes = Serialize(dictionary);
  // Written under a temporary name and then renamed, so a failed write that is noticed leaves the
  // existing output as it was. The inner block closes the stream before the rename.
  const std::string temp = output + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::cerr << "dictc: error: cannot write " << temp << "\n";
      return 1;
    }
  }
  std::filesystem::rename(temp, output);
  return 0;
}

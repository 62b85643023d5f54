// Reads the translators' PO files the way a test needs them: message id to message
// string, plus the header fields. Independent of the dictionary compiler, so the
// tests compare its output with the sources by a second reading.
#ifndef PICODEX_TESTS_LOCALIZATION_PO_READER_H_
#define PICODEX_TESTS_LOCALIZATION_PO_READER_H_

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace picodex::test {

struct PoCatalog {
  std::string code;  // X-Language-Code
  std::map<std::string, std::string> messages;  // msgid to msgstr, header excluded
};

inline std::string PoUnquote(const std::string& line) {
  std::string out;
  const size_t open = line.find('"'), close = line.rfind('"');
  for (size_t i = open + 1; i < close; ++i) {
    if (line[i] != '\\') {
      out.push_back(line[i]);
      continue;
    }
    const char c = line[++i];
    out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c);
  }
  return out;
}

inline PoCatalog ReadPoCatalog(const std::filesystem::path& path) {
  PoCatalog catalog;
  std::ifstream in(path);
  std::string line, msgid, msgstr, *field = nullptr;
  auto finish = [&] {
    if (!msgid.empty()) catalog.messages[msgid] = msgstr;
    if (msgid.empty() && field == &msgstr) {
      const size_t at = msgstr.find("X-Language-Code:");
      if (at != std::string::npos) catalog.code = msgstr.substr(at + 17, 3);
    }
    msgid.clear(), msgstr.clear(), field = nullptr;
  };
  while (std::getline(in, line)) {
    if (line.rfind("msgid ", 0) == 0) {
      if (field == &msgstr) finish();
      field = &msgid;
      *field = PoUnquote(line);
    } else if (line.rfind("msgstr ", 0) == 0) {
      field = &msgstr;
      *field = PoUnquote(line);
    } else if (line.rfind("\"", 0) == 0 && field) {
      *field += PoUnquote(line);
    }
  }
  if (field == &msgstr) finish();
  return catalog;
}

inline std::filesystem::path PoDirectory() {
  return std::filesystem::path(PICODEX_SOURCE_DIR) / "resources" / "po";
}

// Every language's catalog (the template excluded).
inline std::vector<PoCatalog> ReadAllCatalogs() {
  std::vector<PoCatalog> out;
  for (const auto& entry : std::filesystem::directory_iterator(PoDirectory())) {
    if (entry.path().extension() == ".po") out.push_back(ReadPoCatalog(entry.path()));
  }
  return out;
}

}  // namespace picodex::test

#endif  // PICODEX_TESTS_LOCALIZATION_PO_READER_H_

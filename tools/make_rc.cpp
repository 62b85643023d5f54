// Resource script writer: turns a module's resource lists (the ones rescomp reads
// for the Linux build) into a resource script for the Windows resource compiler,
// with the same types and identifiers:
//   STRINGTABLE - strings.tsv   -> STRINGTABLE
//   5 ID file.dlg               -> DIALOGEX (from our dialog template text)
//   14 ID file.ico              -> ICON (an icon group with its images)
//   16 ID block.bin             -> VERSIONINFO (read back from the block)
//   TYPE ID file                -> a resource of that type with the file's bytes
//
// Usage: make_rc OUT.rc SRC_DIR BIN_DIR LIST...
// FILE in a list is relative to SRC_DIR, or starts with @BIN@/ for a file made
// during the build. Texts are written as UTF-8 under "#pragma code_page(65001)".
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/unicode.h"
#include "platform/win/version.h"

namespace {

bool IsNumber(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// A resource-script string literal: quotes doubled, backslashes and control
// characters escaped, everything else (UTF-8) as it is.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\"\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char octal[8];
          std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += octal;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// A file name for the script: forward slashes, quoted.
std::string FileName(const std::string& path) { return Quote(path); }

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char c = s[++i];
      out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c);
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// --- string table ----------------------------------------------------------------------

bool WriteStringTable(const std::string& path, std::ostream& out) {
  std::string text;
  if (!ReadFile(path, text)) {
    std::cerr << "make_rc: cannot read " << path << "\n";
    return false;
  }
  std::istringstream lines(text);
  std::string line;
  int line_no = 0;
  out << "STRINGTABLE\nBEGIN\n";
  while (std::getline(lines, line)) {
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || !IsNumber(line.substr(0, tab))) {
      std::cerr << path << ":" << line_no << ": expected ID<TAB>TEXT\n";
      return false;
    }
    out << "  " << line.substr(0, tab) << ", L" << Quote(Unescape(line.substr(tab + 1))) << "\n";
  }
  out << "END\n\n";
  return true;
}

// --- dialogs ---------------------------------------------------------------------------

struct StyleName {
  std::string_view name;
  uint32_t bits;
};
// The style names of our dialog templates and the platform's values for them.
constexpr StyleName kStyleNames[] = {
    {"AUTOCHECKBOX", 0x3},         {"AUTORADIOBUTTON", 0x9}, {"CAPTION", 0x00C00000},
    {"CHECKBOX", 0x2},             {"CHILD", 0x40000000},    {"DEFPUSHBUTTON", 0x1},
    {"DISABLED", 0x08000000},      {"DROPDOWN", 0x2},        {"DROPDOWNLIST", 0x3},
    {"GROUP", 0x00020000},         {"GROUPBOX", 0x7},        {"MODALFRAME", 0x80},
    {"MULTILINE", 0x2000},         {"NOPREFIX", 0x80},       {"NOTICKS", 0x10},
    {"NOTIFY", 0x100},             {"OWNERDRAW", 0xB},       {"POPUP", 0x80000000},
    {"PUSHBUTTON", 0x0},           {"RADIOBUTTON", 0x4},     {"SETFONT", 0x40},
    {"SS_CENTER", 0x1},            {"SS_LEFT", 0x0},         {"SS_RIGHT", 0x2},
    {"SYSMENU", 0x00080000},       {"TABSTOP", 0x00010000},  {"VISIBLE", 0x10000000},
};
constexpr uint32_t kChildVisible = 0x40000000 | 0x10000000;
constexpr uint32_t kSetFont = 0x40;

class Tokens {
 public:
  explicit Tokens(std::string_view line) : line_(line) {}
  bool Next(std::string& out, bool* quoted = nullptr) {
    while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
    if (pos_ >= line_.size() || line_[pos_] == '#') return false;
    out.clear();
    if (line_[pos_] != '"') {
      while (pos_ < line_.size() && line_[pos_] != ' ' && line_[pos_] != '\t') out.push_back(line_[pos_++]);
      if (quoted) *quoted = false;
      return true;
    }
    ++pos_;
    while (pos_ < line_.size() && line_[pos_] != '"') {
      char c = line_[pos_++];
      if (c == '\\' && pos_ < line_.size()) {
        c = line_[pos_++];
        if (c == 'n') c = '\n';
      }
      out.push_back(c);
    }
    if (pos_ >= line_.size()) return false;
    ++pos_;
    if (quoted) *quoted = true;
    return true;
  }

 private:
  std::string_view line_;
  size_t pos_ = 0;
};

std::optional<uint32_t> ParseStyle(const std::string& s) {
  uint32_t bits = 0;
  size_t start = 0;
  while (start <= s.size()) {
    size_t bar = s.find('|', start);
    if (bar == std::string::npos) bar = s.size();
    const std::string part = s.substr(start, bar - start);
    if (part.rfind("0x", 0) == 0) {
      char* end = nullptr;
      const unsigned long v = std::strtoul(part.c_str() + 2, &end, 16);
      if (part.size() == 2 || *end) return std::nullopt;
      bits |= static_cast<uint32_t>(v);
    } else if (!part.empty()) {
      bool found = false;
      for (const StyleName& n : kStyleNames) {
        if (n.name == part) bits |= n.bits, found = true;
      }
      if (!found) return std::nullopt;
    }
    start = bar + 1;
  }
  return bits;
}

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

bool WriteDialog(const std::string& id, const std::string& path, std::ostream& out) {
  std::string text;
  if (!ReadFile(path, text)) {
    std::cerr << "make_rc: cannot read " << path << "\n";
    return false;
  }
  int x = 0, y = 0, cx = 0, cy = 0, points = 0;
  uint32_t style = 0;
  std::string caption, face;
  std::ostringstream controls;
  std::istringstream lines(text);
  std::string line;
  int line_no = 0;
  auto bad = [&] {
    std::cerr << path << ":" << line_no << ": cannot read \"" << line << "\"\n";
    return false;
  };
  while (std::getline(lines, line)) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Tokens t(line);
    std::string keyword, a, b, c, d;
    bool quoted = false;
    if (!t.Next(keyword)) continue;
    if (keyword == "DIALOG") {
      if (!t.Next(a) || !t.Next(b) || !IsNumber(a) || !IsNumber(b)) return bad();
      cx = std::stoi(a), cy = std::stoi(b);
      if (t.Next(c)) {
        if (!t.Next(d) || !IsNumber(c) || !IsNumber(d)) return bad();
        x = std::stoi(c), y = std::stoi(d);
      }
    } else if (keyword == "CAPTION") {
      if (!t.Next(caption, &quoted) || !quoted) return bad();
    } else if (keyword == "FONT") {
      if (!t.Next(a) || !IsNumber(a) || !t.Next(face, &quoted) || !quoted) return bad();
      points = std::stoi(a);
    } else if (keyword == "STYLE") {
      while (t.Next(a)) {
        const auto bits = ParseStyle(a);
        if (!bits) return bad();
        style |= *bits;
      }
    } else if (keyword == "CONTROL") {
      std::string cid, cls, cstyle, px, py, pcx, pcy, ctext;
      if (!t.Next(cid) || !t.Next(cls) || !t.Next(cstyle) || !t.Next(px) || !t.Next(py) || !t.Next(pcx) ||
          !t.Next(pcy) || !t.Next(ctext, &quoted) || !quoted) {
        return bad();
      }
      const auto bits = ParseStyle(cstyle);
      if (!bits || !IsNumber(cid) || !IsNumber(px) || !IsNumber(py) || !IsNumber(pcx) || !IsNumber(pcy)) {
        return bad();
      }
      controls << "  CONTROL L" << Quote(ctext) << ", " << cid << ", " << Quote(cls) << ", "
               << Hex(*bits | kChildVisible) << ", " << px << ", " << py << ", " << pcx << ", " << pcy << "\n";
    } else {
      return bad();
    }
  }
  if (cx <= 0 || cy <= 0) {
    std::cerr << path << ": no DIALOG size\n";
    return false;
  }
  if (!face.empty()) style |= kSetFont;
  out << id << " DIALOGEX " << x << ", " << y << ", " << cx << ", " << cy << "\n";
  out << "STYLE " << Hex(style) << "\n";
  if (!caption.empty()) out << "CAPTION L" << Quote(caption) << "\n";
  if (!face.empty()) out << "FONT " << points << ", L" << Quote(face) << ", 0, 0, 1\n";
  out << "BEGIN\n" << controls.str() << "END\n\n";
  return true;
}

// --- version block ---------------------------------------------------------------------

constexpr std::u16string_view kVersionKeys[] = {
    u"Comments",     u"CompanyName",      u"FileDescription", u"FileVersion", u"InternalName",
    u"LegalCopyright", u"OriginalFilename", u"ProductName",     u"ProductVersion",
};

std::string Utf8(std::u16string_view s) { return picodex::win::Utf16ToUtf8(s); }

std::string FourParts(uint32_t ms, uint32_t ls) {
  return std::to_string(ms >> 16) + ", " + std::to_string(ms & 0xFFFF) + ", " + std::to_string(ls >> 16) + ", " +
         std::to_string(ls & 0xFFFF);
}

bool WriteVersion(const std::string& id, const std::string& path, std::ostream& out) {
  std::string bytes;
  if (!ReadFile(path, bytes)) {
    std::cerr << "make_rc: cannot read " << path << "\n";
    return false;
  }
  const std::span<const uint8_t> block(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const auto fixed = picodex::win::QueryFixedFileInfo(block);
  if (!fixed) {
    std::cerr << path << ": not a version block\n";
    return false;
  }
  out << id << " VERSIONINFO\n"
      << "FILEVERSION " << FourParts(fixed->file_version_ms, fixed->file_version_ls) << "\n"
      << "PRODUCTVERSION " << FourParts(fixed->product_version_ms, fixed->product_version_ls) << "\n"
      << "FILEFLAGSMASK " << Hex(fixed->file_flags_mask) << "\n"
      << "FILEFLAGS " << Hex(fixed->file_flags) << "\n"
      << "FILEOS " << Hex(fixed->file_os) << "\n"
      << "FILETYPE " << Hex(fixed->file_type) << "\n"
      << "FILESUBTYPE " << Hex(fixed->file_subtype) << "\n"
      << "BEGIN\n";
  const std::vector<uint32_t> translations = picodex::win::QueryTranslations(block);
  out << "  BLOCK \"StringFileInfo\"\n  BEGIN\n";
  for (const uint32_t t : translations) {
    char key[16];
    std::snprintf(key, sizeof key, "%04x%04x", t & 0xFFFF, t >> 16);
    out << "    BLOCK \"" << key << "\"\n    BEGIN\n";
    for (const std::u16string_view name : kVersionKeys) {
      std::u16string query = u"\\StringFileInfo\\";
      for (const char* k = key; *k; ++k) query += static_cast<char16_t>(*k);
      query += u"\\";
      query += name;
      if (const auto value = picodex::win::QueryString(block, query)) {
        out << "      VALUE " << Quote(Utf8(name)) << ", L" << Quote(Utf8(*value)) << "\n";
      }
    }
    out << "    END\n";
  }
  out << "  END\n  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\"";
  for (const uint32_t t : translations) out << ", " << Hex(t & 0xFFFF) << ", " << (t >> 16);
  out << "\n  END\nEND\n\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: make_rc OUT.rc SRC_DIR BIN_DIR LIST...\n";
    return 2;
  }
  const std::string src_dir = argv[2], bin_dir = argv[3];
  std::ostringstream out;
  out << "// Generated by make_rc; do not edit.\n#pragma code_page(65001)\n"
      << "LANGUAGE 0, 0\n\n";
  for (int i = 4; i < argc; ++i) {
    std::ifstream list(argv[i]);
    if (!list) {
      std::cerr << "make_rc: cannot read " << argv[i] << "\n";
      return 1;
    }
    std::string line;
    while (std::getline(list, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string type, name, file;
      if (!(fields >> type >> name >> file)) continue;
      const std::string path =
          file.rfind("@BIN@/", 0) == 0 ? bin_dir + "/" + file.substr(6) : src_dir + "/" + file;
      bool ok = true;
      if (type == "STRINGTABLE") {
        ok = WriteStringTable(path, out);
      } else if (type == "5") {
        ok = WriteDialog(name, path, out);
      } else if (!std::ifstream(path, std::ios::binary)) {
        std::cerr << "make_rc: cannot read " << path << "\n";
        ok = false;
      } else if (type == "14") {
        out << name << " ICON " << FileName(path) << "\n\n";
      } else if (type == "16") {
        ok = WriteVersion(name, path, out);
      } else {
        // Named types are upper case: the platform looks them up without regard to case.
        std::string type_text = type;
        for (char& c : type_text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out << name << " " << type_text << " " << FileName(path) << "\n\n";
      }
      if (!ok) return 1;
    }
  }
  const std::string tmp = std::string(argv[1]) + ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary);
    o << out.str();
    if (!o) return 1;
  }
  return std::rename(tmp.c_str(), argv[1]) == 0 ? 0 : 1;
}

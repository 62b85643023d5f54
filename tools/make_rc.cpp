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

#include "platform/win/ui/ui.h"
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

std::string Utf8(std::u16string_view s) { return picodex::win::Utf16ToUtf8(s); }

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

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// The template is read by the window layer's own parser, so the script carries what
// that layer would build from the same text: controls are child windows shown with
// the dialog, and a named font sets DS_SETFONT.
bool WriteDialog(const std::string& id, const std::string& path, std::ostream& out) {
  namespace win = picodex::win;
  std::string text;
  if (!ReadFile(path, text)) {
    std::cerr << "make_rc: cannot read " << path << "\n";
    return false;
  }
  std::string error;
  const std::optional<win::DialogTemplate> tmpl = win::ParseDialogTemplate(text, &error);
  if (!tmpl) {
    std::cerr << path << ": " << error << "\n";
    return false;
  }
  const bool has_font = !tmpl->font_face.empty();
  out << id << " DIALOGEX " << tmpl->x << ", " << tmpl->y << ", " << tmpl->cx << ", " << tmpl->cy << "\n";
  out << "STYLE " << Hex(tmpl->style | (has_font ? win::DS_SETFONT : 0)) << "\n";
  if (!tmpl->caption.empty()) out << "CAPTION L" << Quote(Utf8(tmpl->caption)) << "\n";
  if (has_font) out << "FONT " << tmpl->font_points << ", L" << Quote(Utf8(tmpl->font_face)) << ", 0, 0, 1\n";
  out << "BEGIN\n";
  for (const win::DialogItemTemplate& item : tmpl->items) {
    out << "  CONTROL L" << Quote(Utf8(item.text)) << ", " << item.id << ", " << Quote(item.class_name) << ", "
        << Hex(item.style | win::WS_CHILD | win::WS_VISIBLE) << ", " << item.x << ", " << item.y << ", " << item.cx
        << ", " << item.cy << "\n";
  }
  out << "END\n\n";
  return true;
}

// --- version block ---------------------------------------------------------------------

constexpr std::u16string_view kVersionKeys[] = {
    u"Comments",     u"CompanyName",      u"FileDescription", u"FileVersion", u"InternalName",
    u"LegalCopyright", u"OriginalFilename", u"ProductName",     u"ProductVersion",
};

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

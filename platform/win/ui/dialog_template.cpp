// Dialog templates in our text form. One statement a line ("#" starts a comment):
//   DIALOG cx cy [x y]
//   CAPTION "text"
//   FONT points "face"
//   STYLE name|name|0xHEX ...
//   CONTROL id class style x y cx cy "text"
// Styles are names of the table below or hexadecimal numbers joined by "|".
// Texts are UTF-8 in double quotes, with \" \\ and \n escapes.
//
// The platform's resource compiler writes templates in a binary form instead (the
// extended template of DIALOGEX); a module built for the platform carries those,
// and the window layer reads either.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/win/module.h"
#include "platform/win/ui/ui.h"
#include "platform/win/ui/ui_private.h"
#include "platform/win/unicode.h"

namespace picodex::win {
namespace {

struct StyleName {
  std::string_view name;
  uint32_t bits;
};
constexpr StyleName kStyleNames[] = {
    {"AUTOCHECKBOX", BS_AUTOCHECKBOX}, {"AUTORADIOBUTTON", BS_AUTORADIOBUTTON}, {"CAPTION", WS_CAPTION},
    {"CHECKBOX", BS_CHECKBOX},         {"CHILD", WS_CHILD},                     {"DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
    {"DISABLED", WS_DISABLED},         {"DROPDOWN", CBS_DROPDOWN},              {"DROPDOWNLIST", CBS_DROPDOWNLIST},
    {"GROUP", WS_GROUP},               {"GROUPBOX", BS_GROUPBOX},               {"MODALFRAME", DS_MODALFRAME},
    {"MULTILINE", BS_MULTILINE},       {"NOPREFIX", SS_NOPREFIX},               {"NOTICKS", TBS_NOTICKS},
    {"NOTIFY", SS_NOTIFY},             {"OWNERDRAW", BS_OWNERDRAW},             {"POPUP", WS_POPUP},
    {"PUSHBUTTON", BS_PUSHBUTTON},     {"RADIOBUTTON", BS_RADIOBUTTON},         {"SETFONT", DS_SETFONT},
    {"SS_CENTER", SS_CENTER},          {"SS_LEFT", SS_LEFT},                    {"SS_RIGHT", SS_RIGHT},
    {"SYSMENU", WS_SYSMENU},           {"TABSTOP", WS_TABSTOP},                 {"VISIBLE", WS_VISIBLE},
};

class Tokens {
 public:
  explicit Tokens(std::string_view line) : line_(line) {}

  // The next word or quoted text; false at the end or on an unterminated quote.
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

bool ParseInt(const std::string& s, int& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

bool ParseStyle(const std::string& s, uint32_t& out) {
  out = 0;
  size_t start = 0;
  while (start <= s.size()) {
    size_t bar = s.find('|', start);
    if (bar == std::string::npos) bar = s.size();
    const std::string_view part(s.data() + start, bar - start);
    if (part.starts_with("0x")) {
      uint32_t bits = 0;
      auto [end, ec] = std::from_chars(part.data() + 2, part.data() + part.size(), bits, 16);
      if (ec != std::errc() || end != part.data() + part.size()) return false;
      out |= bits;
    } else if (!part.empty()) {
      bool found = false;
      for (const StyleName& n : kStyleNames) {
        if (n.name == part) out |= n.bits, found = true;
      }
      if (!found) return false;
    }
    start = bar + 1;
  }
  return true;
}

bool ParseControl(Tokens& t, DialogItemTemplate& item) {
  std::string id, cls, style, x, y, cx, cy, text;
  bool quoted = false;
  if (!t.Next(id) || !t.Next(cls) || !t.Next(style) || !t.Next(x) || !t.Next(y) || !t.Next(cx) || !t.Next(cy)) {
    return false;
  }
  if (!t.Next(text, &quoted) || !quoted) return false;
  item.class_name = cls;
  item.text = Utf8ToUtf16(text);
  return ParseInt(id, item.id) && ParseStyle(style, item.style) && ParseInt(x, item.x) && ParseInt(y, item.y) &&
         ParseInt(cx, item.cx) && ParseInt(cy, item.cy);
}

bool ParseLine(std::string_view line, DialogTemplate& tmpl) {
  Tokens t(line);
  std::string keyword, a, b, c, d;
  if (!t.Next(keyword)) return true;  // blank or comment
  bool quoted = false;
  if (keyword == "DIALOG") {
    if (!t.Next(a) || !t.Next(b) || !ParseInt(a, tmpl.cx) || !ParseInt(b, tmpl.cy)) return false;
    if (t.Next(c) && (!t.Next(d) || !ParseInt(c, tmpl.x) || !ParseInt(d, tmpl.y))) return false;
    return true;
  }
  if (keyword == "CAPTION") {
    if (!t.Next(a, &quoted) || !quoted) return false;
    tmpl.caption = Utf8ToUtf16(a);
    return true;
  }
  if (keyword == "FONT") {
    if (!t.Next(a) || !ParseInt(a, tmpl.font_points) || !t.Next(b, &quoted) || !quoted) return false;
    tmpl.font_face = Utf8ToUtf16(b);
    return true;
  }
  if (keyword == "STYLE") {
    while (t.Next(a)) {
      uint32_t bits = 0;
      if (!ParseStyle(a, bits)) return false;
      tmpl.style |= bits;
    }
    return true;
  }
  if (keyword == "CONTROL") {
    DialogItemTemplate item;
    if (!ParseControl(t, item)) return false;
    tmpl.items.push_back(std::move(item));
    return true;
  }
  return false;
}

// Binary templates: little-endian words, strings of UTF-16 units ending in 0, and
// "ordinals" (0xFFFF and a number) where a class or text is given by number.
constexpr uint16_t kExtendedVersion = 1;
constexpr uint16_t kExtendedSignature = 0xFFFF;
constexpr uint16_t kOrdinalMark = 0xFFFF;
constexpr uint32_t kDsShellFont = 0x48;  // DS_SETFONT | DS_FIXEDSYS

// The predefined control classes the platform numbers in templates.
struct ClassOrdinal {
  uint16_t ordinal;
  std::string_view name;
};
constexpr ClassOrdinal kClassOrdinals[] = {
    {0x80, "Button"}, {0x81, "Edit"}, {0x82, "Static"}, {0x83, "ListBox"}, {0x84, "ScrollBar"}, {0x85, "ComboBox"},
};

class Writer {
 public:
  void Word(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void Dword(uint32_t v) {
    Word(static_cast<uint16_t>(v & 0xFFFF));
    Word(static_cast<uint16_t>(v >> 16));
  }
  void Text(std::u16string_view text) {
    for (char16_t c : text) Word(c);
    Word(0);
  }
  void AlignDword() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool Word(uint16_t& v) {
    if (pos_ + 2 > bytes_.size()) return false;
    v = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool Dword(uint32_t& v) {
    uint16_t low = 0, high = 0;
    if (!Word(low) || !Word(high)) return false;
    v = low | (static_cast<uint32_t>(high) << 16);
    return true;
  }
  bool Short(int& v) {
    uint16_t w = 0;
    if (!Word(w)) return false;
    v = static_cast<int16_t>(w);
    return true;
  }
  bool Text(std::u16string& out) {
    out.clear();
    for (uint16_t c = 0; Word(c);) {
      if (c == 0) return true;
      out.push_back(static_cast<char16_t>(c));
    }
    return false;
  }
  // A string, or an ordinal given as "#N" (a class ordinal as its class name).
  bool TextOrOrdinal(std::u16string& out, bool is_class) {
    uint16_t first = 0;
    if (!Word(first)) return false;
    if (first == 0) {
      out.clear();
      return true;
    }
    if (first == kOrdinalMark) {
      uint16_t ordinal = 0;
      if (!Word(ordinal)) return false;
      out.assign(1, u'#');
      for (char digit : std::to_string(ordinal)) out.push_back(static_cast<char16_t>(digit));
      if (is_class) {
        for (const ClassOrdinal& c : kClassOrdinals) {
          if (c.ordinal == ordinal) out = Utf8ToUtf16(c.name);
        }
      }
      return true;
    }
    pos_ -= 2;
    return Text(out);
  }
  bool Skip(size_t n) {
    if (pos_ + n > bytes_.size()) return false;
    pos_ += n;
    return true;
  }
  bool AlignDword() { return Skip((4 - pos_ % 4) % 4); }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

void WriteTextOrOrdinal(Writer& w, std::u16string_view text, bool is_class) {
  if (is_class) {
    const std::string name = Utf16ToUtf8(text);
    for (const ClassOrdinal& c : kClassOrdinals) {
      if (name.size() == c.name.size() &&
          std::equal(name.begin(), name.end(), c.name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        w.Word(kOrdinalMark);
        w.Word(c.ordinal);
        return;
      }
    }
  } else if (text.size() > 1 && text[0] == u'#') {
    // A text "#N" names a resource by number (the icon of an icon control).
    int ordinal = 0;
    const std::string digits = Utf16ToUtf8(text.substr(1));
    if (ParseInt(digits, ordinal) && ordinal >= 0 && ordinal < 0xFFFF) {
      w.Word(kOrdinalMark);
      w.Word(static_cast<uint16_t>(ordinal));
      return;
    }
  }
  w.Text(text);
}

}  // namespace

namespace ui_internal {

bool IsBinaryDialogTemplate(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == kExtendedVersion && bytes[1] == 0 && bytes[2] == 0xFF && bytes[3] == 0xFF;
}

std::vector<uint8_t> EncodeDialogTemplate(const DialogTemplate& tmpl) {
  Writer w;
  w.Word(kExtendedVersion);
  w.Word(kExtendedSignature);
  w.Dword(0);  // help context
  w.Dword(0);  // extended style
  w.Dword(tmpl.style | DS_SETFONT);
  w.Word(static_cast<uint16_t>(tmpl.items.size()));
  for (int v : {tmpl.x, tmpl.y, tmpl.cx, tmpl.cy}) w.Word(static_cast<uint16_t>(v));
  w.Word(0);  // no menu
  w.Word(0);  // the dialog class
  w.Text(tmpl.caption);
  w.Word(static_cast<uint16_t>(tmpl.font_points));
  w.Word(400);  // weight
  w.Word(0x0100);  // not italic; the default character set, so every script finds a font
  w.Text(tmpl.font_face);
  for (const DialogItemTemplate& item : tmpl.items) {
    w.AlignDword();
    w.Dword(0);  // help context
    w.Dword(item.ex_style);
    w.Dword(item.style | WS_CHILD | WS_VISIBLE);
    for (int v : {item.x, item.y, item.cx, item.cy}) w.Word(static_cast<uint16_t>(v));
    w.Dword(static_cast<uint32_t>(item.id));
    WriteTextOrOrdinal(w, Utf8ToUtf16(item.class_name), true);
    WriteTextOrOrdinal(w, item.text, false);
    w.Word(0);  // no creation data
  }
  return std::move(w.bytes());
}

std::optional<DialogTemplate> DecodeDialogTemplate(std::span<const uint8_t> bytes) {
  if (!IsBinaryDialogTemplate(bytes)) return std::nullopt;
  Reader r(bytes);
  DialogTemplate tmpl;
  uint16_t version = 0, signature = 0, count = 0;
  uint32_t help = 0, ex_style = 0;
  std::u16string menu, cls;
  if (!r.Word(version) || !r.Word(signature) || !r.Dword(help) || !r.Dword(ex_style) || !r.Dword(tmpl.style) ||
      !r.Word(count) || !r.Short(tmpl.x) || !r.Short(tmpl.y) || !r.Short(tmpl.cx) || !r.Short(tmpl.cy) ||
      !r.TextOrOrdinal(menu, false) || !r.TextOrOrdinal(cls, false) || !r.Text(tmpl.caption)) {
    return std::nullopt;
  }
  if (tmpl.style & (DS_SETFONT | kDsShellFont)) {
    uint16_t points = 0, weight = 0, italic_charset = 0;
    if (!r.Word(points) || !r.Word(weight) || !r.Word(italic_charset) || !r.Text(tmpl.font_face)) return std::nullopt;
    tmpl.font_points = points;
  }
  for (uint16_t i = 0; i < count; ++i) {
    DialogItemTemplate item;
    uint32_t item_help = 0, id = 0;
    std::u16string item_class;
    uint16_t extra = 0;
    if (!r.AlignDword() || !r.Dword(item_help) || !r.Dword(item.ex_style) || !r.Dword(item.style) ||
        !r.Short(item.x) || !r.Short(item.y) || !r.Short(item.cx) || !r.Short(item.cy) || !r.Dword(id) ||
        !r.TextOrOrdinal(item_class, true) || !r.TextOrOrdinal(item.text, false) || !r.Word(extra) || !r.Skip(extra)) {
      return std::nullopt;
    }
    item.id = static_cast<int>(id);
    item.class_name = Utf16ToUtf8(item_class);
    tmpl.items.push_back(std::move(item));
  }
  if (tmpl.cx <= 0 || tmpl.cy <= 0) return std::nullopt;
  return tmpl;
}

}  // namespace ui_internal

std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string* error) {
  DialogTemplate tmpl;
  int line_no = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_no;
    if (!ParseLine(line, tmpl)) {
      if (error) *error = "line " + std::to_string(line_no) + ": cannot read \"" + std::string(line) + "\"";
      return std::nullopt;
    }
    start = end + 1;
  }
  if (tmpl.cx <= 0 || tmpl.cy <= 0) {
    if (error) *error = "no DIALOG size";
    return std::nullopt;
  }
  return tmpl;
}

std::optional<DialogTemplate> LoadDialogTemplate(HMODULE module, uint32_t id) {
  auto bytes = FindResource(module, RT_DIALOG, id);
  if (!bytes) return std::nullopt;
  if (ui_internal::IsBinaryDialogTemplate(*bytes)) return ui_internal::DecodeDialogTemplate(*bytes);
  return ParseDialogTemplate(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace picodex::win

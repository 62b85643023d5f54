// Dialog templates in our text form. One statement a line ("#" starts a comment):
//   DIALOG cx cy [x y]
//   CAPTION "text"
//   FONT points "face"
//   STYLE name|name|0xHEX ...
//   CONTROL id class style x y cx cy "text"
// Styles are names of the table below or hexadecimal numbers joined by "|".
// Texts are UTF-8 in double quotes, with \" \\ and \n escapes.
//
// This half reads text only, so the tool that writes the platform's resource
// scripts links it too and both read a template alike.
#include <charconv>

#include "platform/win/ui/ui.h"
#include "platform/win/unicode.h"

namespace picodex::win {
namespace {

struct StyleName {
  std::string_view name;
  uint32_t bits;
};
// Names match exactly, including case. Some stand for 0, such as PUSHBUTTON and SS_LEFT, and
// merely make a template easier to read.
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

// Splits one line into words and quoted texts. It keeps a view, so the line must outlive it.
class Tokens {
 public:
  explicit Tokens(std::string_view line) : line_(line) {}

  // The next word or quoted text; false at the end or on an unterminated quote.
  bool Next(std::string& out, bool* quoted = nullptr) {
    while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
    // "#" starts a comment only where a token would begin; inside a word or a quoted text it is an
    // ordinary character.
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
      // The character after a backslash is taken as it is, apart from n, so an escaped quote does
      // not end the text.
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

// The whole string must be a number: "-5" is read, "12px" and "+5" are refused. `out` may be
// changed even on failure, so callers drop the template.
bool ParseInt(const std::string& s, int& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

bool ParseStyle(const std::string& s, uint32_t& out) {
  out = 0;
  size_t start = 0;
  // The last part sets `start` to size + 1, which ends the loop. "GROUP|0x10" has 10 characters:
  // the parts begin at 0 and 6, then `start` is 11. Empty parts add nothing.
  while (start <= s.size()) {
    size_t bar = s.find('|', start);
    if (bar == std::string::npos) bar = s.size();
    const std::string_view part(s.data() + start, bar - start);
    if (part.starts_with("0x")) {
      uint32_t bits = 0;
      // A bare "0x", a stray character or a value beyond 32 bits is refused.
      auto [end, ec] = std::from_chars(part.data() + 2, part.data() + part.size(), bits, 16);
      if (ec != std::errc() || end != part.data() + part.size()) return false;
      out |= bits;
    } else if (!part.empty()) {
      // A separate flag is needed because a valid name can contribute no bits.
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
  // The text is required and must be quoted, so a control without one is written with "" at the
  // end.
  if (!t.Next(text, &quoted) || !quoted) return false;
  item.class_name = cls;
  item.text = Utf8ToUtf16(text);
  return ParseInt(id, item.id) && ParseStyle(style, item.style) && ParseInt(x, item.x) && ParseInt(y, item.y) &&
         ParseInt(cx, item.cx) && ParseInt(cy, item.cy);
}

// Applies one statement to `tmpl`. Repeated CAPTION or FONT lines replace the earlier value, while
// STYLE and CONTROL lines add to it. Keywords are case-sensitive.
bool ParseLine(std::string_view line, DialogTemplate& tmpl) {
  Tokens t(line);
  std::string keyword, a, b, c, d;
  if (!t.Next(keyword)) return true;  // blank or comment
  bool quoted = false;
  if (keyword == "DIALOG") {
    if (!t.Next(a) || !t.Next(b) || !ParseInt(a, tmpl.cx) || !ParseInt(b, tmpl.cy)) return false;
    // The position is optional but comes as a pair: "DIALOG 200 100" is accepted, "DIALOG 200 100
    // 10" is not.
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
    // Words separated by spaces are combined just like names joined by "|", so both spellings can
    // be mixed on one line.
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
  // An unknown keyword is an error, so a misspelt statement fails the template instead of being
  // dropped silently.
  return false;
}

}  // namespace

// Stops at the first bad line and returns no partial template. `error` may be null.
std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string* error) {
  DialogTemplate tmpl;
  int line_no = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line need not end in a newline.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank and comment lines count too, so the number in the message matches a text editor's.
    ++line_no;
    if (!ParseLine(line, tmpl)) {
      if (error) *error = "line " + std::to_string(line_no) + ": cannot read \"" + std::string(line) + "\"";
      return std::nullopt;
    }
    start = end + 1;
  }
  // Checked after the whole text because the DIALOG line may stand anywhere. This also catches a
  // size given as zero or negative.
  if (tmpl.cx <= 0 || tmpl.cy <= 0) {
    if (error) *error = "no DIALOG size";
    return std::nullopt;
  }
  return tmpl;
}

}  // namespace picodex::win

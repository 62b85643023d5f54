// Dialog templates in the platform's binary form, and loading a module's templates.
// The resource compiler writes the extended template of DIALOGEX; a module built for
// the platform carries those, ours carry the text form (dialog_template_parser.cpp),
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
// Classes outside this table are written by name.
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
  // Pads relative to the start of the buffer, which is also how Reader::AlignDword counts, so the
  // two stay in step.
  void AlignDword() {
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A bounds-checked cursor: a read past the end returns false. A failed read may already have moved
// the position or changed its output, so callers give up on the whole template.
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
    // The cast through int16_t restores the sign: 0xFFF6 becomes -10. Dialog coordinates may be
    // negative.
    v = static_cast<int16_t>(w);
    return true;
  }
  bool Text(std::u16string& out) {
    out.clear();
    for (uint16_t c = 0; Word(c);) {
      if (c == 0) return true;
      out.push_back(static_cast<char16_t>(c));
    }
    // The bytes ran out before the terminating 0, so the string is incomplete even though `out`
    // holds its beginning.
    return false;
  }
  // A string, or an ordinal given as "#N" (a class ordinal as its class name).
  bool TextOrOrdinal(std::u16string& out, bool is_class) {
    uint16_t first = 0;
    if (!Word(first)) return false;
    // A lone 0 word is an empty string, and for the menu and dialog class fields it means that
    // none is given.
    if (first == 0) {
      out.clear();
      return true;
    }
    if (first == kOrdinalMark) {
      uint16_t ordinal = 0;
      if (!Word(ordinal)) return false;
      out.assign(1, u'#');
      // Ordinal 101 becomes "#101", the spelling WriteTextOrOrdinal turns back into an ordinal for
      // texts.
      for (char digit : std::to_string(ordinal)) out.push_back(static_cast<char16_t>(digit));
      if (is_class) {
        for (const ClassOrdinal& c : kClassOrdinals) {
          // 0x80 becomes "Button"; an ordinal missing from the table keeps its "#N" form.
          if (c.ordinal == ordinal) out = Utf8ToUtf16(c.name);
        }
      }
      return true;
    }
    // The word was the first character of an ordinary string, so step back and let Text read it
    // whole.
    pos_ -= 2;
    return Text(out);
  }
  bool Skip(size_t n) {
    if (pos_ + n > bytes_.size()) return false;
    pos_ += n;
    return true;
  }
  // The outer modulo matters when the position is already aligned: at 6 this skips 2 bytes, at 8
  // it skips 0 rather than 4.
  bool AlignDword() { return Skip((4 - pos_ % 4) % 4); }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

void WriteTextOrOrdinal(Writer& w, std::u16string_view text, bool is_class) {
  if (is_class) {
    const std::string name = Utf16ToUtf8(text);
    for (const ClassOrdinal& c : kClassOrdinals) {
      // The sizes are compared first because std::equal takes its length from the first range
      // alone. Case is ignored, so "BUTTON" also becomes 0x80.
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
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ordinal);
    // The whole rest of the text must be a number: "#12" is written as 0xFFFF, 12, while "#12a"
    // falls through and is written as a string.
    if (ec == std::errc() && end == digits.data() + digits.size() && ordinal >= 0 && ordinal < 0xFFFF) {
      w.Word(kOrdinalMark);
      w.Word(static_cast<uint16_t>(ordinal));
      return;
    }
  }
  w.Text(text);
}

}  // namespace

namespace ui_internal {

// Tests version 1 and the 0xFFFF signature, low byte first. Valid UTF-8 has no 0xFF byte, so a
// template in the text form is not mistaken for a binary one.
bool IsBinaryDialogTemplate(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == kExtendedVersion && bytes[1] == 0 && bytes[2] == 0xFF && bytes[3] == 0xFF;
}

std::vector<uint8_t> EncodeDialogTemplate(const DialogTemplate& tmpl) {
  Writer w;
  w.Word(kExtendedVersion);
  w.Word(kExtendedSignature);
  w.Dword(0);  // help context
  w.Dword(0);  // extended style
  // The font fields below are written unconditionally, so the bit must be set; without it a reader
  // would take them for the first control.
  w.Dword(tmpl.style | DS_SETFONT);
  w.Word(static_cast<uint16_t>(tmpl.items.size()));
  // Negative values are kept as 16-bit two's complement, which Reader::Short undoes.
  for (int v : {tmpl.x, tmpl.y, tmpl.cx, tmpl.cy}) w.Word(static_cast<uint16_t>(v));
  w.Word(0);  // no menu
  w.Word(0);  // the dialog class
  w.Text(tmpl.caption);
  w.Word(static_cast<uint16_t>(tmpl.font_points));
  w.Word(400);  // weight
  w.Word(0x0100);  // not italic; the default character set, so every script finds a font
  w.Text(tmpl.font_face);
  for (const DialogItemTemplate& item : tmpl.items) {
    // Each control starts on a 4-byte boundary. Padding goes before a control rather than after
    // it, so nothing trails the last one.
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
  // bytes() returns an lvalue reference, so without the move the whole buffer would be copied.
  return std::move(w.bytes());
}

std::optional<DialogTemplate> DecodeDialogTemplate(std::span<const uint8_t> bytes) {
  if (!IsBinaryDialogTemplate(bytes)) return std::nullopt;
  Reader r(bytes);
  DialogTemplate tmpl;
  uint16_t version = 0, signature = 0, count = 0;
  uint32_t help = 0, ex_style = 0;
  std::u16string menu, cls;
  // The order of the reads is the format itself, and || stops at the first failure. Help context,
  // extended style, menu and class are read just to move past them.
  if (!r.Word(version) || !r.Word(signature) || !r.Dword(help) || !r.Dword(ex_style) || !r.Dword(tmpl.style) ||
      !r.Word(count) || !r.Short(tmpl.x) || !r.Short(tmpl.y) || !r.Short(tmpl.cx) || !r.Short(tmpl.cy) ||
      !r.TextOrOrdinal(menu, false) || !r.TextOrOrdinal(cls, false) || !r.Text(tmpl.caption)) {
    return std::nullopt;
  }
  // The font block is present only when the style says so; otherwise the template keeps its
  // default font.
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
    // `extra` is the byte length of the creation data, which is skipped. Any padding after it is
    // consumed by AlignDword at the next control.
    if (!r.AlignDword() || !r.Dword(item_help) || !r.Dword(item.ex_style) || !r.Dword(item.style) ||
        !r.Short(item.x) || !r.Short(item.y) || !r.Short(item.cx) || !r.Short(item.cy) || !r.Dword(id) ||
        !r.TextOrOrdinal(item_class, true) || !r.TextOrOrdinal(item.text, false) || !r.Word(extra) || !r.Skip(extra)) {
      return std::nullopt;
    }
    item.id = static_cast<int>(id);
    item.class_name = Utf16ToUtf8(item_class);
    tmpl.items.push_back(std::move(item));
  }
  // The text parser applies the same rule, so a template from either form has a positive size.
  if (tmpl.cx <= 0 || tmpl.cy <= 0) return std::nullopt;
  return tmpl;
}

}  // namespace ui_internal

std::optional<DialogTemplate> LoadDialogTemplate(HMODULE module, uint32_t id) {
  auto bytes = FindResource(module, RT_DIALOG, id);
  if (!bytes) return std::nullopt;
  // Once the signature matches, a decoding failure is final; the bytes are not tried as text.
  if (ui_internal::IsBinaryDialogTemplate(*bytes)) return ui_internal::DecodeDialogTemplate(*bytes);
  return ParseDialogTemplate(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace picodex::win

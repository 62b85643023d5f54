/*
 * Writes and reads version blocks as trees of nodes. BuildVersionBlock assembles Node values in
 * memory and Serialise flattens them depth first, while on the reading side VerQueryValue parses
 * the root and goes down one FindChild per path component. The typed queries all decode the span
 * that VerQueryValue returns. Parsed values and children are views into the caller's block, so
 * that block must outlive them.
 */
#include "platform/win/version.h"

#include <algorithm>

#include "platform/kit/byte_reader.h"

namespace picodex::win {
namespace {

using kit::ByteReader;

constexpr uint16_t kBinary = 0;
constexpr uint16_t kText = 1;
// A node's fixed header (length, value length, type) and the deepest tree we walk.
constexpr size_t kNodeHeaderBytes = 6;
constexpr int kMaxDepth = 8;

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
size_t AlignTo4(size_t n) { return (n + 3) & ~size_t{3}; }

// ---------------------------------------------------------------------------
// Writing

struct Node {
  std::u16string key;
  uint16_t type = kBinary;
  // Counted in UTF-16 units for text with a value and in bytes for binary, so it can't simply be
  // taken from value.size().
  uint16_t value_length_field = 0;
  std::vector<uint8_t> value;
  std::vector<Node> children;
};

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

void PadTo4(std::vector<uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}

// Nodes start 4-aligned inside the block, so padding relative to the output's
// start is padding relative to the node.
void Serialise(const Node& node, std::vector<uint8_t>& out) {
  // The length covers the children, so it is known only after they are written; two zero bytes
  // hold its place until then.
  const size_t start = out.size();
  Put16(out, 0);  // length, patched below
  Put16(out, node.value_length_field);
  Put16(out, node.type);
  for (char16_t c : node.key) Put16(out, c);
  Put16(out, 0);
  PadTo4(out);
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const Node& child : node.children) {
    // Padding goes in front of a child, not after it, so a node's length leaves out the padding
    // that follows it. FindChild rounds the length up again to reach the next sibling.
    PadTo4(out);
    Serialise(child, out);
  }
  const size_t length = out.size() - start;
  out[start] = static_cast<uint8_t>(length);
  out[start + 1] = static_cast<uint8_t>(length >> 8);
}

// The length field counts the terminating zero: "1.0" gives 4 units and 8 value bytes.
Node TextNode(const std::u16string& key, const std::u16string& text) {
  Node n{key, kText, static_cast<uint16_t>(text.size() + 1), {}, {}};
  for (char16_t c : text) Put16(n.value, c);
  Put16(n.value, 0);
  return n;
}

// Language goes in the high half, so 0x0409 and 0x04B0 give "040904b0". Translation values hold
// the two the other way round.
std::u16string HexKey(uint16_t language, uint16_t code_page) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const uint32_t v = (uint32_t{language} << 16) | code_page;
  std::u16string s;
  for (int shift = 28; shift >= 0; shift -= 4) s += static_cast<char16_t>(kDigits[(v >> shift) & 15]);
  return s;
}

std::vector<uint8_t> FixedBytes(const FixedFileInfo& f) {
  std::vector<uint8_t> out;
  // The order is the stored layout and must match the field list in QueryFixedFileInfo. Thirteen
  // fields of 4 bytes give the 52 of kFixedFileInfoBytes.
  for (uint32_t v : {f.signature, f.struct_version, f.file_version_ms, f.file_version_ls,
                     f.product_version_ms, f.product_version_ls, f.file_flags_mask, f.file_flags,
                     f.file_os, f.file_type, f.file_subtype, f.file_date_ms, f.file_date_ls}) {
    Put32(out, v);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Reading

struct ParsedNode {
  std::u16string key;
  std::span<const uint8_t> value;
  std::span<const uint8_t> children;  // the bytes after the value, up to the node's end
  size_t length = 0;
};

// Folds ASCII letters only; other characters must match exactly.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// Parses the node at the start of `bytes` (which starts 4-aligned).
std::optional<ParsedNode> ParseNode(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  auto length = r.Read<uint16_t>();
  auto value_length = r.Read<uint16_t>();
  auto type = r.Read<uint16_t>();
  if (!length || !value_length || !type || *length < kNodeHeaderBytes || *length > bytes.size()) {
    return std::nullopt;
  }
  // From here on reads are confined to this node's own length, so a key without a terminator fails
  // instead of running into the next sibling.
  ByteReader node(bytes.first(*length));
  node.Skip(kNodeHeaderBytes);
  ParsedNode out;
  out.length = *length;
  for (;;) {
    auto c = node.Read<uint16_t>();
    if (!c) return std::nullopt;
    if (*c == 0) break;
    out.key += static_cast<char16_t>(*c);
  }
  // A node may end right after its key with no padding, so the aligned position is capped at the
  // node's end.
  if (!node.Seek(std::min(AlignTo4(node.Position()), node.Size()))) return std::nullopt;
  // A text length of 4 units means 8 bytes. A value that claims more than the node holds is cut to
  // what remains.
  const size_t value_bytes = *type == kText ? size_t{*value_length} * 2 : *value_length;
  auto value = node.Bytes(std::min(value_bytes, node.Remaining()));
  if (!value) return std::nullopt;
  out.value = *value;
  node.Seek(std::min(AlignTo4(node.Position()), node.Size()));
  out.children = node.Rest();
  return out;
}

// Returns the first child whose key matches. A malformed sibling ends the search, because without
// its length the next one can't be located.
std::optional<ParsedNode> FindChild(const ParsedNode& parent, std::u16string_view key) {
  std::span<const uint8_t> rest = parent.children;
  while (rest.size() >= kNodeHeaderBytes) {
    auto child = ParseNode(rest);
    if (!child) return std::nullopt;
    if (EqualNoCase(child->key, key)) return child;
    const size_t advance = AlignTo4(child->length);  // length >= 6: the loop advances
    // The last child may lack trailing padding, so the rounded length can pass the end of the
    // data.
    if (advance >= rest.size()) break;
    rest = rest.subspan(advance);
  }
  return std::nullopt;
}

}  // namespace

// Empty parts are left out altogether: no string tables means no StringFileInfo node, and without
// fixed info the root has value length 0.
std::vector<uint8_t> BuildVersionBlock(const VersionInfo& info) {
  Node root{u"VS_VERSION_INFO", kBinary, 0, {}, {}};
  if (info.fixed) {
    root.value = FixedBytes(*info.fixed);
    root.value_length_field = static_cast<uint16_t>(root.value.size());
  }
  if (!info.string_tables.empty()) {
    Node string_info{u"StringFileInfo", kText, 0, {}, {}};
    for (const VersionStringTable& table : info.string_tables) {
      Node t{HexKey(table.language, table.code_page), kText, 0, {}, {}};
      for (const auto& [key, text] : table.strings) t.children.push_back(TextNode(key, text));
      string_info.children.push_back(std::move(t));
    }
    root.children.push_back(std::move(string_info));
  }
  if (!info.translations.empty()) {
    Node var_info{u"VarFileInfo", kText, 0, {}, {}};
    Node translation{u"Translation", kBinary, 0, {}, {}};
    for (uint32_t t : info.translations) Put32(translation.value, t);
    // Binary, so this is in bytes: two translations give 8.
    translation.value_length_field = static_cast<uint16_t>(translation.value.size());
    var_info.children.push_back(std::move(translation));
    root.children.push_back(std::move(var_info));
  }
  std::vector<uint8_t> out;
  Serialise(root, out);
  return out;
}

// Empty path components are skipped, so "\" and an empty path both yield the root's value. The
// root's key is not checked.
std::optional<std::span<const uint8_t>> VerQueryValue(std::span<const uint8_t> block,
                                                      std::u16string_view sub_block) {
  auto node = ParseNode(block);
  if (!node) return std::nullopt;
  int depth = 0;
  while (!sub_block.empty()) {
    while (!sub_block.empty() && sub_block.front() == u'\\') sub_block.remove_prefix(1);
    if (sub_block.empty()) break;
    // find gives npos for the last component, and min turns that into the rest of the path.
    // "VarFileInfo\Translation" is cut at 11, leaving "\Translation" for the next round.
    const size_t end = std::min(sub_block.find(u'\\'), sub_block.size());
    if (++depth > kMaxDepth) return std::nullopt;
    node = FindChild(*node, sub_block.substr(0, end));
    if (!node) return std::nullopt;
    sub_block.remove_prefix(end);
  }
  return node->value;
}

// A root without fixed info has an empty value and fails the size test. A longer value is accepted
// and its extra bytes are ignored.
std::optional<FixedFileInfo> QueryFixedFileInfo(std::span<const uint8_t> block) {
  auto value = VerQueryValue(block, u"\\");
  if (!value || value->size() < kFixedFileInfoBytes) return std::nullopt;
  ByteReader r(*value);
  FixedFileInfo f;
  for (uint32_t* field : {&f.signature, &f.struct_version, &f.file_version_ms, &f.file_version_ls,
                          &f.product_version_ms, &f.product_version_ls, &f.file_flags_mask,
                          &f.file_flags, &f.file_os, &f.file_type, &f.file_subtype,
                          &f.file_date_ms, &f.file_date_ls}) {
    *field = *r.Read<uint32_t>();  // size checked above
  }
  if (f.signature != kFixedFileInfoSignature) return std::nullopt;
  return f;
}

// A missing node and an empty one both give an empty list.
std::vector<uint32_t> QueryTranslations(std::span<const uint8_t> block) {
  std::vector<uint32_t> out;
  auto value = VerQueryValue(block, u"\\VarFileInfo\\Translation");
  if (!value) return out;
  ByteReader r(*value);
  while (auto t = r.Read<uint32_t>()) out.push_back(*t);
  return out;
}

// Nullopt means the path was not found; a node that exists but has no value gives an empty string.
std::optional<std::u16string> QueryString(std::span<const uint8_t> block,
                                          std::u16string_view sub_block) {
  auto value = VerQueryValue(block, sub_block);
  if (!value) return std::nullopt;
  ByteReader r(*value);
  std::u16string text;
  while (auto c = r.Read<uint16_t>()) {
    if (*c == 0) break;
    text += static_cast<char16_t>(*c);
  }
  return text;
}

}  // namespace picodex::win

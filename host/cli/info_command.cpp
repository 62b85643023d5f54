// `picodex info`: a picture's size and every metadata entry the plug-in handed
// the host, for people or, with --json, one JSON object per file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/cli/cli.h"
#include "host/cli/file_access.h"
#include "host/cli/json.h"
#include "host/cli/metadata_stand_in.h"
#include "host/cli/picture_io.h"
#include "host/cli/standard_streams.h"
#include "exif/exif_tables.h"
#include "host/metadata_container.h"
#include "platform/kit/picture_header.h"
#include "platform/win/unicode.h"

namespace picodex::cli {
namespace {

// The host's type codes of metadata values and the Exif types they stand for.
enum class ValueKind { kBytes, kText, kUnsigned, kSigned, kRational, kSignedRational };
struct TypeInfo {
  uint32_t code;
  const char* name;
  ValueKind kind;
};
constexpr TypeInfo kTypes[] = {
    {0x00070001, "ASCII", ValueKind::kText},     {0x00090001, "UNDEFINED", ValueKind::kBytes},
    {0x000B0008, "SRATIONAL", ValueKind::kSignedRational},
    {0x000C0008, "RATIONAL", ValueKind::kRational},
    {0x01010001, "BYTE", ValueKind::kUnsigned},  {0x01030004, "SLONG", ValueKind::kSigned},
    {0x03050002, "SHORT", ValueKind::kUnsigned}, {0x03060004, "LONG", ValueKind::kUnsigned},
};
static_assert(std::ranges::is_sorted(kTypes, {}, &TypeInfo::code));
constexpr TypeInfo kUnknownType{0, "UNKNOWN", ValueKind::kBytes};

const TypeInfo& TypeOf(uint32_t code) {
  const auto it = std::ranges::lower_bound(kTypes, code, {}, &TypeInfo::code);
  return it != std::end(kTypes) && it->code == code ? *it : kUnknownType;
}

// On a terminal long values are cut; JSON carries them whole.
constexpr size_t kShownBytes = 32;
constexpr size_t kShownElements = 16;

enum class Output { kText, kJson, kJsonLines };

struct Options {
  Output output = Output::kText;
  std::vector<std::string> files;
};

struct PictureInfo {
  int32_t width = 0;
  int32_t height = 0;
  std::string format;           // "png", ...; empty when only a full decode knew the picture
  uint32_t bits_per_pixel = 0;  // as stored; 0 unknown
  ComPtr<IImage> image;  // keeps the metadata (and the display entries) alive
  const host::MetaDataContainer* metadata = nullptr;
};

// Exif text need not be UTF-8: bytes that are not become U+FFFD, so the output
// stays valid text and valid JSON.
std::string ValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    bool valid = length > 0 && i + length <= bytes.size();
    for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    if (valid) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// Element `index` of `entry`'s value, `size` bytes wide, in the host's byte order.
uint32_t Element(const host::MetaDataEntry& entry, size_t index, size_t size) {
  uint32_t v = 0;
  if (size == 0 || size > 4 || (index + 1) * size > entry.value.size()) return 0;
  const uint8_t* p = entry.value.data() + index * size;
  if (size == 1) v = *p;
  if (size == 2) {
    uint16_t v16 = 0;
    std::memcpy(&v16, p, 2);
    v = v16;
  }
  if (size == 4) std::memcpy(&v, p, 4);
  return v;
}

// How many elements the value holds: its count, as far as its bytes reach.
size_t ElementCount(const host::MetaDataEntry& entry) {
  const size_t size = host::ElementSize(entry.type);
  if (size == 0) return 0;
  return std::min<size_t>(static_cast<size_t>(std::max(entry.count, 0)), entry.value.size() / size);
}

std::string Hex(const std::vector<uint8_t>& bytes, size_t limit) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < std::min(bytes.size(), limit); ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string AsciiText(const host::MetaDataEntry& entry) {
  const auto* p = reinterpret_cast<const char*>(entry.value.data());
  return ValidUtf8(std::string_view(p, strnlen(p, entry.value.size())));
}

// Element `i` of a numeric entry as text: "7", "-3", "1/250".
std::string NumberText(const host::MetaDataEntry& entry, ValueKind kind, size_t i) {
  const size_t size = host::ElementSize(entry.type);
  const auto as_signed = [](uint32_t v) { return std::to_string(static_cast<int32_t>(v)); };
  switch (kind) {
    case ValueKind::kUnsigned: return std::to_string(Element(entry, i, size));
    case ValueKind::kSigned: return as_signed(Element(entry, i, size));
    case ValueKind::kRational:
      return std::to_string(Element(entry, 2 * i, 4)) + "/" + std::to_string(Element(entry, 2 * i + 1, 4));
    case ValueKind::kSignedRational:
      return as_signed(Element(entry, 2 * i, 4)) + "/" + as_signed(Element(entry, 2 * i + 1, 4));
    case ValueKind::kBytes:
    case ValueKind::kText: break;
  }
  return {};
}

// The raw value for a person: text, numbers (the first few), or hex bytes.
std::string RawText(const host::MetaDataEntry& entry) {
  const ValueKind kind = TypeOf(entry.type).kind;
  if (kind == ValueKind::kText) return AsciiText(entry);
  if (kind == ValueKind::kBytes) {
    std::string hex = Hex(entry.value, kShownBytes);
    if (entry.value.size() > kShownBytes) hex += "... (" + std::to_string(entry.value.size()) + " bytes)";
    return hex;
  }
  const size_t n = ElementCount(entry);
  std::string out;
  for (size_t i = 0; i < std::min(n, kShownElements); ++i) out += (i ? " " : "") + NumberText(entry, kind, i);
  if (n > kShownElements) out += " ... (" + std::to_string(n) + " values)";
  return out;
}

// What the entry's display entry says about its value, lines joined; nullopt
// when it has none or it offers no text.
std::optional<std::string> DisplayText(const host::MetaDataEntry& entry) {
  if (!entry.display) return std::nullopt;
  const int32_t lines = entry.display->GetLineCount();
  std::optional<std::string> text;
  for (int32_t line = 0; line < lines; ++line) {
    const char16_t* t = entry.display->GetText(line, entry.type, entry.value.empty() ? nullptr : entry.value.data(),
                                                entry.count, 0);
    if (!t) continue;
    text = (text ? *text + "\n" : std::string()) + win::Utf16ToUtf8(t);
  }
  return text;
}

// The readable name of the entry's (first) value, when the plug-in gave one.
std::optional<std::string> ValueName(const host::MetaDataEntry& entry) {
  if (entry.value_names.empty() || ElementCount(entry) == 0) return std::nullopt;
  const auto value = static_cast<int32_t>(Element(entry, 0, host::ElementSize(entry.type)));
  for (const auto& [named, name] : entry.value_names) {
    if (named == value) return win::Utf16ToUtf8(name);
  }
  return std::nullopt;
}

void PrintText(std::ostream& out, const std::string& file, const PictureInfo& info) {
  const size_t n = info.metadata ? info.metadata->Entries().size() : 0;
  out << file << ": ";
  if (!info.format.empty()) out << info.format << ", ";
  out << info.width << " x " << info.height << ", ";
  if (info.bits_per_pixel) out << info.bits_per_pixel << " bits per pixel, ";
  out << n
      << (n == 1 ? " metadata entry\n" : " metadata entries\n");
  if (!info.metadata) return;
  for (const host::MetaDataEntry& entry : info.metadata->Entries()) {
    std::string shown;
    if (auto display = DisplayText(entry); display && !display->empty()) {
      shown = *display;
    } else if (auto name = ValueName(entry)) {
      shown = RawText(entry) + " (" + *name + ")";
    } else {
      shown = RawText(entry);
    }
    char head[160];
    std::snprintf(head, sizeof head, "  %-44s %-9s %6d  ", win::Utf16ToUtf8(entry.name).c_str(),
                  TypeOf(entry.type).name, entry.count);
    out << head << shown << "\n";
  }
}

void JsonValue(JsonWriter& json, const host::MetaDataEntry& entry) {
  const ValueKind kind = TypeOf(entry.type).kind;
  if (kind == ValueKind::kText) {
    json.String(AsciiText(entry));
    return;
  }
  if (kind == ValueKind::kBytes) {
    json.String(Hex(entry.value, entry.value.size()));
    return;
  }
  const size_t size = host::ElementSize(entry.type);
  const size_t n = ElementCount(entry);
  json.BeginArray();
  for (size_t i = 0; i < n; ++i) {
    if (kind == ValueKind::kUnsigned) json.Number(Element(entry, i, size));
    if (kind == ValueKind::kSigned) json.Number(static_cast<int32_t>(Element(entry, i, size)));
    if (kind == ValueKind::kRational || kind == ValueKind::kSignedRational) {
      // A rational as [numerator, denominator].
      const uint32_t num = Element(entry, 2 * i, 4), den = Element(entry, 2 * i + 1, 4);
      json.BeginArray();
      if (kind == ValueKind::kRational) {
        json.Number(num).Number(den);
      } else {
        json.Number(static_cast<int32_t>(num)).Number(static_cast<int32_t>(den));
      }
      json.EndArray();
    }
  }
  json.EndArray();
}

// An entry's group, tag number and tag name, in English whatever the host's
// language: "Primary Image\\Orientation" is group "Primary Image", tag 274.
struct EntryKey {
  std::string group, name;
  std::optional<uint16_t> tag;
};

EntryKey KeyOf(const std::u16string& entry_name) {
  EntryKey key;
  const size_t slash = entry_name.find(u'\\');
  const std::u16string_view group = slash == std::u16string::npos ? u"" : std::u16string_view(entry_name).substr(0, slash);
  const std::u16string_view name = std::u16string_view(entry_name).substr(slash == std::u16string::npos ? 0 : slash + 1);
  key.group = win::Utf16ToUtf8(std::u16string(group));
  key.name = win::Utf16ToUtf8(std::u16string(name));
  const uint32_t kind = exif::KindFromGroupName(group);
  if (const exif::ExifTagInfo* row = kind != exif::kIfdNone ? exif::FindTagByName(name, kind) : nullptr) {
    key.tag = row->tag;
  } else if (const size_t hex = key.name.rfind("0x"); hex != std::string::npos) {
    // "Unknown tag: 0xC4A5": the number is in the name.
    char* end = nullptr;
    const unsigned long v = std::strtoul(key.name.c_str() + hex + 2, &end, 16);
    if (end && *end == '\0' && end != key.name.c_str() + hex + 2 && v <= 0xFFFF) key.tag = uint16_t(v);
  }
  return key;
}

// The entry's value for a person, whole: the display entry's text, else the named
// value's name, else the value itself.
std::string ShownValue(const host::MetaDataEntry& entry) {
  if (auto display = DisplayText(entry); display && !display->empty()) return *display;
  if (auto name = ValueName(entry)) return *name;
  const ValueKind kind = TypeOf(entry.type).kind;
  if (kind == ValueKind::kText) return AsciiText(entry);
  if (kind == ValueKind::kBytes) return Hex(entry.value, entry.value.size());
  std::string out;
  for (size_t i = 0; i < ElementCount(entry); ++i) out += (i ? " " : "") + NumberText(entry, kind, i);
  return out;
}

void JsonPicture(JsonWriter& json, const std::string& file, const PictureInfo& info) {
  json.BeginObject().Key("file").String(ValidUtf8(file));
  json.Key("format");
  info.format.empty() ? json.Null() : json.String(info.format);
  json.Key("width").Number(info.width).Key("height").Number(info.height);
  json.Key("bit_depth");
  info.bits_per_pixel ? json.Number(info.bits_per_pixel) : json.Null();
  json.Key("entries").BeginArray();
  if (info.metadata) {
    for (const host::MetaDataEntry& entry : info.metadata->Entries()) {
      const EntryKey key = KeyOf(entry.name);
      json.BeginObject().Key("group").String(ValidUtf8(key.group));
      json.Key("tag");
      key.tag ? json.Number(*key.tag) : json.Null();
      json.Key("name").String(ValidUtf8(key.name));
      json.Key("type").String(TypeOf(entry.type).name).Key("count").Number(entry.count);
      json.Key("value");
      JsonValue(json, entry);
      json.Key("display").String(ValidUtf8(ShownValue(entry)));
      json.Key("names").BeginArray();
      for (const auto& [value, name] : entry.value_names) {
        json.BeginObject().Key("value").Number(value).Key("name").String(ValidUtf8(win::Utf16ToUtf8(name))).EndObject();
      }
      json.EndArray().EndObject();
    }
  }
  json.EndArray().EndObject();
}

void JsonFailure(JsonWriter& json, const std::string& file, const std::string& error) {
  json.BeginObject().Key("file").String(ValidUtf8(file)).Key("error").String(ValidUtf8(error)).EndObject();
}

// The metadata set the host received, as the host's own container.
const host::MetaDataContainer* MetadataOf(IImage& image) {
  ComPtr<IMetaDataSet> set;
  if (!image.GetMetaData(set.Put()) || !set) return nullptr;
  // The container was made by this host's plug-in manager; the image keeps it.
  return dynamic_cast<const host::MetaDataContainer*>(set.Get());
}

// The header of the picture in `path`, read from a read-only mapping: only the
// pages the header readers touch are ever loaded.
std::optional<kit::PictureHeader> ReadHeader(const std::string& path) {
  const MappedFile file(path);
  if (file.Bytes().empty()) return std::nullopt;
  return kit::ReadPictureHeader(file.Bytes());
}

class InfoReader {
 public:
  explicit InfoReader(Context& context)
      : catalog_(*context.plugin, context.manager.Get()), jpeg_reader_(catalog_.ReaderFor("jpg")) {}

  // Size and metadata of `file`; nullopt with `error` set when it cannot be read.
  // The header tells format and size without decoding a pixel; only a JPEG carries
  // metadata the plug-in hands over. A file no header reader knows is decoded
  // whole, so that the plug-in's own verdict is reported. `damage` says what was
  // wrong with a file that could be decoded only in part.
  std::optional<PictureInfo> Read(const std::string& file, std::string& error, std::string& damage) {
    damage.clear();
    if (auto problem = InputProblem(file)) {
      error = "cannot read " + file + ": " + *problem;
      return std::nullopt;
    }
    if (const std::optional<kit::PictureHeader> header = ReadHeader(file)) {
      std::optional<PictureInfo> info;
      if (header->format != kit::Format::kJpeg) {
        info = PictureInfo{};
      } else {
        info = ReadJpegMetadataOnly(file);
      }
      if (info) {
        info->width = static_cast<int32_t>(header->width);
        info->height = static_cast<int32_t>(header->height);
        info->format = header->format_name;
        info->bits_per_pixel = header->bits_per_pixel;
        return info;
      }
    }
    ComPtr<ISourceFactory> reader = catalog_.ReaderFor(LowerExtension(file));
    if (!reader) {
      error = "cannot read " + file + ": the plug-in has no reader";
      return std::nullopt;
    }
    ComPtr<host::HostImage> image = ReadPicture(reader.Get(), file, error, damage);
    if (!image) return std::nullopt;
    PictureInfo info;
    info.width = image->Width();
    info.height = image->Height();
    info.image = ComPtr<IImage>(image.Get());
    info.metadata = MetadataOf(*info.image.Get());
    return info;
  }

 private:
  // A JPEG's size from its frame header and its metadata from the JPEG reader fed
  // the stand-in: no pixel of the picture is decoded. nullopt: read it whole.
  std::optional<PictureInfo> ReadJpegMetadataOnly(const std::string& file) {
    if (!jpeg_reader_) return std::nullopt;
    const std::optional<JpegHeader> header = ReadJpegHeader(file);
    if (!header) return std::nullopt;
    const std::optional<std::string> stand_in = stand_in_.Fill(*header);
    if (!stand_in) return std::nullopt;
    std::string ignored;
    ComPtr<host::HostImage> image = ReadPicture(jpeg_reader_.Get(), *stand_in, ignored);
    if (!image) return std::nullopt;
    PictureInfo info;
    info.width = header->width;
    info.height = header->height;
    info.image = ComPtr<IImage>(image.Get());
    info.metadata = MetadataOf(*info.image.Get());
    return info;
  }

  Catalog catalog_;
  ComPtr<ISourceFactory> jpeg_reader_;
  MetadataStandIn stand_in_;
};

int ParseOptions(const std::vector<std::string>& args, Options& options) {
  bool options_ended = false;
  for (const std::string& a : args) {
    if (options_ended || !IsOption(a)) {
      options.files.push_back(a);
    } else if (a == "--") {
      options_ended = true;
    } else if (a == "--json") {
      options.output = Output::kJson;
    } else if (a == "--json-lines") {
      options.output = Output::kJsonLines;
    } else {
      return UsageError("info: unknown option '" + a + "' (picodex info --help lists them)");
    }
  }
  if (options.files.empty()) return UsageError("info: needs at least one file");
  return kExitOk;
}

}  // namespace

int RunInfo(Context& context) {
  Options options;
  if (int rc = ParseOptions(context.args, options); rc != kExitOk) return rc;
  if (std::count(options.files.begin(), options.files.end(), kStandardStream) > 1) {
    return UsageError("info: standard input can be read once only");
  }
  InfoReader reader(context);
  StdinSpool spool;
  int failures = 0, damaged = 0;
  // --json: one array, written as the files are read; --json-lines: a record a line.
  JsonWriter json(std::cout);
  if (options.output == Output::kJson) json.BeginArray();
  for (const std::string& file : options.files) {
    JsonWriter line_json(std::cout);
    JsonWriter& record = options.output == Output::kJson ? json : line_json;
    std::string error, path, damage;
    std::optional<PictureInfo> info;
    if (ResolveInput(file, spool, path, error)) info = reader.Read(path, error, damage);
    if (!info) {
      error = spool.ForUser(error);
      std::cout.flush();
      Error(error);
      ++failures;
      if (options.output != Output::kText) JsonFailure(record, file, error);
    } else if (options.output == Output::kText) {
      PrintText(std::cout, file, *info);
    } else {
      JsonPicture(record, file, *info);
    }
    if (!damage.empty()) {
      std::cout.flush();
      Warn(file + " is damaged (" + damage + "): only part of the picture could be read");
      if (!context.allow_damaged) ++damaged;
    }
    if (options.output == Output::kJsonLines) std::cout << "\n";
  }
  if (options.output == Output::kJson) {
    json.EndArray();
    std::cout << "\n";
  }
  std::cout.flush();
  if (failures > 0) return kExitFailure;
  return damaged > 0 ? kExitDamaged : kExitOk;
}

}  // namespace picodex::cli

/*
 * Turns NAME=VALUE text into checked writer settings and lays them over the stored ones for one
 * run. ParseWriterChoice finds the option in kWriterOptions and returns a choice that points into
 * that table. RunScopedSettings::Apply then loads the settings of all four writers, overwrites the
 * chosen fields, opens the private store and writes all four sets into it.
 */
#include "host/cli/writer_options.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "writers/settings/writer_settings.h"

namespace picodex::cli {
namespace {

// The control numbers do not follow the index: g3 (3) is 4016 and g4 (4) is 4013, so 4010 plus the
// index would pick the wrong button.
constexpr int kTiffRadios[] = {4010, 4011, 4012, 4016, 4013, 4017};  // by compression index
const std::map<std::string, int, std::less<>> kTiffCompressionNames = {
    {"none", 0}, {"lzw", 1}, {"jpeg", 2}, {"g3", 3}, {"group3", 3}, {"g4", 4}, {"group4", 4}, {"rle", 5}, {"ccittrle", 5},
};

struct ExtensionWriter {
  std::string_view extension, writer;
};
constexpr ExtensionWriter kExtensionWriters[] = {
    {"j2c", "jp2"}, {"j2k", "jp2"}, {"jfif", "jpeg"}, {"jp2", "jp2"}, {"jpc", "jp2"}, {"jpe", "jpeg"},
    {"jpeg", "jpeg"}, {"jpf", "jp2"}, {"jpg", "jpeg"}, {"png", "png"}, {"tif", "tiff"}, {"tiff", "tiff"},
};

}  // namespace

// The index must be 0 to 5, the range kWriterOptions gives for compression; it is not checked
// here.
int TiffRadioFor(int compression_index) { return kTiffRadios[compression_index]; }

// The match is exact: lower case and no leading dot, so "jpg" gives "jpeg" but "JPG" and ".jpg"
// give an empty view.
std::string_view WriterOfExtension(std::string_view extension) {
  for (const ExtensionWriter& e : kExtensionWriters) {
    if (e.extension == extension) return e.writer;
  }
  return {};
}

std::string OptionNames(std::string_view writer) {
  std::string names;
  for (const WriterOption& o : kWriterOptions) {
    if (o.writer == writer) names += std::string(names.empty() ? "" : ", ") + std::string(o.name);
  }
  return names;
}

bool ParseWriterChoice(std::string_view writer, const std::string& assignment, WriterChoice& choice,
                       std::string& error) {
  // Without a '=' the whole text becomes the name and the value stays empty, which the range check
  // below refuses.
  const size_t eq = assignment.find('=');
  const std::string name = assignment.substr(0, eq);
  const std::string value = eq == std::string::npos ? "" : assignment.substr(eq + 1);
  for (const WriterOption& o : kWriterOptions) {
    if (o.writer != writer || o.name != name) continue;
    choice.option = &o;
    // An unknown compression name falls through to the number check, so "g4" and "4" both give 4.
    if (o.kind == WriterOption::Kind::kTiffCompression) {
      if (auto it = kTiffCompressionNames.find(value); it != kTiffCompressionNames.end()) {
        choice.value = it->second;
        return true;
      }
    }
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 10);
    // An empty value needs its own test because strtol leaves end at the terminator there too.
    // Trailing text as in "80x" fails on *end, and an overflowing number is clamped by strtol to a
    // value outside the range.
    if (value.empty() || *end != '\0' || v < o.min || v > o.max) {
      error = name + " takes " + std::to_string(o.min) + " to " + std::to_string(o.max) +
              (o.kind == WriterOption::Kind::kTiffCompression ? " or none, lzw, jpeg, g3, g4, rle" : "");
      return false;
    }
    choice.value = int(v);
    return true;
  }
  error = "the " + std::string(writer) + " writer has no option '" + name + "' (it has " + OptionNames(writer) + ")";
  return false;
}

bool RunScopedSettings::Apply(const std::vector<WriterChoice>& choices, std::string& error) {
  if (choices.empty()) return true;
  writers::JpegOptions jpeg;
  writers::PngOptions png;
  writers::TiffOptions tiff;
  writers::Jp2Options jp2;
  writers::LoadSettings(jpeg);
  writers::LoadSettings(png);
  writers::LoadSettings(tiff);
  writers::LoadSettings(jp2);
  for (const WriterChoice& c : choices) {
    const std::string_view w = c.option->writer, n = c.option->name;
    // Any jpeg option other than quality lands in progressive, so a new table row needs its own
    // case here. When an option is given twice, the later choice wins.
    if (w == "jpeg") (n == "quality" ? jpeg.quality : jpeg.progressive) = c.value;
    if (w == "png") png.convert256 = c.value;
    if (w == "tiff") (n == "compression" ? tiff.compression_index : tiff.jpeg_quality) = c.value;
    if (w == "jp2") jp2.quality = c.value;
  }

  // The loads above come first so that they read the user's settings; once the private store is
  // open, the stores below go there.
  if (!store_.Open(error)) return false;
  writers::StoreSettings(jpeg);
  writers::StoreSettings(png);
  writers::StoreSettings(tiff);
  writers::StoreSettings(jp2);
  store_.Written();
  return true;
}

}  // namespace picodex::cli

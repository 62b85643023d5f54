#include "host/cli/metadata_report.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "host/cli/metadata_stand_in.h"
#include "picodex/com_ptr.h"

namespace picodex::cli {
namespace {

constexpr std::u16string_view kGpsGroup = u"GPS\\";
constexpr std::u16string_view kInteropGroup = u"Interoperability\\";
constexpr std::u16string_view kThumbnailGroup = u"Thumbnail\\";
constexpr std::u16string_view kUnknownTag = u"\\Unknown tag: ";
constexpr std::u16string_view kPointerSuffix = u"IFD Pointer";

std::string Counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::vector<std::u16string> EntryNames(IMetaDataSet* set) {
  std::vector<std::u16string> names;
  if (!set) return names;
  const int32_t n = set->GetEntryCount();
  for (int32_t i = 0; i < n; ++i) {
    // Null names are skipped, so the list can be shorter than the entry count.
    if (const char16_t* name = set->GetEntryName(i)) names.emplace_back(name);
  }
  return names;
}

std::string DroppedMetadataNote(const std::vector<std::u16string>& sent,
                                const std::optional<std::vector<std::u16string>>& kept) {
  if (sent.empty()) return {};
  if (!kept) {
    // Directory pointers are left out of this count, but thumbnail entries are in it, unlike
    // below.
    const size_t entries = static_cast<size_t>(std::count_if(
        sent.begin(), sent.end(), [](const std::u16string& name) { return !name.ends_with(kPointerSuffix); }));
    return "all Exif metadata (" + Counted(entries, "entry", "entries") +
           ") not written: it does not fit the 64 KiB Exif segment of a JPEG file";
  }
  const std::set<std::u16string> written(kept->begin(), kept->end());
  size_t gps = 0, interop = 0, unknown = 0, other = 0;
  for (const std::u16string& name : sent) {
    if (written.count(name) || name.starts_with(kThumbnailGroup) || name.ends_with(kPointerSuffix)) continue;
    // The groups are tested first, so an unknown tag under GPS counts once, as GPS. The unknown
    // mark is searched for anywhere in the name because it begins with the separator that follows
    // a group.
    if (name.starts_with(kGpsGroup)) {
      ++gps;
    } else if (name.starts_with(kInteropGroup)) {
      ++interop;
    } else if (name.find(kUnknownTag) != std::u16string::npos) {
      ++unknown;
    } else {
      ++other;
    }
  }
  std::vector<std::string> what, why;
  if (gps > 0) what.push_back("GPS (" + Counted(gps, "entry", "entries") + ")");
  if (interop > 0) what.push_back("interoperability (" + Counted(interop, "entry", "entries") + ")");
  // GPS and interoperability share one reason, so why can be shorter than what: both missing gives
  // "no GPS or interoperability data".
  if (gps > 0 || interop > 0) {
    why.push_back(std::string("no ") + (gps > 0 ? "GPS" : "") + (gps > 0 && interop > 0 ? " or " : "") +
                  (interop > 0 ? "interoperability" : "") + " data");
  }
  if (unknown > 0) {
    what.push_back(Counted(unknown, "unknown tag", "unknown tags"));
    why.push_back("no tag it does not know");
  }
  if (other > 0) {
    what.push_back(Counted(other, "entry", "entries") + " of a value type it cannot write");
    why.push_back("no value of such a type");
  }
  if (what.empty()) return {};
  std::string note;
  for (size_t i = 0; i < what.size(); ++i) note += (i == 0 ? "" : ", ") + what[i];
  note += " not written: the JPEG writer keeps ";
  for (size_t i = 0; i < why.size(); ++i) {
    // Two reasons join as "a and b", three as "a, b and c".
    note += (i == 0 ? "" : i + 1 == why.size() ? " and " : ", ") + why[i];
  }
  return note;
}

std::optional<std::vector<std::u16string>> JpegEntryNames(const Catalog& catalog, const std::string& path) {
  ComPtr<ISourceFactory> jpeg_reader = catalog.ReaderFor("jpg");
  const std::optional<JpegHeader> header = ReadJpegHeader(path);
  if (!jpeg_reader || !header) return std::nullopt;
  // Declared before the image, so it outlives what is read from it.
  MetadataStandIn stand_in;
  const std::optional<std::string> stand_in_path = stand_in.Fill(*header);
  if (!stand_in_path) return std::nullopt;
  // The reason for a failed read is not passed on; the caller gets nullopt.
  std::string ignored;
  ComPtr<host::HostImage> image = ReadPicture(jpeg_reader.Get(), *stand_in_path, ignored);
  ComPtr<IMetaDataSet> set;
  if (!image || !image->GetMetaData(set.Put()) || !set) return std::nullopt;
  return EntryNames(set.Get());
}

void ReportDroppedMetadata(const Catalog& catalog, IImageSaverFactory* writer,
                           const std::vector<std::u16string>& sent, const std::string& output) {
  if (sent.empty() || !writer) return;
  ComPtr<IImageSaverFactory> jpeg_writer = catalog.WriterFor("jpg");
  // The JPEG writer is known by its address, so the catalog must return the same factory object
  // the caller saved with; another one means no note.
  if (!jpeg_writer || jpeg_writer.Get() != writer) return;
  const std::string note = DroppedMetadataNote(sent, JpegEntryNames(catalog, output));
  if (!note.empty()) std::cerr << "picodex: " << output << ": " << note << "\n";
}

}  // namespace picodex::cli

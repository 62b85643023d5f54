/*
 * Finds the plug-in's readers and writers by file extension, decodes files into host images and
 * saves images through temporary files. The Catalog constructor fills a list of components, and
 * the lookups then only search it, in the order the plug-in enumerated them. Reading lets the
 * plug-in fill a HostImage and asks the source item afterwards about damage. Both writing
 * functions prepare a win::FileReplacement and commit it as their last step. Reading and writing
 * put the reason for a failure in `error`, which they leave alone on success.
 */
#include "host/cli/picture_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/cli/cli.h"
#include "host/cli/standard_streams.h"
#include "picodex/guids.h"
#include "platform/win/file_replacement.h"
#include "platform/win/unicode.h"

namespace picodex::cli {
namespace {

namespace fs = std::filesystem;

}  // namespace

// Only the last extension counts: "a.tar.GZ" gives "gz". A bare "jpg" or ".jpg" has no extension
// for the filesystem library and gives an empty string, so a caller holding just an extension must
// put a name before it, as in "x.jpg".
std::string LowerExtension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // the bytes of a non-ASCII name can be where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

Catalog::Catalog(host::PluginLibrary& plugin, IPluginManager* manager) {
  IComponentEnum* components = plugin.Enumerator();
  for (int32_t i = 0; i < components->GetCount(); ++i) {
    Entry entry;
    if (!components->GetComponent(i, entry.component.Put()) || !entry.component) continue;
    entry.component->Initialize(manager, 0);
    entry.type = entry.component->GetType();
    if (const Guid* id = entry.component->GetID()) entry.id = *id;
    // A component without an extension list is still kept: no extension finds it, but a search by
    // type or id does.
    if (auto list = entry.component.As<IExtList>(IID_IExtList)) {
      for (int32_t k = 0; k < list->GetExtensionCount(); ++k) {
        if (const char16_t* e = list->GetExtension(k)) {
          // Kept exactly as announced. The lookup compares whole strings, so an extension in upper
          // case or with a dot would not match what LowerExtension returns.
          entry.extensions.push_back(win::Utf16ToUtf8(e));
        }
      }
    }
    entries_.push_back(std::move(entry));
  }
}

// The first match in enumeration order wins. The pointer refers into entries_, which only the
// constructor changes, so it holds as long as the Catalog stays in place.
const Catalog::Entry* Catalog::FindByExtension(int32_t type, const std::string& extension) const {
  for (const Entry& e : entries_) {
    if (e.type != type) continue;
    if (std::find(e.extensions.begin(), e.extensions.end(), extension) != e.extensions.end()) {
      return &e;
    }
  }
  return nullptr;
}

ComPtr<ISourceFactory> Catalog::ReaderFor(const std::string& extension) const {
  const Entry* entry = FindByExtension(kComponentReaderFactory, extension);
  if (!entry) {
    // An extension no reader announces gets the first reader enumerated.
    for (const Entry& e : entries_) {
      if (e.type == kComponentReaderFactory) {
        entry = &e;
        break;
      }
    }
  }
  if (!entry) return {};
  return entry->component.As<ISourceFactory>(IID_ISourceFactory);
}

ComPtr<IImageSaverFactory> Catalog::WriterFor(const std::string& extension) const {
  const Entry* entry = FindByExtension(kComponentWriterFactory, extension);
  if (!entry) {
    // A host pairs a reader with the writer of its format.
    const Entry* reader = FindByExtension(kComponentReaderFactory, extension);
    // This searches by extension instead of calling ReaderFor, whose fallback to the first reader
    // would pair an unknown extension with an unrelated writer.
    auto source = reader ? reader->component.As<ISourceFactory>(IID_ISourceFactory)
                         : ComPtr<ISourceFactory>();
    Guid saver_id;
    if (source && source->GetSaverID(&saver_id)) {
      for (const Entry& e : entries_) {
        if (e.type == kComponentWriterFactory && e.id == saver_id) entry = &e;
      }
    }
  }
  if (!entry) return {};
  return entry->component.As<IImageSaverFactory>(IID_IImageSaverFactory);
}

ComPtr<IFilterFactory> Catalog::FilterWithId(const Guid& clsid) const {
  for (const Entry& e : entries_) {
    if (e.type == kComponentFilterFactory && e.id == clsid) {
      return e.component.As<IFilterFactory>(IID_IFilterFactory);
    }
  }
  return {};
}

std::string Catalog::WriterExtensions() const {
  std::vector<std::string> all;
  for (const Entry& e : entries_) {
    if (e.type == kComponentWriterFactory) all.insert(all.end(), e.extensions.begin(), e.extensions.end());
  }
  // Sorting makes the text independent of enumeration order. Duplicates stay, so an extension
  // announced by two writers is listed twice.
  std::sort(all.begin(), all.end());
  std::string out;
  for (const std::string& s : all) out += (out.empty() ? "" : ", ") + s;
  return out;
}

std::string FolderOf(const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

bool CheckOutput(const std::string& output, std::string& error) {
  // Standard output needs no folder.
  if (output == kStandardStream) return true;
  const std::string folder = FolderOf(output);
  // The folder is checked first, so its problem is the one reported when both checks would fail.
  if (auto problem = FolderProblem(folder)) {
    error = "cannot write into " + folder + ": " + *problem;
    return false;
  }
  if (auto problem = OutputProblem(output)) {
    error = "cannot write " + output + ": " + *problem;
    return false;
  }
  return true;
}

ComPtr<host::HostImage> ReadPicture(ISourceFactory* reader, const std::string& path,
                                    std::string& error, std::string& damage) {
  // Cleared before anything can fail, so a string reused for several files never carries over an
  // earlier file's damage.
  damage.clear();
  if (auto problem = InputProblem(path)) {
    error = "cannot read " + path + ": " + *problem;
    return {};
  }
  ComPtr<host::HostImage> image = host::HostImage::Create();
  if (!image) {
    error = "cannot read " + path + ": out of memory";
    return {};
  }
  ComPtr<IStatus> status;
  ComPtr<IObject> item;
  // The reader delivers the picture into `image` through its IImageWriter side; `item` serves only
  // for the damage report below.
  if (!reader->CreateSource(win::Utf8ToUtf16(path).c_str(), static_cast<IImageWriter*>(image.Get()),
                            item.Put(), status.Put())) {
    error = "cannot read " + path + ": " + DescribeStatus(status.Get());
    return {};
  }
  // The plug-in's source item says whether the file was damaged; a plug-in without
  // that report gives pictures as sound.
  ComPtr<IDecodeReport> report;
  if (item && item->QueryInterface(IID_IDecodeReport, report.PutVoid()) == S_OK && report &&
      report->IsDamaged()) {
    const char16_t* what = report->GetDamage();
    // An empty `damage` means a sound file, so a report without text needs these words in its
    // place.
    damage = what && *what ? win::Utf16ToUtf8(what) : std::string("damaged data");
  }
  return image;
}

ComPtr<host::HostImage> ReadPicture(ISourceFactory* reader, const std::string& path,
                                    std::string& error) {
  std::string ignored;
  return ReadPicture(reader, path, error, ignored);
}

// Call this only with a non-empty `damage`: the text is not tested here, and a sound file would be
// announced as damaged.
bool MayWriteDamaged(bool allow_damaged, const std::string& input, const std::string& damage,
                     const std::string& output) {
  const std::string found = input + " is damaged (" + damage + "): only part of the picture could be read";
  if (!allow_damaged) {
    Error(found + "; " + output + " not written (--allow-damaged writes what could be read)");
    return false;
  }
  if (SameFile(input, output)) {
    Error(found + "; not replacing it with what could be read");
    return false;
  }
  Warn(found + "; writing what could be read to " + output);
  return true;
}

bool WritePicture(IImageSaverFactory* writer, IImage* image, const std::string& path,
                  std::string& error) {
  ComPtr<IImageSaver> saver;
  ComPtr<IStatus> status;
  // The saver is obtained before the temporary file is begun, so a failure here has touched
  // nothing on disk.
  if (!writer->CreateSaver(saver.Put(), status.Put()) || !saver) {
    error = "cannot write " + path + ": " + DescribeStatus(status.Get());
    return false;
  }
  // The plug-in saves into a fresh file of ours beside the output (replacing it by
  // name, as a save does), and only the finished file takes the output's place, with
  // the output's mode. Every failure or interrupt removes it.
  win::FileReplacement temp;
  // Only the file's name is needed from here on, since the saver is given a path and not our open
  // file.
  if (!temp.Begin(path) || !temp.CloseTemp()) {
    error = "cannot write " + path + ": " + std::strerror(temp.error());
    return false;
  }
  if (!saver->Save(win::Utf8ToUtf16(temp.temp_path()).c_str(), image, status.Put())) {
    error = "cannot write " + path + ": " + DescribeStatus(status.Get());
    return false;
  }
  if (!temp.Commit()) {
    error = "cannot write " + path + ": " + std::strerror(temp.error());
    return false;
  }
  return true;
}

bool WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
  win::FileReplacement temp;
  // The chain stops at the first step that fails, so Commit runs only after a complete Write, and
  // temp.error() belongs to the failed step.
  if (!temp.Begin(path) || !temp.Write(bytes) || !temp.Commit()) {
    error = "cannot write " + path + ": " + std::strerror(temp.error());
    return false;
  }
  return true;
}

}  // namespace picodex::cli

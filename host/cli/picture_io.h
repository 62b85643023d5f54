// Reading and writing pictures the way a host does it: a reader chosen by the
// input's extension, a writer by the output's, and an output file that appears
// only once it is completely written.
#ifndef PICODEX_HOST_CLI_PICTURE_IO_H_
#define PICODEX_HOST_CLI_PICTURE_IO_H_

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/cli/file_checks.h"
#include "host/host_image.h"
#include "host/plugin_loader.h"
#include "host/plugin_manager.h"
#include "picodex/com_ptr.h"
#include "picodex/interfaces.h"

namespace picodex::cli {

// The plug-in's readers, writers and filters, each initialised once with the host's
// plug-in manager.
class Catalog {
 public:
  Catalog(host::PluginLibrary& plugin, IPluginManager* manager);

  // The reader announcing `extension`; any reader when none does (every reader
  // decodes every format the plug-in knows). Null only if the plug-in has none.
  ComPtr<ISourceFactory> ReaderFor(const std::string& extension) const;
  // The writer announcing `extension`, or the writer a reader of that extension
  // pairs with ("jpeg" finds the JPEG writer, which announces "jpg"). Null if none.
  ComPtr<IImageSaverFactory> WriterFor(const std::string& extension) const;
  ComPtr<IFilterFactory> FilterWithId(const Guid& clsid) const;
  // The writers' extensions, for messages ("bmp, gif, ...").
  std::string WriterExtensions() const;

 private:
  struct Entry {
    ComPtr<IComponent> component;
    int32_t type = 0;
    Guid id;
    std::vector<std::string> extensions;
  };
  const Entry* FindByExtension(int32_t type, const std::string& extension) const;

  std::vector<Entry> entries_;
};

// "Photo.TIF" -> "tif"; empty when there is none.
std::string LowerExtension(const std::string& path);

// The folder an output file goes into ("." for a bare name).
std::string FolderOf(const std::string& path);
// Checks the folder of `output` and that `output` is not itself a folder; on a
// problem puts "cannot write ...: <why>" into `error`.
bool CheckOutput(const std::string& output, std::string& error);

// Decodes `path` into a new host image. On failure returns null and puts
// "cannot read PATH: <why>" into `error`. A damaged file still gives the picture
// the plug-in could read; `damage` then says what was wrong (empty: a sound file).
ComPtr<host::HostImage> ReadPicture(ISourceFactory* reader, const std::string& path,
                                    std::string& error, std::string& damage);
// For callers that only look at the file's metadata: damage is not reported.
ComPtr<host::HostImage> ReadPicture(ISourceFactory* reader, const std::string& path,
                                    std::string& error);

// Whether the picture read from `input`, damaged as `damage` says, may be written to
// `output`. Says on stderr what was found and what is done about it. Without
// --allow-damaged it may not; with it, it may unless `output` is `input` itself:
// a file is never replaced by a damaged reading of itself.
bool MayWriteDamaged(bool allow_damaged, const std::string& input, const std::string& damage,
                     const std::string& output);

// Saves `image` to `path` through a temporary sibling file that is renamed over
// `path` only when the saver succeeded; on failure nothing is left behind and an
// existing `path` is untouched. `error` gets "cannot write PATH: <why>".
bool WritePicture(IImageSaverFactory* writer, IImage* image, const std::string& path,
                  std::string& error);

// Writes `bytes` to `path` as WritePicture saves: through a temporary sibling that
// replaces `path` only when complete and on disk. `error` gets "cannot write PATH: <why>".
bool WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes, std::string& error);

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_PICTURE_IO_H_

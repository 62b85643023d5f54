// Reading and writing pictures the way a host does it: a reader chosen by the
// input's extension, a writer by the output's, and an output file that appears
// only once it is completely written.
#ifndef PICODEX_HOST_CLI_PICTURE_IO_H_
#define PICODEX_HOST_CLI_PICTURE_IO_H_

#include <span>
#include <string>
#include <vector>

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

// Decodes `path` into a new host image. On failure returns null and puts
// "cannot read PATH: <status in words>" into `error`.
ComPtr<host::HostImage> ReadPicture(ISourceFactory* reader, const std::string& path,
                                    std::string& error);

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

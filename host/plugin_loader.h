// Loads picodex.so the way a host does: dlopen, then the one exported entry point.
#ifndef PICODEX_HOST_PLUGIN_LOADER_H_
#define PICODEX_HOST_PLUGIN_LOADER_H_

#include <memory>
#include <string>

#include "picodex/com_ptr.h"
#include "picodex/interfaces.h"

namespace picodex::host {

class PluginLibrary {
 public:
  // Opens the library and fetches its enumerator. On failure returns null and puts
  // a sentence for the user into `error`.
  static std::unique_ptr<PluginLibrary> Open(const std::string& path, std::string& error);
  ~PluginLibrary();

  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  IComponent* Primary() const { return primary_; }
  // The enumerating face (queried from the primary component).
  IComponentEnum* Enumerator() const { return enumerator_.Get(); }
  const std::string& Path() const { return path_; }

 private:
  PluginLibrary() = default;
  // Fetches the primary component and its enumerator through the entry point (null
  // when the library has none); false with a sentence for the user in `error`.
  bool Connect(GetPrimaryComponentFn entry, std::string& error);

  void* handle_ = nullptr;
  std::string path_;
  IComponent* primary_ = nullptr;
  ComPtr<IComponentEnum> enumerator_;
};

// Where the host looks for the plug-in: $PICODEX_PLUGIN, else picodex.so beside the
// program, else the program's ../lib/picodex/picodex.so.
std::string DefaultPluginPath();

}  // namespace picodex::host

#endif  // PICODEX_HOST_PLUGIN_LOADER_H_

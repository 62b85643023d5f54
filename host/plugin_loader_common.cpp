// What loading the plug-in does after the platform's loader found its entry point,
// the same on every platform.
#include "host/plugin_loader.h"

namespace picodex::host {

bool PluginLibrary::Connect(GetPrimaryComponentFn entry, std::string& error) {
  if (!entry) {
    error = path_ + " is not a picodex plug-in: it does not export " + kEntryPointName;
    return false;
  }
  if (!entry(&primary_) || !primary_) {
    error = path_ + ": the entry point gave no component";
    return false;
  }
  if (primary_->QueryInterface(IID_IComponentEnum, enumerator_.PutVoid()) != S_OK) {
    error = path_ + ": the primary component is not an enumerator";
    return false;
  }
  return true;
}

// The library stays loaded until the process ends, as photo applications keep their
// plug-ins: objects the plug-in made (display entries inside metadata containers,
// images) may outlive this holder, and their code must still be there when the host
// releases them. The plug-in's static objects are destroyed at exit.
PluginLibrary::~PluginLibrary() { enumerator_.Reset(); }

}  // namespace picodex::host

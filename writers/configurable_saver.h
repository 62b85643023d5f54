// A saver with options and a settings dialog: a second face, IConfigurable, that
// shares the saver's reference count, and option fields reloaded from the settings
// store when the saver is made, at every Save and before every dialog.
#ifndef PICODEX_WRITERS_CONFIGURABLE_SAVER_H_
#define PICODEX_WRITERS_CONFIGURABLE_SAVER_H_

#include "writers/saver.h"
#include "writers/settings/writer_settings.h"

namespace picodex {

template <typename Options>
class CConfigurableSaver : public CSaverBase, public IConfigurable {
 public:
  // Both faces answer for the one object.
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    return CSaverBase::QueryInterface(iid, object);
  }
  uint32_t AddRef() override { return CSaverBase::AddRef(); }
  uint32_t Release() override { return CSaverBase::Release(); }

  // The settings dialogs are not part of this build: the options stay as they are
  // and the call reports a cancelled dialog.
  bool Configure(uint32_t) override {
    LoadOptions();
    return false;
  }

  const Options& CurrentOptions() const { return options_; }

 protected:
  // Defaults first (the member initialisers), then whatever the store holds.
  CConfigurableSaver(const SaverInfo& info, IPluginManager* plugin_manager)
      : CSaverBase(info, plugin_manager) {
    writers::LoadSettings(options_);
  }

  void LoadOptions() override { writers::LoadSettings(options_); }
  IConfigurable* ConfigurableFace() override { return this; }

  Options options_;
};

}  // namespace picodex

#endif  // PICODEX_WRITERS_CONFIGURABLE_SAVER_H_

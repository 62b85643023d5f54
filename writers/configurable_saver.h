// A saver with options and a settings dialog: a second face, IConfigurable, that
// shares the saver's reference count, and option fields reloaded from the settings
// store when the saver is made, at every Save and before every dialog.
#ifndef PICODEX_WRITERS_CONFIGURABLE_SAVER_H_
#define PICODEX_WRITERS_CONFIGURABLE_SAVER_H_

#include "platform/win/app.h"
#include "writers/dialogs/config_dialogs.h"
#include "writers/saver.h"
#include "writers/settings/writer_settings.h"

namespace picodex {

template <typename Options>
class CConfigurableSaver : public CSaverBase, public IConfigurable {
 public:
  // Both faces answer for the one object.
  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override {
    return CSaverBase::QueryInterface(iid, object);
  }
  uint32_t PICODEX_STDCALL AddRef() override { return CSaverBase::AddRef(); }
  uint32_t PICODEX_STDCALL Release() override { return CSaverBase::Release(); }

  // Shows the writer's dialog with the stored options; OK makes the choice current
  // and stores it, anything else changes nothing.
  bool PICODEX_STDCALL Configure(uint32_t) override {
    win::ModuleStateScope module_state;
    LoadOptions();
    Options chosen = options_;
    if (!writers::RunConfigDialog(chosen)) return false;
    options_ = chosen;
    writers::StoreSettings(options_);
    return true;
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

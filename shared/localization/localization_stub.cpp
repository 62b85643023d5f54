// Placeholder until the dictionary-backed localization lands: English only.
#include "shared/localization/localization.h"

#include "platform/win/module.h"

namespace picodex::loc {

std::u16string LoadLocalizedString(uint32_t id) {
  return win::LoadStringRaw(win::ThisModule(), id);
}

void SyncHostLanguage(IPluginManager*) {}

}  // namespace picodex::loc

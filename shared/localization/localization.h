// What the components need from the user-interface language machinery.
#ifndef PICODEX_SHARED_LOCALIZATION_LOCALIZATION_H_
#define PICODEX_SHARED_LOCALIZATION_LOCALIZATION_H_

#include <cstdint>
#include <string>

#include "picodex/interfaces.h"

namespace picodex::loc {

// The plug-in's string-table entry `id`, translated into the current user-interface
// language (the English text while no language is current).
std::u16string LoadLocalizedString(uint32_t id);

// Follows the host's language: asks `plugin_manager` for IHostLanguage and, when the
// host's language differs from the current one, makes it current. False when the
// host cannot say its language or the change failed; callers may ignore it.
bool SyncHostLanguage(IPluginManager* plugin_manager);

}  // namespace picodex::loc

#endif  // PICODEX_SHARED_LOCALIZATION_LOCALIZATION_H_

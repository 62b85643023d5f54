/*
 * Keeps a component's display name and plug-in manager, and turns an icon group identifier into a
 * library path and icon index. The index is a position in a list read from the module's resources
 * on first use and shared by later lookups.
 */
#include "core/component.h"

#include <algorithm>

#include "platform/win/module.h"
#include "shared/localization/localization.h"

namespace picodex {
namespace {

// The library path is read into a buffer of this many characters at most.
constexpr size_t kMaxModulePathChars = 999;

// Filled lazily on the host's thread; no lock, as nothing else touches it.
std::vector<uint32_t>& IconGroupStorage() {
  static std::vector<uint32_t> groups;
  return groups;
}

}  // namespace

const char16_t* FactoryState::Name() {
  // Once non-empty the name is not replaced, so the returned pointer stays valid as long as this
  // object.
  if (name_.empty()) name_ = loc::LoadLocalizedString(name_string_id_);
  return name_.c_str();
}

bool FactoryState::Initialize(IPluginManager* plugin_manager) {
  if (!plugin_manager && null_manager_ == NullManager::kRefuse) return false;
  if (plugin_manager != plugin_manager_.Get()) plugin_manager_ = ComPtr<IPluginManager>(plugin_manager);
  loc::SyncHostLanguage(plugin_manager_.Get());
  return true;
}

bool FactoryState::Terminate() {
  plugin_manager_.Reset();
  return true;
}

const std::vector<uint32_t>& IconGroupIndex() {
  std::vector<uint32_t>& groups = IconGroupStorage();
  // Emptiness marks the list as not yet filled.
  if (groups.empty()) {
    for (const win::ResName& n : win::EnumResourceNames(win::ThisModule(), win::RT_GROUP_ICON)) {
      if (n.IsInt()) {
        groups.push_back(n.id);
        continue;
      }
      // A named group counts as the number after its first character ("#20065").
      uint32_t v = 0;
      // Parsing stops at the first non-digit, so "#20065" gives 20065 and "#12a" gives 12. A name
      // without digits there is still added, as 0, to keep later positions right.
      for (char c : n.name.substr(1)) {
        if (c < '0' || c > '9') break;
        v = v * 10 + static_cast<uint32_t>(c - '0');
      }
      groups.push_back(v);
    }
  }
  return groups;
}

bool GetComponentIconLocation(uint32_t icon_group_id, char16_t* path, uint32_t path_chars,
                              int32_t* icon_index) {
  if (!path || path_chars == 0 || !icon_index) return false;
  const std::u16string module_path = win::GetModuleFileName(win::ThisModule());
  // The terminator needs room too: a path of 10 characters requires path_chars of at least 11.
  if (module_path.empty() || module_path.size() > kMaxModulePathChars ||
      module_path.size() >= path_chars) {
    return false;
  }
  // The path is written before the group is looked up, so an unknown group returns false with path
  // already filled.
  std::copy(module_path.begin(), module_path.end(), path);
  path[module_path.size()] = u'\0';

  const std::vector<uint32_t>& groups = IconGroupIndex();
  const auto it = std::find(groups.begin(), groups.end(), icon_group_id);
  if (it == groups.end()) return false;
  *icon_index = static_cast<int32_t>(it - groups.begin());
  return true;
}

}  // namespace picodex

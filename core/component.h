// What every component of the table shares: the constant reference count of a
// process-lifetime singleton, the stored plug-in manager, the lazily loaded and
// cached display name, and the icon lookup.
#ifndef PICODEX_CORE_COMPONENT_H_
#define PICODEX_CORE_COMPONENT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "picodex/com_ptr.h"
#include "picodex/interfaces.h"

namespace picodex {

inline constexpr int32_t kComponentPriority = 500;

// Whether Initialize accepts a null plug-in manager (filters do, readers and
// writers refuse it).
enum class NullManager { kRefuse, kAccept };

class FactoryState {
 public:
  FactoryState(uint32_t name_string_id, NullManager null_manager)
      : name_string_id_(name_string_id), null_manager_(null_manager) {}

  // The display name, loaded through the localized string loader on first use and
  // cached; an empty load is retried on the next call.
  const char16_t* Name();
  bool Initialize(IPluginManager* plugin_manager);
  bool Terminate();
  IPluginManager* PluginManager() const { return plugin_manager_.Get(); }

 private:
  uint32_t name_string_id_;
  NullManager null_manager_;
  ComPtr<IPluginManager> plugin_manager_;
  std::u16string name_;
};

// Icon lookup of a component with icon group `icon_group_id`. Writes the plug-in
// library's full path into `path` and the zero-based position of the group among
// the library's icon groups into `icon_index`.
bool GetComponentIconLocation(uint32_t icon_group_id, char16_t* path, uint32_t path_chars,
                              int32_t* icon_index);

// The identifiers of the library's icon groups, in enumeration order (filled once).
const std::vector<uint32_t>& IconGroupIndex();

// Sets *object to `face` and AddRefs through it, the common success path of
// QueryInterface; returns S_OK.
template <typename Face>
HRESULT AnswerInterface(Face* face, void** object) {
  *object = face;
  face->AddRef();
  return S_OK;
}

}  // namespace picodex

#endif  // PICODEX_CORE_COMPONENT_H_

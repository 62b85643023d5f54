// The reference host's metadata container: an ordered set of named entries, each
// with a type code, raw value bytes, a count, flags, an optional display entry and
// readable names for some values.
#ifndef PICODEX_HOST_METADATA_CONTAINER_H_
#define PICODEX_HOST_METADATA_CONTAINER_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "picodex/com_ptr.h"
#include "picodex/interfaces.h"

namespace picodex::host {

// One named value. SetEntry keeps value.size() equal to ElementSize(type) times count; code that
// changes one of the three must keep them in step.
struct MetaDataEntry {
  std::u16string name;
  uint32_t type = 0;
  // Counts elements, not bytes.
  int32_t count = 0;
  uint32_t flags = 0;
  std::vector<uint8_t> value;
  ComPtr<ICustomMetaDataObject> display;
  // Pairs of a value and its readable text, in the order added; SetEntry empties the list when it
  // replaces the entry.
  std::vector<std::pair<int32_t, std::u16string>> value_names;
};

// Bytes per element of a host type code: its low 16 bits.
inline uint32_t ElementSize(uint32_t type_code) { return type_code & 0xFFFF; }

// One object behind three interfaces. The single AddRef and Release override those of all three
// bases, so a reference held through one face keeps the others alive.
class MetaDataContainer final : public IMetaDataWriter, public IMetaDataSet, public IMetaDataDisplay {
 public:
  static ComPtr<MetaDataContainer> Create();

  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override;
  // fetch_add returns the count before the addition, hence the + 1 to report the new one.
  uint32_t PICODEX_STDCALL AddRef() override { return refs_.fetch_add(1) + 1; }
  uint32_t PICODEX_STDCALL Release() override;

  bool PICODEX_STDCALL SetEntry(const char16_t* name, uint32_t type, const void* value, int32_t count,
                uint32_t flags, ICustomMetaDataObject* display, uint32_t reserved) override;
  bool PICODEX_STDCALL AddValueName(const char16_t* name, int32_t value, const char16_t* text) override;
  bool PICODEX_STDCALL RemoveEntry(const char16_t* name) override;

  int32_t PICODEX_STDCALL GetEntryCount() override { return static_cast<int32_t>(entries_.size()); }
  const char16_t* PICODEX_STDCALL GetEntryName(int32_t index) override;
  uint32_t PICODEX_STDCALL GetEntryType(const char16_t* name) override;
  int32_t PICODEX_STDCALL GetValueCount(const char16_t* name) override;
  bool PICODEX_STDCALL GetEntryFlags(const char16_t* name, uint32_t* flags) override;
  int32_t PICODEX_STDCALL FindEntry(const char16_t* name) override;
  bool PICODEX_STDCALL GetValue(const char16_t* name, void* buffer, uint32_t* size) override;

  int32_t PICODEX_STDCALL HostSlot3() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot4() override { return 0; }
  bool PICODEX_STDCALL GetDisplayEntry(const char16_t* name, ICustomMetaDataObject** entry) override;

  // This is the live list, not a copy: SetEntry and RemoveEntry can invalidate references and
  // iterators taken from it.
  const std::vector<MetaDataEntry>& Entries() const { return entries_; }

  virtual ~MetaDataContainer() = default;

 private:
  // Private so that objects come from Create on the heap, as Release ends with delete this.
  MetaDataContainer() = default;
  MetaDataEntry* Find(const char16_t* name);

  // Starts at 1 for the reference that Create hands out.
  std::atomic<uint32_t> refs_{1};
  // The position here is the index that GetEntryName takes and FindEntry returns.
  std::vector<MetaDataEntry> entries_;
};

}  // namespace picodex::host

#endif  // PICODEX_HOST_METADATA_CONTAINER_H_

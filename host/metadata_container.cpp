/*
 * Keeps named metadata entries in the order they were added and offers them through three
 * interfaces of one reference-counted object. SetEntry copies the value bytes in, and the readers
 * find an entry by name through the linear search in Find, or by index. Pointers from Find and
 * GetEntryName lead into entries_, so they may dangle once an entry is added or removed.
 */
#include "host/metadata_container.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace picodex::host {
namespace {

// A value larger than this is refused: no Exif value can be, and a plug-in bug
// must not make the host allocate without bound.
constexpr uint64_t kMaxValueBytes = 64ull * 1024 * 1024;

}  // namespace

// A failed allocation gives a null pointer, not an exception. The new object already counts one
// reference, which the returned pointer takes over.
ComPtr<MetaDataContainer> MetaDataContainer::Create() {
  return ComPtr<MetaDataContainer>::Adopt(new (std::nothrow) MetaDataContainer());
}

HRESULT MetaDataContainer::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  // Each base has its own address within the object, so the cast must match the identifier asked
  // for. IUnknown is answered with the writer face every time, which lets callers compare IUnknown
  // pointers to tell whether two interfaces belong to one object.
  if (iid == IID_IUnknown || iid == IID_IMetaDataWriter) {
    *object = static_cast<IMetaDataWriter*>(this);
  } else if (iid == IID_IMetaDataSet) {
    *object = static_cast<IMetaDataSet*>(this);
  } else if (iid == IID_IMetaDataDisplay) {
    *object = static_cast<IMetaDataDisplay*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

uint32_t MetaDataContainer::Release() {
  const uint32_t left = refs_.fetch_sub(1) - 1;
  // The count is kept in a local because refs_ no longer exists after the delete.
  if (left == 0) delete this;
  return left;
}

MetaDataEntry* MetaDataContainer::Find(const char16_t* name) {
  if (!name) return nullptr;
  const std::u16string_view key(name);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const MetaDataEntry& e) { return e.name == key; });
  return it == entries_.end() ? nullptr : &*it;
}

bool MetaDataContainer::SetEntry(const char16_t* name, uint32_t type, const void* value,
                                 int32_t count, uint32_t flags, ICustomMetaDataObject* display,
                                 uint32_t) {
  if (!name || count < 0) return false;
  // Both factors are widened to 64 bits so the product cannot wrap before the limit check. A type
  // whose low 16 bits are 2 with a count of 3 takes 6 bytes from value.
  const uint64_t bytes = uint64_t(ElementSize(type)) * uint64_t(count);
  // All checks come before any change, so a refused call leaves an existing entry as it was. A
  // null value is accepted when there are no bytes to copy.
  if (bytes > kMaxValueBytes || (bytes > 0 && !value)) return false;
  MetaDataEntry* entry = Find(name);
  if (!entry) {
    entries_.push_back(MetaDataEntry{name});
    entry = &entries_.back();
  } else {
    // A replaced entry keeps its index but loses its value names, so AddValueName has to be called
    // after SetEntry.
    entry->value_names.clear();
  }
  entry->type = type;
  entry->count = count;
  entry->flags = flags;
  const auto* p = static_cast<const uint8_t*>(value);
  entry->value.assign(p, p + bytes);
  entry->display = ComPtr<ICustomMetaDataObject>(display);
  return true;
}

bool MetaDataContainer::AddValueName(const char16_t* name, int32_t value, const char16_t* text) {
  MetaDataEntry* entry = Find(name);
  if (!entry || !text) return false;
  // Names are appended without a duplicate check, so one value can have several.
  entry->value_names.emplace_back(value, text);
  return true;
}

bool MetaDataContainer::RemoveEntry(const char16_t* name) {
  MetaDataEntry* entry = Find(name);
  if (!entry) return false;
  // Later entries move down by one, so indexes obtained earlier no longer fit.
  entries_.erase(entries_.begin() + (entry - entries_.data()));
  return true;
}

const char16_t* MetaDataContainer::GetEntryName(int32_t index) {
  if (index < 0 || size_t(index) >= entries_.size()) return nullptr;
  return entries_[size_t(index)].name.c_str();
}

uint32_t MetaDataContainer::GetEntryType(const char16_t* name) {
  const MetaDataEntry* e = Find(name);
  // An absent entry and one with type 0 look the same here; FindEntry tells them apart.
  return e ? e->type : 0;
}

int32_t MetaDataContainer::GetValueCount(const char16_t* name) {
  const MetaDataEntry* e = Find(name);
  return e ? e->count : 0;
}

bool MetaDataContainer::GetEntryFlags(const char16_t* name, uint32_t* flags) {
  const MetaDataEntry* e = Find(name);
  if (!e || !flags) return false;
  *flags = e->flags;
  return true;
}

int32_t MetaDataContainer::FindEntry(const char16_t* name) {
  const MetaDataEntry* e = Find(name);
  return e ? static_cast<int32_t>(e - entries_.data()) : -1;
}

bool MetaDataContainer::GetValue(const char16_t* name, void* buffer, uint32_t* size) {
  const MetaDataEntry* e = Find(name);
  if (!e || !size) return false;
  // On entry *size is the buffer's capacity, on return the bytes copied. A short buffer still
  // succeeds: an 8-byte value read with *size 4 gives the first 4 bytes and *size 4. The full
  // length is ElementSize of the type times the value count.
  const size_t n = std::min<size_t>(*size, e->value.size());
  if (n > 0) {
    if (!buffer) return false;
    std::memcpy(buffer, e->value.data(), n);
  }
  *size = static_cast<uint32_t>(n);
  return true;
}

bool MetaDataContainer::GetDisplayEntry(const char16_t* name, ICustomMetaDataObject** entry) {
  if (!entry) return false;
  *entry = nullptr;
  const MetaDataEntry* e = Find(name);
  if (!e || !e->display) return false;
  *entry = ComPtr<ICustomMetaDataObject>(e->display).Detach();
  return true;
}

}  // namespace picodex::host

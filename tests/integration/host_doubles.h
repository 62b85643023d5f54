// Host objects that misbehave on purpose, shared by the tests of readers and filters.
#ifndef PICODEX_TESTS_INTEGRATION_HOST_DOUBLES_H_
#define PICODEX_TESTS_INTEGRATION_HOST_DOUBLES_H_

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "picodex/guids.h"
#include "picodex/interfaces.h"

namespace picodex::testing {

// Counts like a heap object but never frees itself: the doubles live on the stack.
template <typename Face>
class StackObject : public Face {
 public:
  uint32_t PICODEX_STDCALL AddRef() override { return ++refs_; }
  uint32_t PICODEX_STDCALL Release() override { return --refs_; }
  uint32_t refs() const { return refs_; }

 protected:
  // QueryInterface's answer for a double that offers IUnknown and `extra_face`
  // (null: nothing more).
  HRESULT Offer(const Guid& iid, void** object, const Guid* extra_face = nullptr) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!(iid == IID_IUnknown) && !(extra_face && iid == *extra_face)) return E_NOINTERFACE;
    *object = static_cast<Face*>(this);
    AddRef();
    return S_OK;
  }

 private:
  std::atomic<uint32_t> refs_{1};
};

// An image that refuses every call: no size, no resolution, no pixels, no metadata.
// Beside IUnknown it answers only for the writing face, and only when it has one.
template <typename Face>
class RefusingImage : public StackObject<Face> {
 public:
  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override {
    return this->Offer(iid, object, std::is_base_of_v<IImageWriter, Face> ? &IID_IImageWriter : nullptr);
  }
  int32_t PICODEX_STDCALL HostSlot3() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot4() override { return 0; }
  int32_t PICODEX_STDCALL GetStride(int32_t) override { return 0; }
  bool PICODEX_STDCALL GetResolution(int32_t*, int32_t*) override { return false; }
  bool PICODEX_STDCALL SetResolution(int32_t, int32_t) override { return false; }
  bool PICODEX_STDCALL GetSize(int32_t* w, int32_t* h) override {
    *w = *h = 0;
    return false;
  }
  int32_t PICODEX_STDCALL HostSlot9() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot10() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot11() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot12() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot13() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot14() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot15() override { return 0; }
  uint8_t* PICODEX_STDCALL GetBits() override { return nullptr; }
  HBITMAP PICODEX_STDCALL GetBitmapHandle() override { return nullptr; }
  bool PICODEX_STDCALL GetMetaData(IMetaDataSet**) override { return false; }
};

// An image that offers no writing face at all.
class ReadOnlyImage final : public RefusingImage<IImage> {};

// An image whose buffer can never be allocated.
class NoMemoryImage final : public RefusingImage<IImageWriter> {
 public:
  bool PICODEX_STDCALL AttachMetaData(IMetaDataSet*) override { return false; }
  bool PICODEX_STDCALL CreateImage(int32_t, int32_t, int32_t, IStatus**) override { return false; }
};

}  // namespace picodex::testing

#endif  // PICODEX_TESTS_INTEGRATION_HOST_DOUBLES_H_

// Host objects that misbehave on purpose, shared by the tests of readers and filters.
#ifndef PICODEX_TESTS_INTEGRATION_HOST_DOUBLES_H_
#define PICODEX_TESTS_INTEGRATION_HOST_DOUBLES_H_

#include <atomic>
#include <cstdint>

#include "picodex/guids.h"
#include "picodex/interfaces.h"

namespace picodex::testing {

// Counts like a heap object but never frees itself: the doubles live on the stack.
template <typename Face>
class StackObject : public Face {
 public:
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }
  uint32_t refs() const { return refs_; }

 private:
  std::atomic<uint32_t> refs_{1};
};

// An image whose buffer can never be allocated.
class NoMemoryImage final : public StackObject<IImageWriter> {
 public:
  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!(iid == IID_IUnknown) && !(iid == IID_IImageWriter)) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  int32_t HostSlot3() override { return 0; }
  int32_t HostSlot4() override { return 0; }
  int32_t GetStride(int32_t) override { return 0; }
  bool GetResolution(int32_t*, int32_t*) override { return false; }
  bool SetResolution(int32_t, int32_t) override { return false; }
  bool GetSize(int32_t* w, int32_t* h) override {
    *w = *h = 0;
    return false;
  }
  int32_t HostSlot9() override { return 0; }
  int32_t HostSlot10() override { return 0; }
  int32_t HostSlot11() override { return 0; }
  int32_t HostSlot12() override { return 0; }
  int32_t HostSlot13() override { return 0; }
  int32_t HostSlot14() override { return 0; }
  int32_t HostSlot15() override { return 0; }
  uint8_t* GetBits() override { return nullptr; }
  HBITMAP GetBitmapHandle() override { return nullptr; }
  bool GetMetaData(IMetaDataSet**) override { return false; }
  bool AttachMetaData(IMetaDataSet*) override { return false; }
  bool CreateImage(int32_t, int32_t, int32_t, IStatus**) override { return false; }
};

}  // namespace picodex::testing

#endif  // PICODEX_TESTS_INTEGRATION_HOST_DOUBLES_H_

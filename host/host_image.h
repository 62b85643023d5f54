// The reference host's image: a 32-bit pixel buffer (blue, green, red, fourth byte)
// whose row 0 is the bottom row, a resolution, a metadata set and a bitmap handle
// for drawing it.
#ifndef PICODEX_HOST_HOST_IMAGE_H_
#define PICODEX_HOST_HOST_IMAGE_H_

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "picodex/com_ptr.h"
#include "picodex/interfaces.h"
#include "platform/zeroed_buffer.h"

namespace picodex::host {

class HostImage final : public IImageWriter {
 public:
  static ComPtr<HostImage> Create();

  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override;
  uint32_t PICODEX_STDCALL AddRef() override { return refs_.fetch_add(1) + 1; }
  uint32_t PICODEX_STDCALL Release() override;

  int32_t PICODEX_STDCALL HostSlot3() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot4() override { return 0; }
  int32_t PICODEX_STDCALL GetStride(int32_t) override { return stride_; }
  bool PICODEX_STDCALL GetResolution(int32_t* x_dpi, int32_t* y_dpi) override;
  bool PICODEX_STDCALL SetResolution(int32_t x_dpi, int32_t y_dpi) override;
  bool PICODEX_STDCALL GetSize(int32_t* width, int32_t* height) override;
  int32_t PICODEX_STDCALL HostSlot9() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot10() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot11() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot12() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot13() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot14() override { return 0; }
  int32_t PICODEX_STDCALL HostSlot15() override { return 0; }
  uint8_t* PICODEX_STDCALL GetBits() override { return pixels_.empty() ? nullptr : pixels_.data(); }
  HBITMAP PICODEX_STDCALL GetBitmapHandle() override;
  bool PICODEX_STDCALL GetMetaData(IMetaDataSet** metadata) override;
  bool PICODEX_STDCALL AttachMetaData(IMetaDataSet* metadata) override;
  bool PICODEX_STDCALL CreateImage(int32_t width, int32_t height, int32_t bpp, IStatus** status) override;

  // Host-side helpers (not part of the contract).
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Pixel (x, y) with y counted from the top of the picture.
  uint32_t PixelAt(int32_t x, int32_t y_from_top) const;
  void SetPixelAt(int32_t x, int32_t y_from_top, uint32_t bgrx);
  bool HasResolution() const { return resolution_.has_value(); }
  // Limit used by CreateImage, so a hostile size cannot exhaust memory.
  static constexpr uint64_t kMaxPixels = 512ull * 1024 * 1024;

  virtual ~HostImage();

 private:
  HostImage() = default;

  std::atomic<uint32_t> refs_{1};
  int32_t width_ = 0, height_ = 0, stride_ = 0;
  ZeroedBuffer pixels_;
  std::optional<std::pair<int32_t, int32_t>> resolution_;
  ComPtr<IMetaDataSet> metadata_;
  HBITMAP bitmap_ = nullptr;
};

}  // namespace picodex::host

#endif  // PICODEX_HOST_HOST_IMAGE_H_

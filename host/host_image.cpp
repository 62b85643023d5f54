#include "host/host_image.h"

#include <cstring>
#include <new>

#include "platform/win/gdi.h"

namespace picodex::host {

ComPtr<HostImage> HostImage::Create() {
  return ComPtr<HostImage>::Adopt(new (std::nothrow) HostImage());
}

HostImage::~HostImage() {
  if (bitmap_) win::DeleteObject(bitmap_);
}

HRESULT HostImage::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  // The image has no identifier of its own; IUnknown and the writer face answer.
  if (iid == IID_IUnknown || iid == IID_IImageWriter) {
    *object = static_cast<IImageWriter*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

uint32_t HostImage::Release() {
  const uint32_t left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

bool HostImage::GetResolution(int32_t* x_dpi, int32_t* y_dpi) {
  // A picture without a resolution leaves the caller's presets alone.
  if (!resolution_) return false;
  if (x_dpi) *x_dpi = resolution_->first;
  if (y_dpi) *y_dpi = resolution_->second;
  return true;
}

bool HostImage::SetResolution(int32_t x_dpi, int32_t y_dpi) {
  resolution_ = {x_dpi, y_dpi};
  return true;
}

bool HostImage::GetSize(int32_t* width, int32_t* height) {
  if (width) *width = width_;
  if (height) *height = height_;
  return true;
}

HBITMAP HostImage::GetBitmapHandle() {
  if (!bitmap_ && !pixels_.empty()) {
    bitmap_ = win::CreateBitmapOverBuffer(pixels_.data(), width_, height_, stride_,
                                          win::RowOrder::kBottomUp);
  }
  return bitmap_;
}

bool HostImage::GetMetaData(IMetaDataSet** metadata) {
  if (!metadata) return false;
  *metadata = nullptr;
  if (!metadata_) return false;
  *metadata = ComPtr<IMetaDataSet>(metadata_).Detach();
  return true;
}

bool HostImage::AttachMetaData(IMetaDataSet* metadata) {
  metadata_ = ComPtr<IMetaDataSet>(metadata);
  return true;
}

bool HostImage::CreateImage(int32_t width, int32_t height, int32_t bpp, IStatus**) {
  if (width <= 0 || height <= 0 || bpp != 32) return false;
  if (uint64_t(width) * uint64_t(height) > kMaxPixels) return false;
  ZeroedBuffer pixels;
  try {
    // Zeroed on purpose: the buffer is the host's, and a plug-in that fills only part
    // of it must not show the host stale memory. Plain pages, not huge pages on
    // request: when no huge page is free the kernel compacts memory on the spot, which
    // on a busy machine cost 0.15 s of a 0.2 s JPEG conversion in 3 runs of 7, where
    // plain pages cost a steady 0.03-0.05 s for 24 MP.
    pixels = ZeroedBuffer(size_t(width) * size_t(height) * 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (bitmap_) {
    win::DeleteObject(bitmap_);
    bitmap_ = nullptr;
  }
  pixels_ = std::move(pixels);
  width_ = width;
  height_ = height;
  stride_ = width * 4;
  return true;
}

uint32_t HostImage::PixelAt(int32_t x, int32_t y_from_top) const {
  uint32_t v = 0;
  std::memcpy(&v, pixels_.data() + size_t(height_ - 1 - y_from_top) * size_t(stride_) + size_t(x) * 4,
              4);
  return v;
}

void HostImage::SetPixelAt(int32_t x, int32_t y_from_top, uint32_t bgrx) {
  std::memcpy(pixels_.data() + size_t(height_ - 1 - y_from_top) * size_t(stride_) + size_t(x) * 4,
              &bgrx, 4);
}

}  // namespace picodex::host

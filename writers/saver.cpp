#include "writers/saver.h"

#include <cerrno>
#include <new>
#include <string>

#include "core/bridge.h"
#include "core/status.h"
#include "picodex/guids.h"
#include "platform/kit/kit.h"
#include "platform/last_error.h"

namespace picodex {
namespace {

// Hosts that store no resolution get the customary screen resolution.
constexpr int32_t kDefaultDpi = 72;

}  // namespace

HRESULT CSaverBase::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IObject) {
    *object = static_cast<IImageSaver*>(this);
    AddRef();
    return S_OK;
  }
  if (iid == IID_IConfigurable) {
    IConfigurable* face = ConfigurableFace();
    if (!face) return E_NOINTERFACE;
    *object = face;
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

uint32_t CSaverBase::Release() {
  const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

void CSaverBase::ApplyResolution(kit::Image& picture, IImage* image) {
  int32_t x_dpi = kDefaultDpi, y_dpi = kDefaultDpi;
  image->GetResolution(&x_dpi, &y_dpi);
  picture.SetXDpi(x_dpi);
  picture.SetYDpi(y_dpi);
}

bool CSaverBase::Save(const char16_t* file_name, IImage* image, IStatus** status) {
  if (!file_name || !image) {
    return Fail(status, kPluginErrorNullArgument, info_.unit, info_.null_argument_line);
  }
  // Allocations in the steps below may throw; none of that may reach the host.
  try {
    return SaveImage(file_name, image, status);
  } catch (const std::bad_alloc&) {
    return Fail(status, kPluginErrorEncode, info_.unit, info_.write_failed_line, ENOMEM);
  }
}

bool CSaverBase::SaveImage(const char16_t* file_name, IImage* image, IStatus** status) {
  LoadOptions();
  // A host without a pixel buffer leaves the kit image empty; the kit then refuses
  // to encode it and the write failure below reports it.
  kit::Image picture;
  SetLastSystemError(0);
  kit::BgrxRows rows;
  const kit::FourthByte fourth_byte = KeepsAlpha() ? kit::FourthByte::kAlpha : kit::FourthByte::kIgnored;
  const kit::Reduction reduction = HostRowsReduction();
  const bool from_rows = WritesFromHostRows() && kit::SavesFromRows(info_.format, fourth_byte, reduction) &&
                         HostRows(image, rows);
  if (!from_rows) ImageFromHost(image, picture, KeepsAlpha() ? HostAlpha::kKeep : HostAlpha::kSkip);
  Prepare(picture, image);
  // ENOMEM when the copy or a depth reduction ran short: the kit then refuses the
  // picture for that reason, and the status must say so rather than blame the data.
  const int32_t preparation_error = LastSystemError();
  // The kit leaves why the write failed (ENOSPC, EACCES, ENOMEM...) as the
  // thread's last error; the status carries it to the host.
  const std::u16string path(file_name);
  const bool written = from_rows ? kit::SaveFromRows(rows, picture, path, info_.format, fourth_byte, reduction)
                                 : kit::Save(picture, path, info_.format);
  if (!written) {
    const int32_t cause = LastSystemError() != 0 ? LastSystemError() : preparation_error;
    return Fail(status, kPluginErrorEncode, info_.unit, info_.write_failed_line, cause);
  }
  return AfterWrite(file_name, image, status);
}

}  // namespace picodex

#include "filters/filter.h"

#include "core/bridge.h"
#include "core/status.h"
#include "picodex/guids.h"
#include "shared/localization/localization.h"

namespace picodex {
namespace {

// The host sees the run as five steps; the filter reports the first four and then
// Finish, all from the calling thread.
constexpr int32_t kSteps = 5;

void Step(IFilterProgress* progress, int32_t step) {
  if (progress) progress->SetStep(step, kSteps);
}

}  // namespace

HRESULT CFilterBase::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IFilter) {
    *object = static_cast<IFilter*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

uint32_t CFilterBase::Release() {
  const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

const char16_t* CFilterBase::Caption() {
  if (caption_.empty()) caption_ = loc::LoadLocalizedString(info_.caption_string_id);
  return caption_.c_str();
}

kit::Image CFilterBase::FilteredPicture(IImage* source) {
  kit::Image picture;
  // No filter reads the alpha plane and the copy back to the host drops it: making
  // none spares the grey conversion carrying it over and a quarter of the memory.
  ImageFromHost(source, picture, HostAlpha::kSkip);
  RunKitOperation(picture);
  return picture;
}

bool CFilterBase::MakeResultImage(IImage* model, int32_t width, int32_t height,
                                  ComPtr<IImage>& new_image, ComPtr<IImageWriter>& writer,
                                  IStatus** status) {
  // A filter made before the factory met its host has no one to ask for an image.
  if (!plugin_manager_ || !plugin_manager_->CreateImage(new_image.Put(), model) || !new_image) {
    return Fail(status, kPluginErrorHostImage, info_.unit, info_.new_image_line);
  }
  if (new_image->QueryInterface(IID_IImageWriter, writer.PutVoid()) != S_OK || !writer) {
    return Fail(status, kPluginErrorHostImage, info_.unit, info_.no_writer_line);
  }
  // The host may leave a status of its own; ours replaces it on failure, and it is
  // released here rather than overwritten (which would leak it) or handed on with a
  // run that succeeds.
  ComPtr<IStatus> host_status;
  if (!writer->CreateImage(width, height, 32, host_status.Put())) {
    return Fail(status, kPluginErrorHostImage, info_.unit, info_.pixel_buffer_line);
  }
  return true;
}

bool CFilterBase::Apply(IImage* image, IImage** result, IFilterProgress* progress,
                        IStatus** status) {
  if (!result) return Fail(status, kPluginErrorNullArgument, info_.unit, info_.null_result_line);
  if (!image) image = source_.Get();
  const char16_t* caption = Caption();
  int32_t width = 0, height = 0;
  image->GetSize(&width, &height);
  if (progress) progress->SetText(caption);
  Step(progress, 1);
  // The pixels are read, filtered and written in one pass of row bands once the new
  // image exists (Deliver); the host still sees the steps of the run in order.
  Step(progress, 2);
  Step(progress, 3);

  ComPtr<IImage> new_image;
  ComPtr<IImageWriter> writer;
  if (!MakeResultImage(image, width, height, new_image, writer, status)) return false;
  Step(progress, 4);
  Deliver(image, new_image.Get(), writer.Get(), status);
  *result = new_image.Detach();
  if (progress) progress->Finish(1);
  return true;
}

}  // namespace picodex

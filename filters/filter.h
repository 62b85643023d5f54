// The filter objects: each runs one kit operation on a host image and delivers the
// result as a new host image. CFilterBase is the common run; each filter writes its
// result rows straight from the host's rows into the new image's (Deliver), and keeps
// the whole-picture way of the kit for hosts whose rows that cannot take.
#ifndef PICODEX_FILTERS_FILTER_H_
#define PICODEX_FILTERS_FILTER_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "picodex/com_ptr.h"
#include "picodex/interfaces.h"
#include "platform/kit/image.h"

namespace picodex {

// A filter's caption and the places where its run reports failures.
struct FilterRunInfo {
  const char16_t* unit;          // e.g. u"EdgeFilter"
  uint32_t caption_string_id;    // the progress caption
  int32_t null_result_line;      // Apply without a result out-pointer (code 5)
  int32_t new_image_line;        // the plug-in manager made no image (code 6)
  int32_t no_writer_line;        // the new image has no IImageWriter face (code 6)
  int32_t pixel_buffer_line;     // the new image's buffer was not created (code 6)
};

class CFilterBase : public IFilter, public IHaveFormat {
 public:
  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override;
  uint32_t PICODEX_STDCALL AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t PICODEX_STDCALL Release() override;
  bool PICODEX_STDCALL HasDialog() override { return false; }
  bool PICODEX_STDCALL ShowDialog(HWND) override { return false; }
  bool PICODEX_STDCALL Apply(IImage* image, IImage** result, IFilterProgress* progress, IStatus** status) final;

  virtual ~CFilterBase() = default;
  // Kept for hosts that call the slot after the destructor; does nothing.
  virtual void Idle() {}

  void PICODEX_STDCALL SetFormat(const char16_t*) override {}
  int32_t PICODEX_STDCALL GetFormat(char16_t*, int32_t) override { return 0; }

 protected:
  CFilterBase(const FilterRunInfo& info, IImage* source, IPluginManager* plugin_manager)
      : info_(info), source_(source), plugin_manager_(plugin_manager) {}

  // The filter's kit operation on a whole picture, in place; its outcome does not
  // change the run's.
  virtual void RunKitOperation(kit::Image& picture) = 0;
  // Writes the filtered pixels of `source` into the new host image (whose buffer
  // exists); a failure here may leave a status, but the run still succeeds.
  virtual void Deliver(IImage* source, IImage* new_image, IImageWriter* writer,
                       IStatus** status) = 0;
  // The whole-picture way: the source's pixels as a 24-bit kit picture, with the
  // kit operation run on it; an empty picture when the host has no pixels to give.
  kit::Image FilteredPicture(IImage* source);

 private:
  // The host image for the result, its writing face and its buffer; false (with a
  // status) when any of them cannot be had.
  bool MakeResultImage(IImage* model, int32_t width, int32_t height, ComPtr<IImage>& new_image,
                       ComPtr<IImageWriter>& writer, IStatus** status);
  const char16_t* Caption();

  FilterRunInfo info_;
  ComPtr<IImage> source_;
  ComPtr<IPluginManager> plugin_manager_;
  std::atomic<uint32_t> refs_{1};
  std::u16string caption_;
};

}  // namespace picodex

#endif  // PICODEX_FILTERS_FILTER_H_

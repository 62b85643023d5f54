// Status objects: how every failing operation tells the host what failed and where.
#ifndef PICODEX_CORE_STATUS_H_
#define PICODEX_CORE_STATUS_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "picodex/interfaces.h"

namespace picodex {

class CStatus final : public IStatusEx, public IDisplayable {
 public:
  explicit CStatus(int32_t plugin_error) : plugin_error_(plugin_error) {}

  // Replaces the source file when `file` is not null; the line is stored always.
  void SetSource(const char16_t* file, int32_t line);
  // The platform's error number behind the failure (an errno value here: ENOENT,
  // ENOSPC, ENOMEM...), so the host can name the cause; 0 when the data itself was
  // at fault.
  void SetSystemError(int32_t error_number) { system_error_ = error_number; }

  HRESULT PICODEX_STDCALL QueryInterface(const Guid& iid, void** object) override;
  uint32_t PICODEX_STDCALL AddRef() override;
  uint32_t PICODEX_STDCALL Release() override;

  int32_t PICODEX_STDCALL GetPluginError() override { return plugin_error_; }
  int32_t PICODEX_STDCALL GetSystemError() override { return system_error_; }
  const char16_t* PICODEX_STDCALL GetMessage() override { return message_.empty() ? nullptr : message_.c_str(); }
  void* PICODEX_STDCALL GetData() override { return data_; }
  const char16_t* PICODEX_STDCALL GetSourceFile() override { return source_file_.c_str(); }
  int32_t PICODEX_STDCALL GetSourceLine() override { return source_line_; }

  int32_t PICODEX_STDCALL Display(uint32_t how) override;

  virtual ~CStatus();

 private:
  // An object that can show the status; this plug-in never attaches one.
  struct DisplayObject {
    virtual ~DisplayObject() = default;
    virtual int32_t Show(uint32_t how) = 0;
  };

  int32_t plugin_error_ = 0;
  int32_t system_error_ = 0;
  std::u16string message_;
  void* data_ = nullptr;
  DisplayObject* display_ = nullptr;
  std::u16string source_file_;
  int32_t source_line_ = 0;
  std::atomic<uint32_t> refs_{1};
};

// The pattern at every failing place: when `status` is not null, store a new status
// with `code`, `unit`, `line` and the platform's `system_error` (0: none) there
// (replacing, without releasing, whatever the host may have stored). Returns false
// so callers can `return Fail(...)`.
bool Fail(IStatus** status, int32_t code, const char16_t* unit, int32_t line,
          int32_t system_error = 0);

}  // namespace picodex

#endif  // PICODEX_CORE_STATUS_H_

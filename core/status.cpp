/*
 * Builds reference-counted status objects and stores them in the caller's slot when an operation
 * fails. Each starts with one reference, which Fail hands to the caller, and the Release that
 * brings the count to zero deletes the object.
 */
#include "core/status.h"

#include <new>

namespace picodex {

CStatus::~CStatus() { delete display_; }

void CStatus::SetSource(const char16_t* file, int32_t line) {
  if (file) source_file_ = file;
  source_line_ = line;
}

HRESULT CStatus::QueryInterface(const Guid& iid, void** object) {
  if (!object) return E_INVALIDARG;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IStatus || iid == IID_IStatusEx) {
    *object = static_cast<IStatusEx*>(this);
  } else if (iid == IID_IDisplayable && display_) {
    *object = static_cast<IDisplayable*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

uint32_t CStatus::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t CStatus::Release() {
  const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

int32_t CStatus::Display(uint32_t how) {
  return (display_ && how) ? display_->Show(how) : 0;
}

bool Fail(IStatus** status, int32_t code, const char16_t* unit, int32_t line,
          int32_t system_error) {
  if (!status) return false;
  auto* s = new (std::nothrow) CStatus(code);
  // An allocation failure stores null in the slot and the result is still false, so a null status
  // does not mean success.
  if (s) {
    s->SetSource(unit, line);
    s->SetSystemError(system_error);
  }
  *status = s;
  return false;
}

}  // namespace picodex

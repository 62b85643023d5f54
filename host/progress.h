// A filter progress object that draws a progress bar on a terminal (and stays
// silent when the output is not one).
#ifndef PICODEX_HOST_PROGRESS_H_
#define PICODEX_HOST_PROGRESS_H_

#include <cstdio>
#include <string>
#include <vector>

#include "picodex/interfaces.h"

namespace picodex::host {

class TerminalProgress final : public IFilterProgress {
 public:
  // `out` null: record the calls only (tests read them back).
  explicit TerminalProgress(std::FILE* out);

  // The plug-in never counts references on a progress object; the host owns it.
  HRESULT PICODEX_STDCALL QueryInterface(const Guid&, void** object) override;
  uint32_t PICODEX_STDCALL AddRef() override { return 1; }
  uint32_t PICODEX_STDCALL Release() override { return 1; }
  void PICODEX_STDCALL SetText(const char16_t* caption) override;
  void PICODEX_STDCALL SetStep(int32_t step, int32_t steps) override;
  void PICODEX_STDCALL Finish(int32_t how) override;

  // Every call as text ("text:Embossing", "step:1/5", "finish:1"), in order.
  const std::vector<std::string>& Calls() const { return calls_; }

  virtual ~TerminalProgress() = default;

 private:
  void Draw(bool done);

  std::FILE* out_;
  bool tty_;
  std::string caption_;
  int32_t step_ = 0, steps_ = 1;
  std::vector<std::string> calls_;
};

}  // namespace picodex::host

#endif  // PICODEX_HOST_PROGRESS_H_

/*
 * Logs progress calls as text and, on a terminal, redraws a single line in place. SetText, SetStep
 * and Finish update the stored state and the log, then call Draw, which reads only that state.
 */
#include "host/progress.h"

#include <unistd.h>

#include <algorithm>

#include "platform/win/unicode.h"

namespace picodex::host {
namespace {
constexpr int kBarWidth = 30;
}

// The null test must precede fileno; a null stream leaves tty_ false, so Draw returns before using
// out_.
TerminalProgress::TerminalProgress(std::FILE* out)
    : out_(out), tty_(out && isatty(fileno(out))) {}

HRESULT TerminalProgress::QueryInterface(const Guid&, void** object) {
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

void TerminalProgress::SetText(const char16_t* caption) {
  caption_ = caption ? win::Utf16ToUtf8(caption) : std::string();
  calls_.push_back("text:" + caption_);
  Draw(false);
}

void TerminalProgress::SetStep(int32_t step, int32_t steps) {
  step_ = step;
  // Draw divides by steps_, so it is kept at 1 or more; the log still shows the count as passed.
  steps_ = std::max(steps, 1);
  calls_.push_back("step:" + std::to_string(step) + "/" + std::to_string(steps));
  Draw(false);
}

void TerminalProgress::Finish(int32_t how) {
  calls_.push_back("finish:" + std::to_string(how));
  step_ = steps_;
  Draw(true);
}

void TerminalProgress::Draw(bool done) {
  if (!tty_) return;
  // Step 1 of 5 gives 1 * 30 / 5 = 6 filled cells. The clamp keeps both string lengths from going
  // negative.
  const int filled = std::clamp(step_ * kBarWidth / steps_, 0, kBarWidth);
  // "\033[K" clears what a longer caption before left on the line.
  std::fprintf(out_, "\r%s [%s%s] %3d%%\033[K", caption_.c_str(), std::string(size_t(filled), '#').c_str(),
               std::string(size_t(kBarWidth - filled), ' ').c_str(), step_ * 100 / steps_);
  if (done) std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace picodex::host

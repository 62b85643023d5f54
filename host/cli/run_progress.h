// Progress of the host's own long steps (reading, turning, writing a picture; files
// of a batch) on the terminal, through the same bar the plug-in's filters draw.
// Silent when standard error is not a terminal, or with --quiet.
#ifndef PICODEX_HOST_CLI_RUN_PROGRESS_H_
#define PICODEX_HOST_CLI_RUN_PROGRESS_H_

#include <cstdio>
#include <string>

#include "host/progress.h"
#include "platform/win/unicode.h"

namespace picodex::cli {

class RunProgress {
 public:
  RunProgress(bool quiet, int32_t steps) : bar_(quiet ? nullptr : stderr), steps_(steps) {}
  ~RunProgress() {
    if (started_) bar_.Finish(1);
  }
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  // Step `step` of the run begins, described by `text` ("Reading photo.jp2").
  void Step(int32_t step, const std::string& text) {
    started_ = true;
    bar_.SetText(win::Utf8ToUtf16(text).c_str());
    bar_.SetStep(step, steps_);
  }

 private:
  host::TerminalProgress bar_;
  int32_t steps_;
  bool started_ = false;
};

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_RUN_PROGRESS_H_

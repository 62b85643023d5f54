// `-` as a picture file: standard input for the readers, standard output for the
// writers. The plug-in reads and writes named files only, so both go through files
// no one else can see or reach.
#ifndef PICODEX_HOST_CLI_STANDARD_STREAMS_H_
#define PICODEX_HOST_CLI_STANDARD_STREAMS_H_

#include <string>
#include <vector>

#include "picodex/interfaces.h"

namespace picodex::cli {

inline constexpr char kStandardStream[] = "-";

// Standard input copied into an anonymous file (O_TMPFILE, or a 0600 file made
// exclusively under an unpredictable name and unlinked at once): it has no name
// on disk, so nothing is left behind on exit, on a signal or on a crash. The
// plug-in opens it as /proc/self/fd/N. Windows has no such files: there the copy
// lies in a private folder of ours, removed when this goes and on Ctrl+C.
class StdinSpool {
 public:
  StdinSpool() = default;
  ~StdinSpool();
  StdinSpool(const StdinSpool&) = delete;
  StdinSpool& operator=(const StdinSpool&) = delete;

  // Copies all of standard input; false with `error` set ("cannot read standard
  // input: ...") when it cannot, or when it is a terminal.
  bool Fill(std::string& error);
  const std::string& Path() const { return path_; }
  // `text` with the spool's path told as "standard input".
  std::string ForUser(std::string text) const;

 private:
  int fd_ = -1;
  std::string path_;
  std::string dir_;          // the private folder, where there is one
  std::vector<int> slots_;   // its removal on an interrupt
};

// A picture written for standard output: the writer saves into a private folder
// (mode 0700, unpredictable name), then the bytes are copied out. The folder and
// its file are removed when this goes, and on SIGINT, SIGTERM or SIGHUP.
class StdoutSink {
 public:
  StdoutSink() = default;
  ~StdoutSink();
  StdoutSink(const StdoutSink&) = delete;
  StdoutSink& operator=(const StdoutSink&) = delete;

  // Makes the folder; the writer is to save to Path(). False with `error` set when
  // standard output is a terminal or no private folder can be made.
  bool Open(const std::string& extension, std::string& error);
  const std::string& Path() const { return path_; }
  // Copies the written file to standard output.
  bool Flush(std::string& error);
  std::string ForUser(std::string text) const;

 private:
  std::string dir_, path_;
  std::vector<int> slots_;
};

// A private folder of ours and the named files in it, removed on SIGINT, SIGTERM or
// SIGHUP before the signal takes its course; the slots are for ForgetOnSignal.
std::vector<int> RemoveOnSignal(const std::string& dir, const std::vector<std::string>& files);
void ForgetOnSignal(const std::vector<int>& slots);

// The file the plug-in is to read for the argument `arg`: `arg` itself, or for "-"
// the spool of standard input (filled here). False with `error` set.
bool ResolveInput(const std::string& arg, StdinSpool& spool, std::string& path, std::string& error);

// Saves `image` with `writer` to `output`: a file, replaced only when complete
// (WritePicture), or for "-" standard output. False with `error` set.
bool SavePicture(IImageSaverFactory* writer, IImage* image, const std::string& output,
                 const std::string& extension, std::string& error);

}  // namespace picodex::cli

#endif  // PICODEX_HOST_CLI_STANDARD_STREAMS_H_

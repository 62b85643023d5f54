/*
 * Lets "-" stand for a picture's name on either side of a command. ResolveInput fills the caller's
 * spool and hands back its path, so the spool must outlive the use of that path. SavePicture takes
 * a sink of its own through Open, the writer's save and Flush, in that order.
 */
#include "host/cli/standard_streams.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "host/cli/cli.h"
#include "host/cli/picture_io.h"
#include "platform/win/file_replacement.h"
#include "platform/win/unicode.h"

namespace picodex::cli {
namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // An empty pattern is found at any position, so the loop would insert without end; path_ is
  // empty until a spool or sink has its file.
  if (from.empty()) return text;
  // Stepping over the inserted text keeps it from being searched again: a match at 5 replaced by
  // "standard input" (14 characters) resumes at 19.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::string StdinSpool::ForUser(std::string text) const {
  return ReplaceAll(std::move(text), path_, "standard input");
}

std::vector<int> RemoveOnSignal(const std::string& dir, const std::vector<std::string>& files) {
  std::vector<int> slots{win::RemoveOnInterrupt(dir)};
  for (const std::string& f : files) slots.push_back(win::RemoveOnInterrupt(dir + "/" + f));
  return slots;
}

void ForgetOnSignal(const std::vector<int>& slots) {
  for (int slot : slots) win::ForgetOnInterrupt(slot);
}

std::string StdoutSink::ForUser(std::string text) const {
  return ReplaceAll(std::move(text), path_, "standard output");
}

bool ResolveInput(const std::string& arg, StdinSpool& spool, std::string& path, std::string& error) {
  if (arg != kStandardStream) {
    path = arg;
    return true;
  }
  // A spool that already has a path is not filled again; Fill then sets no error, and the line
  // below supplies one.
  if (!spool.Path().empty() || !spool.Fill(error)) {
    if (error.empty()) error = "standard input can be read once only";
    return false;
  }
  path = spool.Path();
  return true;
}

bool SavePicture(IImageSaverFactory* writer, IImage* image, const std::string& output,
                 const std::string& extension, std::string& error) {
  if (output != kStandardStream) return WritePicture(writer, image, output, error);
  // Declared before the saver and the status, so destroyed after them: both are released before
  // the folder is removed.
  StdoutSink sink;
  if (!sink.Open(extension, error)) return false;
  // The folder is private: the writer saves straight into it.
  ComPtr<IImageSaver> saver;
  ComPtr<IStatus> status;
  if (!writer->CreateSaver(saver.Put(), status.Put()) || !saver ||
      !saver->Save(win::Utf8ToUtf16(sink.Path()).c_str(), image, status.Put())) {
    error = "cannot write standard output: " + DescribeStatus(status.Get());
    return false;
  }
  return sink.Flush(error);
}

}  // namespace picodex::cli

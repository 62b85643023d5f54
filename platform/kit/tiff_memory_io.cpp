/*
 * Serves libtiff's I/O callbacks from a TiffMemoryFile passed as the client handle: reads copy
 * from its input, writes go to its sink, and both advance the one position that seeks move.
 * OpenTiffMemory ties these callbacks and the message handlers to a new handle. That handle keeps
 * pointers to the caller's file and error text, so both must outlive it.
 */
#include "platform/kit/tiff_memory_io.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace picodex::kit::detail {
namespace {

TiffMemoryFile& File(thandle_t handle) { return *static_cast<TiffMemoryFile*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
  TiffMemoryFile& f = File(handle);
  // With a sink set, reads yield nothing. Near the end the count is cut: 10 input bytes, position
  // 8 and a request for 4 give 2.
  if (f.output || count < 0 || f.position >= f.input.size()) return 0;
  const uint64_t n = std::min<uint64_t>(uint64_t(count), f.input.size() - f.position);
  std::memcpy(buffer, f.input.data() + f.position, n);
  f.position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t count) {
  TiffMemoryFile& f = File(handle);
  if (!f.output || count < 0) return -1;
  if (!f.output->WriteAt(f.position, {static_cast<const uint8_t*>(buffer), size_t(count)})) return -1;
  f.position += uint64_t(count);
  return count;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  TiffMemoryFile& f = File(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = f.position;
  if (whence == SEEK_END) base = f.Size();
  const uint64_t target = base + offset;  // toff_t is unsigned: negative moves wrap
  // Input can be sought to its end but not past it, which also catches a move below zero, wrapped
  // to a huge value; the position then stays put. Output may move beyond its size.
  if (!f.output && target > f.input.size()) return static_cast<toff_t>(-1);
  f.position = target;
  return target;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return File(handle).Size(); }
// Returning 0 declines mapping, so libtiff goes through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  auto* error = static_cast<TiffErrorText*>(user_data);
  if (error->text.empty()) {
    // Longer messages are cut to 511 characters.
    char buffer[512];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    error->text = buffer;
  }
  return 1;  // handled: libtiff's global handler is not called
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

TiffPtr OpenTiffMemory(TiffMemoryFile& file, const char* mode, TiffErrorText& error,
                       uint64_t max_alloc) {
  // Needed only during the open: libtiff copies the settings into the handle.
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &error);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, nullptr);
  if (max_alloc) TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(max_alloc));
  return TiffPtr(TIFFClientOpenExt("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc,
                                   SizeProc, MapProc, UnmapProc, options.get()));
}

}  // namespace picodex::kit::detail

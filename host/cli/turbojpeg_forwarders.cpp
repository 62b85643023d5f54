// The calls of the lossless turn (`orient`, `rotate`) into libturbojpeg, answered
// by the system's library opened with dlopen on the first of them: every other
// command, conversions included, starts without mapping it.
#include <turbojpeg.h>

#include <string>

#include "platform/lazy/system_library.h"

namespace {

const picodex::lazy::SystemLibrary& Opened() {
  static const picodex::lazy::SystemLibrary library("libturbojpeg.so.0", "the lossless JPEG library");
  return library;
}

template <typename Fn>
Fn Resolve(const char* name) {
  return Opened().Resolve<Fn>(name);
}

}  // namespace

#define PICODEX_TURBOJPEG_FUNCTION(name) static const auto fn = Resolve<decltype(&::name)>(#name)

extern "C" {

// Without the library no handle can exist: the turn fails at its first call, and
// the error text says why.
tjhandle tjInitTransform(void) {
  PICODEX_TURBOJPEG_FUNCTION(tjInitTransform);
  return fn ? fn() : nullptr;
}

int tjTransform(tjhandle handle, const unsigned char* jpeg, unsigned long jpeg_size, int count,
                unsigned char** out, unsigned long* out_sizes, tjtransform* transforms, int flags) {
  PICODEX_TURBOJPEG_FUNCTION(tjTransform);
  return fn ? fn(handle, jpeg, jpeg_size, count, out, out_sizes, transforms, flags) : -1;
}

int tjDestroy(tjhandle handle) {
  PICODEX_TURBOJPEG_FUNCTION(tjDestroy);
  return fn ? fn(handle) : -1;
}

void tjFree(unsigned char* buffer) {
  PICODEX_TURBOJPEG_FUNCTION(tjFree);
  if (fn) fn(buffer);
}

char* tjGetErrorStr2(tjhandle handle) {
  PICODEX_TURBOJPEG_FUNCTION(tjGetErrorStr2);
  if (fn) return fn(handle);
  // The text lives as long as the process; the caller only reads it.
  static char missing[] = "the lossless JPEG library lacks a function picodex needs";
  const std::string& error = Opened().error();
  return error.empty() ? missing : const_cast<char*>(error.c_str());
}

}  // extern "C"

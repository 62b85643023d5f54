// The GIF decoder's calls into giflib, answered by the system's library opened
// with dlopen on the first of them: the GIF encoder is the kit's own, so only
// reading a GIF file needs the library, and every other run starts without it.
#include <gif_lib.h>

#include "platform/lazy/system_library.h"

namespace {

template <typename Fn>
Fn Resolve(const char* name) {
  static const picodex::lazy::SystemLibrary library("libgif.so.7", "the GIF library");
  return library.Resolve<Fn>(name);
}

}  // namespace

#define PICODEX_GIF_FUNCTION(name) static const auto fn = Resolve<decltype(&::name)>(#name)

extern "C" {

// Without the library no file opens; the decoder reports the open failure.
GifFileType* DGifOpen(void* user, InputFunc read, int* error) {
  PICODEX_GIF_FUNCTION(DGifOpen);
  if (fn) return fn(user, read, error);
  if (error) *error = D_GIF_ERR_OPEN_FAILED;
  return nullptr;
}

int DGifCloseFile(GifFileType* file, int* error) {
  PICODEX_GIF_FUNCTION(DGifCloseFile);
  return fn ? fn(file, error) : GIF_ERROR;
}

int DGifGetRecordType(GifFileType* file, GifRecordType* type) {
  PICODEX_GIF_FUNCTION(DGifGetRecordType);
  return fn ? fn(file, type) : GIF_ERROR;
}

int DGifGetImageDesc(GifFileType* file) {
  PICODEX_GIF_FUNCTION(DGifGetImageDesc);
  return fn ? fn(file) : GIF_ERROR;
}

int DGifGetLine(GifFileType* file, GifPixelType* line, int length) {
  PICODEX_GIF_FUNCTION(DGifGetLine);
  return fn ? fn(file, line, length) : GIF_ERROR;
}

int DGifGetExtension(GifFileType* file, int* code, GifByteType** extension) {
  PICODEX_GIF_FUNCTION(DGifGetExtension);
  return fn ? fn(file, code, extension) : GIF_ERROR;
}

int DGifGetExtensionNext(GifFileType* file, GifByteType** extension) {
  PICODEX_GIF_FUNCTION(DGifGetExtensionNext);
  return fn ? fn(file, extension) : GIF_ERROR;
}

int DGifExtensionToGCB(const size_t length, const GifByteType* extension, GraphicsControlBlock* block) {
  PICODEX_GIF_FUNCTION(DGifExtensionToGCB);
  return fn ? fn(length, extension, block) : GIF_ERROR;
}

const char* GifErrorString(int error) {
  PICODEX_GIF_FUNCTION(GifErrorString);
  if (fn) return fn(error);
  return error == D_GIF_ERR_OPEN_FAILED ? "the GIF library (libgif.so.7) cannot be loaded" : nullptr;
}

}  // extern "C"

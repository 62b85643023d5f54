// The JPEG codec's calls into libjpeg, answered by the system's library opened with
// dlopen on the first of them: a run that reads and writes no JPEG file (the
// lossless turn has its own library) starts without it.
//
// Should the library be missing, the error manager still works and every call
// fails through it, so the codec reports "the JPEG library ... cannot be loaded"
// as it reports any libjpeg error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// clang-format off: <jpeglib.h> needs <cstdio> first.
#include <jpeglib.h>
// clang-format on

#include "platform/lazy/system_library.h"

namespace {

const picodex::lazy::SystemLibrary& Opened() {
  static const picodex::lazy::SystemLibrary library("libjpeg.so.62", "the JPEG library");
  return library;
}

template <typename Fn>
Fn Resolve(const char* name) {
  return Opened().Resolve<Fn>(name);
}

// The error manager's functions while the library is missing.
void FormatUnavailable(j_common_ptr, char* buffer) {
  const std::string& error = Opened().error();
  std::snprintf(buffer, JMSG_LENGTH_MAX, "%s", error.empty() ? "the JPEG library lacks a function" : error.c_str());
}
void OutputUnavailable(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  FormatUnavailable(cinfo, text);
  std::fprintf(stderr, "%s\n", text);
}
[[noreturn]] void ExitUnavailable(j_common_ptr cinfo) {
  OutputUnavailable(cinfo);
  std::exit(EXIT_FAILURE);
}
void EmitNothing(j_common_ptr, int) {}
void ResetNothing(j_common_ptr) {}

// A call that cannot be made fails as libjpeg fails: through the error manager,
// whose exit does not return.
void Fail(j_common_ptr cinfo) { (*cinfo->err->error_exit)(cinfo); }

}  // namespace

#define PICODEX_JPEG_FUNCTION(name) static const auto fn = Resolve<decltype(&::name)>(#name)

extern "C" {

struct jpeg_error_mgr* jpeg_std_error(struct jpeg_error_mgr* err) {
  PICODEX_JPEG_FUNCTION(jpeg_std_error);
  if (fn) return fn(err);
  std::memset(err, 0, sizeof(*err));
  err->error_exit = ExitUnavailable;
  err->emit_message = EmitNothing;
  err->output_message = OutputUnavailable;
  err->format_message = FormatUnavailable;
  err->reset_error_mgr = ResetNothing;
  return err;
}

void jpeg_CreateDecompress(j_decompress_ptr cinfo, int version, size_t size) {
  PICODEX_JPEG_FUNCTION(jpeg_CreateDecompress);
  if (fn) return fn(cinfo, version, size);
  Fail(reinterpret_cast<j_common_ptr>(cinfo));
}

void jpeg_CreateCompress(j_compress_ptr cinfo, int version, size_t size) {
  PICODEX_JPEG_FUNCTION(jpeg_CreateCompress);
  if (fn) return fn(cinfo, version, size);
  Fail(reinterpret_cast<j_common_ptr>(cinfo));
}

// Nothing was created without the library: nothing to destroy.
void jpeg_destroy_decompress(j_decompress_ptr cinfo) {
  PICODEX_JPEG_FUNCTION(jpeg_destroy_decompress);
  if (fn) fn(cinfo);
}

void jpeg_destroy_compress(j_compress_ptr cinfo) {
  PICODEX_JPEG_FUNCTION(jpeg_destroy_compress);
  if (fn) fn(cinfo);
}

void jpeg_mem_src(j_decompress_ptr cinfo, const unsigned char* buffer, unsigned long size) {
  PICODEX_JPEG_FUNCTION(jpeg_mem_src);
  if (fn) return fn(cinfo, buffer, size);
  Fail(reinterpret_cast<j_common_ptr>(cinfo));
}

int jpeg_read_header(j_decompress_ptr cinfo, boolean require_image) {
  PICODEX_JPEG_FUNCTION(jpeg_read_header);
  if (fn) return fn(cinfo, require_image);
  Fail(reinterpret_cast<j_common_ptr>(cinfo));
  return JPEG_SUSPENDED;
}

boolean jpeg_start_decompress(j_decompress_ptr cinfo) {
  PICODEX_JPEG_FUNCTION(jpeg_start_decompress);
  if (fn) return fn(cinfo);
  Fail(reinterpret_cast<j_common_ptr>(cinfo));
  return FALSE;
}

JDIMENSION jpeg_read_scanlines(j_decompress_ptr cinfo, JSAMPARRAY lines, JDIMENSION count) {
  PICODEX_JPEG_FUNCTION(jpeg_read_scanlines);
  if (fn) return fn(cinfo, lines, count);
  Fail(reinterpret_cast<j_common_ptr>(cinfo));
  return 0;
}

boolean jpeg_finish_decompress(j_decompress_ptr cinfo) {
  PICODEX_JPEG_FUNCTION(jpeg_finish_decompress);
  if (fn) return fn(cinfo);
  Fail(reinterpret_cast<j_common_ptr>(cinfo));
  return FALSE;
}

void jpeg_set_defaults(j_compress_ptr cinfo) {
  PICODEX_JPEG_FUNCTION(jpeg_set_defaults);
  if (fn) return fn(cinfo);
  Fail(reinterpret_cast<j_common_ptr>(cinfo));
}

void jpeg_set_quality(j_compress_ptr cinfo, int quality, boolean force_baseline) {
  PICODEX_JPEG_FUNCTION(jpeg_set_quality);
  if (fn) return fn(cinfo, quality, force_baseline);
  Fail(reinterpret_cast<j_common_ptr>(cinfo));
}

void jpeg_simple_progression(j_compress_ptr cinfo) {
  PICODEX_JPEG_FUNCTION(jpeg_simple_progression);
  if (fn) return fn(cinfo);
  Fail(reinterpret_cast<j_common_ptr>(cinfo));
}

void jpeg_start_compress(j_compress_ptr cinfo, boolean write_all_tables) {
  PICODEX_JPEG_FUNCTION(jpeg_start_compress);
  if (fn) return fn(cinfo, write_all_tables);
  Fail(reinterpret_cast<j_common_ptr>(cinfo));
}

JDIMENSION jpeg_write_scanlines(j_compress_ptr cinfo, JSAMPARRAY lines, JDIMENSION count) {
  PICODEX_JPEG_FUNCTION(jpeg_write_scanlines);
  if (fn) return fn(cinfo, lines, count);
  Fail(reinterpret_cast<j_common_ptr>(cinfo));
  return 0;
}

void jpeg_finish_compress(j_compress_ptr cinfo) {
  PICODEX_JPEG_FUNCTION(jpeg_finish_compress);
  if (fn) return fn(cinfo);
  Fail(reinterpret_cast<j_common_ptr>(cinfo));
}

}  // extern "C"

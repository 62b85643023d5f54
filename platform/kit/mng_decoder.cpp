// MNG and JNG: the first frame through libmng, drawn on an RGBA canvas that becomes
// a 24-bit picture plus an alpha plane.
//
// <cstdio> comes first: libmng.h includes jpeglib.h, which needs FILE.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#define MNG_USE_SO
#include <libmng.h>

#include "platform/kit/codec_support.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/signatures.h"

namespace picodex::kit {
namespace {

constexpr std::string_view kDecoder = "DecodeMng";

// An animation whose frames have no delay never makes libmng wait, so it would
// draw frame after frame (a LOOP chunk can repeat them 2^31 times) before
// returning. Drawing stops once this many canvases' worth of rows went by.
constexpr uint64_t kMaxCanvasesDrawn = 64;

struct DecodeState {
  Bytes data;
  size_t position = 0;
  const DecodeLimits* limits = nullptr;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> canvas;  // RGBA, top-down
  uint64_t rows_drawn = 0;
  uint64_t bytes_allocated = 0, allocation_budget = 0;
  // Blocks libmng holds: on some error paths it forgets a few (seen with a damaged
  // row setup), so whatever is left after mng_cleanup is freed here.
  std::unordered_map<void*, size_t> live_blocks;
  std::string error;
  ~DecodeState() {
    for (const auto& [block, size] : live_blocks) std::free(block);
  }
};

// libmng's allocator callbacks carry no handle, so the decode in progress on this
// thread is found here. Every allocation counts against a budget derived from the
// pixel limit: libmng sizes its buffers from chunk headers we never see.
thread_local DecodeState* t_current = nullptr;

// libmng relies on zeroed memory (it does not initialise every structure it gets).
mng_ptr MNG_DECL Allocate(mng_size_t size) {
  DecodeState* s = t_current;
  if (!s || s->bytes_allocated + size > s->allocation_budget) return nullptr;
  void* p = std::calloc(1, size);
  if (!p) return nullptr;
  try {
    s->live_blocks.emplace(p, size);
  } catch (const std::bad_alloc&) {
    std::free(p);
    return nullptr;
  }
  s->bytes_allocated += size;
  return p;
}

void MNG_DECL Free(mng_ptr p, mng_size_t) {
  if (!p) return;
  if (DecodeState* s = t_current) {
    const auto it = s->live_blocks.find(p);
    if (it == s->live_blocks.end()) return;  // not ours: leave it alone
    s->bytes_allocated -= it->second;
    s->live_blocks.erase(it);
  }
  std::free(p);
}

DecodeState& State(mng_handle h) { return *static_cast<DecodeState*>(mng_get_userdata(h)); }

mng_bool MNG_DECL OpenStream(mng_handle) { return MNG_TRUE; }
mng_bool MNG_DECL CloseStream(mng_handle) { return MNG_TRUE; }

mng_bool MNG_DECL ReadData(mng_handle h, mng_ptr buffer, mng_uint32 size, mng_uint32p read) {
  DecodeState& s = State(h);
  const size_t n = std::min<size_t>(size, s.data.size() - s.position);
  std::memcpy(buffer, s.data.data() + s.position, n);
  s.position += n;
  *read = static_cast<mng_uint32>(n);
  return MNG_TRUE;
}

mng_bool MNG_DECL ProcessHeader(mng_handle h, mng_uint32 width, mng_uint32 height) {
  DecodeState& s = State(h);
  if (!detail::FitsLimits(width, height, *s.limits)) {
    s.error = "image size out of range";
    return MNG_FALSE;
  }
  try {
    s.canvas.assign(size_t(width) * height * 4, 0);  // transparent until drawn on
  } catch (const std::bad_alloc&) {
    s.error = "out of memory";
    return MNG_FALSE;
  }
  s.width = width, s.height = height;
  return mng_set_canvasstyle(h, MNG_CANVAS_RGBA8) == MNG_NOERROR ? MNG_TRUE : MNG_FALSE;
}

mng_ptr MNG_DECL CanvasLine(mng_handle h, mng_uint32 line) {
  DecodeState& s = State(h);
  if (line >= s.height) line = s.height - 1;  // libmng asks only for lines it was given
  ++s.rows_drawn;
  return s.canvas.data() + size_t(line) * s.width * 4;
}

mng_bool MNG_DECL Refresh(mng_handle h, mng_uint32, mng_uint32, mng_uint32, mng_uint32) {
  DecodeState& s = State(h);
  if (s.rows_drawn <= kMaxCanvasesDrawn * s.height) return MNG_TRUE;
  s.error = "too many frames without a pause";
  return MNG_FALSE;
}

// The clock stands still: the first frame with a delay makes libmng ask for a
// timer, and it returns MNG_NEEDTIMERWAIT with that frame on the canvas.
mng_uint32 MNG_DECL TickCount(mng_handle) { return 0; }
mng_bool MNG_DECL SetTimer(mng_handle, mng_uint32) { return MNG_TRUE; }

mng_bool MNG_DECL OnError(mng_handle h, mng_int32, mng_int8, mng_chunkid, mng_uint32, mng_int32,
                          mng_int32, mng_pchar text) {
  DecodeState& s = State(h);
  if (s.error.empty()) s.error = text ? text : "error";
  return MNG_FALSE;
}

struct MngHandle {
  mng_handle handle = nullptr;
  ~MngHandle() {
    if (handle) mng_cleanup(&handle);
  }
};

bool SetCallbacks(mng_handle h) {
  return mng_setcb_openstream(h, OpenStream) == MNG_NOERROR &&
         mng_setcb_closestream(h, CloseStream) == MNG_NOERROR &&
         mng_setcb_readdata(h, ReadData) == MNG_NOERROR &&
         mng_setcb_processheader(h, ProcessHeader) == MNG_NOERROR &&
         mng_setcb_getcanvasline(h, CanvasLine) == MNG_NOERROR &&
         mng_setcb_refresh(h, Refresh) == MNG_NOERROR &&
         mng_setcb_gettickcount(h, TickCount) == MNG_NOERROR &&
         mng_setcb_settimer(h, SetTimer) == MNG_NOERROR &&
         mng_setcb_errorproc(h, OnError) == MNG_NOERROR;
}

bool CanvasToImage(const DecodeState& s, Image& out) {
  if (!out.Create(s.width, s.height, 24, *s.limits)) return false;
  bool opaque = true;
  for (size_t i = 3; i < s.canvas.size() && opaque; i += 4) opaque = s.canvas[i] == 255;
  if (!opaque) {
    out.AlphaCreate();
    if (!out.HasAlpha()) return detail::Fail(out, kDecoder, "out of memory");
  }
  for (uint32_t y = 0; y < s.height; ++y) {
    const uint8_t* rgba = s.canvas.data() + size_t(y) * s.width * 4;
    const uint32_t stored = detail::StoredRow(out, y);
    uint8_t* bgr = out.Row(stored);
    for (uint32_t x = 0; x < s.width; ++x, rgba += 4, bgr += 3) {
      bgr[0] = rgba[2], bgr[1] = rgba[1], bgr[2] = rgba[0];
      if (!opaque) out.AlphaRow(stored)[x] = rgba[3];
    }
  }
  return true;
}

struct CurrentState {  // makes `state` the allocators' budget for this scope
  explicit CurrentState(DecodeState* state) : previous(t_current) { t_current = state; }
  ~CurrentState() { t_current = previous; }
  DecodeState* previous;
};

}  // namespace

bool DecodeMng(Bytes data, Image& out, const DecodeLimits& limits) {
  // libmng also reads plain PNG files; those are the PNG decoder's, and anything
  // else is refused before libmng builds its state.
  if (!StartsLikeMng(data, out)) return false;
  DecodeState state;
  state.data = data;
  state.limits = &limits;
  state.allocation_budget = std::max<uint64_t>(uint64_t(64) << 20, limits.max_pixels * 16);
  CurrentState current(&state);
  mng_retcode result = MNG_NOERROR;
  {
    MngHandle mng;
    mng.handle = mng_initialize(&state, Allocate, Free, MNG_NULL);
    if (!mng.handle || !SetCallbacks(mng.handle)) return detail::Fail(out, kDecoder, "cannot start libmng");
    result = mng_readdisplay(mng.handle);
  }
  const bool frame_shown = result == MNG_NOERROR || result == MNG_NEEDTIMERWAIT;
  if (!frame_shown || state.canvas.empty() || state.rows_drawn == 0) {
    return detail::Fail(out, kDecoder, state.error.empty() ? "no frame decoded" : state.error);
  }
  if (!CanvasToImage(state, out)) {
    out.Destroy();
    return false;
  }
  return true;
}

}  // namespace picodex::kit

// JPEG 2000 through OpenJPEG: decoding of JP2 files and raw code streams held in
// memory, encoding of JP2 files, at a rate set by the picture's quality, to a sink.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include <openjpeg.h>

#include "platform/kit/codec_support.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/signatures.h"
#include "platform/kit/parallel.h"

namespace picodex::kit {
namespace {

constexpr std::string_view kDecoder = "DecodeJpeg2000";
constexpr std::string_view kEncoder = "EncodeJp2";

// Quality 100 asks for rate 1.0, the whole code stream: lossless, with the
// reversible 5/3 wavelet. Quality q below that asks for q/100 of the raw size, i.e.
// a compression ratio of 100/q, with the irreversible 9/7 wavelet.
// Quality 0 would be rate 0: an empty code stream. OpenJPEG takes a ratio of 1/0
// (and any ratio <= 1) as "no limit" and silently writes its full-size lossy
// stream, neither small nor lossless, so 0 would give a larger file than 1. We take
// it as "the smallest useful file": ratio 1000, where OpenJPEG still keeps a
// recognisable picture (about 19 dB) and the file stays smaller than at quality 1.
constexpr int kLosslessQuality = 100;
constexpr float kSmallestFileRatio = 1000.0f;
// Wavelet levels; fewer on small pictures (OpenJPEG refuses a level count whose
// lowest resolution would be less than one pixel).
constexpr int kMaxResolutions = 6;

struct ErrorText {
  std::string text;
};

void OnError(const char* message, void* client_data) {
  auto* error = static_cast<ErrorText*>(client_data);
  if (error->text.empty() && message) {
    error->text = message;
    while (!error->text.empty() && error->text.back() == '\n') error->text.pop_back();
  }
}

void OnMessage(const char*, void*) {}  // warnings and progress: nothing is printed

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using OpjImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

void SetHandlers(opj_codec_t* codec, ErrorText& error) {
  opj_set_error_handler(codec, OnError, &error);
  opj_set_warning_handler(codec, OnMessage, nullptr);
  opj_set_info_handler(codec, OnMessage, nullptr);
}

// --- streams ----------------------------------------------------------------------

// The file being decoded, in memory.
struct MemoryStream {
  Bytes input;
  uint64_t position = 0;
};

OPJ_SIZE_T ReadStream(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (s->position >= s->input.size()) return static_cast<OPJ_SIZE_T>(-1);  // end of stream
  const uint64_t n = std::min<uint64_t>(count, s->input.size() - s->position);
  std::memcpy(buffer, s->input.data() + s->position, n);
  s->position += n;
  return static_cast<OPJ_SIZE_T>(n);
}

OPJ_BOOL SeekStream(OPJ_OFF_T offset, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (offset < 0 || uint64_t(offset) > s->input.size()) return OPJ_FALSE;
  s->position = uint64_t(offset);
  return OPJ_TRUE;
}

OPJ_OFF_T SkipStream(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  const int64_t target = int64_t(s->position) + count;
  if (target < 0) return -1;
  // Skipping past the end stops at the end.
  const uint64_t clamped = std::min<uint64_t>(uint64_t(target), s->input.size());
  const OPJ_OFF_T moved = static_cast<OPJ_OFF_T>(clamped) - static_cast<OPJ_OFF_T>(s->position);
  s->position = clamped;
  return moved;
}

StreamPtr MakeInputStream(MemoryStream& memory) {
  StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream) return nullptr;
  opj_stream_set_user_data(stream.get(), &memory, nullptr);
  opj_stream_set_user_data_length(stream.get(), memory.input.size());
  opj_stream_set_read_function(stream.get(), ReadStream);
  opj_stream_set_skip_function(stream.get(), SkipStream);
  opj_stream_set_seek_function(stream.get(), SeekStream);
  return stream;
}

// The file being encoded, handed to the sink as OpenJPEG flushes its buffer (a
// megabyte at a time). The JP2 writer skips the code stream box's header and seeks
// back to fill it in at the end; both only move the position here.
struct SinkStream {
  OffsetSink& sink;
  uint64_t position = 0;
};

OPJ_SIZE_T WriteToSink(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<SinkStream*>(user);
  if (!s->sink.WriteAt(s->position, {static_cast<const uint8_t*>(buffer), count})) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
  s->position += count;
  return count;
}

OPJ_BOOL SeekSink(OPJ_OFF_T offset, void* user) {
  if (offset < 0) return OPJ_FALSE;
  static_cast<SinkStream*>(user)->position = uint64_t(offset);
  return OPJ_TRUE;
}

OPJ_OFF_T SkipSink(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<SinkStream*>(user);
  const int64_t target = int64_t(s->position) + count;
  if (target < 0) return -1;
  s->position = uint64_t(target);
  return count;
}

StreamPtr MakeOutputStream(SinkStream& sink) {
  StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
  if (!stream) return nullptr;
  opj_stream_set_user_data(stream.get(), &sink, nullptr);
  opj_stream_set_write_function(stream.get(), WriteToSink);
  opj_stream_set_skip_function(stream.get(), SkipSink);
  opj_stream_set_seek_function(stream.get(), SeekSink);
  return stream;
}

// --- decoding -------------------------------------------------------------------

bool StartsWith(Bytes data, std::span<const uint8_t> signature) {
  return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

// One component's sample for picture pixel (x, y), scaled to 0..255. Subsampled
// components cover dx by dy pixels per sample; signed ones are offset to unsigned.
class ComponentReader {
 public:
  ComponentReader(const opj_image_t& image, const opj_image_comp_t& comp) : comp_(comp) {
    const uint32_t prec = std::clamp<uint32_t>(comp.prec, 1, 31);
    max_ = (1u << prec) - 1;
    offset_ = comp.sgnd ? int64_t(1) << (prec - 1) : 0;
    dx_ = std::max<uint32_t>(comp.dx, 1), dy_ = std::max<uint32_t>(comp.dy, 1);
    x0_ = image.x0, y0_ = image.y0;
  }
  uint8_t At(uint32_t x, uint32_t y) const {
    const int64_t cx = std::clamp<int64_t>(int64_t((x0_ + x) / dx_) - comp_.x0, 0, int64_t(comp_.w) - 1);
    const int64_t cy = std::clamp<int64_t>(int64_t((y0_ + y) / dy_) - comp_.y0, 0, int64_t(comp_.h) - 1);
    const int64_t v = std::clamp<int64_t>(comp_.data[cy * comp_.w + cx] + offset_, 0, max_);
    return max_ == 255 ? uint8_t(v) : detail::ScaleTo8(uint32_t(v), max_);
  }

 private:
  const opj_image_comp_t& comp_;
  uint32_t max_ = 255, dx_ = 1, dy_ = 1;
  int64_t offset_ = 0;
  uint64_t x0_ = 0, y0_ = 0;
};

// sYCC (JPEG 2000 part 1 annex M colour space 18) to RGB, full range.
void SyccToRgb(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* bgr) {
  const double Y = y, Cb = cb - 128.0, Cr = cr - 128.0;
  const auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  bgr[2] = clamp(Y + 1.402 * Cr);
  bgr[1] = clamp(Y - 0.344136 * Cb - 0.714136 * Cr);
  bgr[0] = clamp(Y + 1.772 * Cb);
}

bool ComponentsUsable(const opj_image_t& image, uint32_t used) {
  if (image.numcomps < used) return false;
  for (uint32_t c = 0; c < used; ++c) {
    const opj_image_comp_t& comp = image.comps[c];
    if (!comp.data || comp.w == 0 || comp.h == 0) return false;
  }
  return true;
}

// 1 component: grey; 2: grey + alpha; 3: colour; 4 or more: colour + alpha.
bool StorePixels(const opj_image_t& image, Image& out, const DecodeLimits& limits) {
  const uint32_t width = image.x1 - image.x0, height = image.y1 - image.y0;
  const bool colour = image.numcomps >= 3;
  const bool alpha = image.numcomps == 2 || image.numcomps >= 4;
  const uint32_t used = (colour ? 3 : 1) + (alpha ? 1 : 0);
  if (!ComponentsUsable(image, used)) return detail::Fail(out, kDecoder, "component data missing");
  const bool grey_only = !colour && !alpha;
  if (!out.Create(width, height, grey_only ? 8 : 24, limits)) return false;
  if (alpha) {
    out.AlphaCreate();
    if (!out.HasAlpha()) return detail::Fail(out, kDecoder, "out of memory");
  }
  const ComponentReader c0(image, image.comps[0]);
  const ComponentReader c1(image, image.comps[colour ? 1 : 0]);
  const ComponentReader c2(image, image.comps[colour ? 2 : 0]);
  const ComponentReader ca(image, image.comps[alpha ? used - 1 : 0]);
  const bool sycc = colour && image.color_space == OPJ_CLRSPC_SYCC;
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t stored = detail::StoredRow(out, y);
    uint8_t* px = out.Row(stored);
    for (uint32_t x = 0; x < width; ++x) {
      if (grey_only) {
        px[x] = c0.At(x, y);
        continue;
      }
      uint8_t* bgr = px + size_t(x) * 3;
      if (sycc) SyccToRgb(c0.At(x, y), c1.At(x, y), c2.At(x, y), bgr);
      else bgr[2] = c0.At(x, y), bgr[1] = c1.At(x, y), bgr[0] = c2.At(x, y);
      if (alpha) out.AlphaRow(stored)[x] = ca.At(x, y);
    }
  }
  return true;
}

bool RunDecode(Bytes data, OPJ_CODEC_FORMAT format, Image& out, const DecodeLimits& limits) {
  ErrorText error;
  MemoryStream memory{data};
  CodecPtr codec(opj_create_decompress(format));
  StreamPtr stream = MakeInputStream(memory);
  if (!codec || !stream) return detail::Fail(out, kDecoder, "out of memory");
  SetHandlers(codec.get(), error);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  auto failed = [&](std::string_view what) {
    return detail::Fail(out, kDecoder, error.text.empty() ? what : std::string_view(error.text));
  };
  if (!opj_setup_decoder(codec.get(), &parameters)) return failed("bad decoder setup");
  // Code blocks are decoded on every thread; the pixels are the same.
  opj_codec_set_threads(codec.get(), static_cast<int>(ThreadLimit()));
  opj_image_t* raw_image = nullptr;
  const bool header_ok = opj_read_header(stream.get(), codec.get(), &raw_image);
  OpjImagePtr image(raw_image);
  if (!header_ok || !image) return failed("bad header");
  if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps == 0 ||
      !detail::FitsLimits(image->x1 - image->x0, image->y1 - image->y0, limits)) {
    return detail::Fail(out, kDecoder, "image size out of range");
  }
  // A truncated code stream fails here (OpenJPEG's strict mode): a partial decode
  // would hand back zero-filled tiles with nothing to tell them from picture data.
  if (!opj_decode(codec.get(), stream.get(), image.get())) return failed("decoding failed");
  if (!opj_end_decompress(codec.get(), stream.get())) return failed("decoding failed");
  return StorePixels(*image, out, limits);
}

// --- encoding -------------------------------------------------------------------

int ResolutionCount(uint32_t width, uint32_t height) {
  const uint32_t smaller = std::min(width, height);
  int levels = 1;
  while (levels < kMaxResolutions && (smaller >> levels) > 0) ++levels;
  return levels;
}

void SetRate(const Image& image, opj_cparameters_t& p) {
  p.tcp_numlayers = 1;
  p.cp_disto_alloc = 1;
  const int quality = std::min<int>(image.Quality(), kLosslessQuality);
  if (quality >= kLosslessQuality) {
    p.irreversible = 0;
    p.tcp_rates[0] = 0;  // no rate limit with the reversible wavelet: lossless
    return;
  }
  p.irreversible = 1;
  p.tcp_rates[0] = quality == 0 ? kSmallestFileRatio : 100.0f / float(quality);
}

// Pictures of up to this many pixels are coded as one tile. Larger ones are coded in
// tiles of kTileSide pixels square, one after another, so that OpenJPEG's working
// memory (four bytes per sample of the tile, and more for its code blocks) stays
// that of a tile: one tile of a 24 MP picture took 700 MB. Every decoder reads tiled
// files; lossless stays lossless and a rate holds for each tile, so for the file.
constexpr uint64_t kMaxSingleTilePixels = 2048 * 2048;
constexpr uint32_t kTileSide = 1024;

// Where the encoder's samples come from: the kit picture (settings and pixels), or
// 32-bit rows of the caller's (colours only) with the settings of a picture beside.
struct Jp2Source {
  const Image& settings;
  const BgrxRows* rows = nullptr;
  uint32_t Width() const { return rows ? rows->width : settings.Width(); }
  uint32_t Height() const { return rows ? rows->height : settings.Height(); }
};

// What the encoder codes: the picture's components and their layout.
struct Layout {
  bool grey = false;
  uint32_t colours = 3, count = 3;  // colour components, and with alpha
  uint32_t tile_width = 0, tile_height = 0;
};

Layout LayoutOf(const Jp2Source& source, uint64_t max_single_tile_pixels, uint32_t tile_side) {
  const Image& image = source.settings;
  Layout layout;
  layout.grey = !source.rows && image.Bpp() <= 8 && detail::IsGreyPalette(image);
  layout.colours = layout.grey ? 1 : 3;
  layout.count = layout.colours + (!source.rows && image.HasAlpha() ? 1 : 0);
  const bool single = uint64_t(source.Width()) * source.Height() <= max_single_tile_pixels;
  layout.tile_width = single ? source.Width() : std::min(source.Width(), tile_side);
  layout.tile_height = single ? source.Height() : std::min(source.Height(), tile_side);
  return layout;
}

// The picture's header for OpenJPEG without sample buffers: the samples go in tile
// by tile.
OpjImagePtr MakeOpjImage(const Jp2Source& source, const Layout& layout) {
  opj_image_cmptparm_t params[4] = {};
  for (uint32_t c = 0; c < layout.count; ++c) {
    params[c].dx = params[c].dy = 1;
    params[c].w = source.Width(), params[c].h = source.Height();
    params[c].prec = 8;
    params[c].sgnd = 0;
  }
  OpjImagePtr out(opj_image_tile_create(layout.count, params,
                                        layout.grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!out) return nullptr;
  out->x0 = out->y0 = 0;
  out->x1 = source.Width(), out->y1 = source.Height();  // opj_image_tile_create leaves these unset
  if (layout.count > layout.colours) out->comps[layout.colours].alpha = 1;
  return out;
}

// The samples of the tile at columns [x0, x0 + w) and picture rows [y0, y0 + h)
// (top row first), one byte each, component after component.
void FillTile(const Jp2Source& source, const Layout& layout, uint32_t x0, uint32_t y0, uint32_t w,
              uint32_t h, std::vector<uint8_t>& planes, std::vector<uint8_t>& row,
              std::vector<uint8_t>& scratch) {
  const Image& image = source.settings;
  const size_t plane = size_t(w) * h;
  planes.resize(plane * layout.count);
  for (uint32_t y = 0; y < h && source.rows; ++y) {
    // 32-bit rows: blue, green, red, fourth byte; components in red, green, blue order.
    const BgrxRows& rows = *source.rows;
    const uint8_t* src = rows.bits + size_t(rows.height - 1 - (y0 + y)) * rows.pitch + size_t(x0) * 4;
    for (uint32_t c = 0; c < 3; ++c) {
      uint8_t* dst = planes.data() + c * plane + size_t(y) * w;
      for (uint32_t x = 0; x < w; ++x) dst[x] = src[size_t(x) * 4 + 2 - c];
    }
  }
  if (source.rows) return;
  row.resize(size_t(image.Width()) * 3);
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t stored = detail::StoredRow(image, y0 + y);
    // Components in red, green, blue order; 24-bit rows hold blue, green, red.
    const uint8_t* src = image.Row(stored) + size_t(x0) * 3;
    bool reversed = true;
    if (image.Bpp() != 24) {
      if (layout.grey) detail::RowGrey(image, stored, row.data(), scratch);
      else detail::RowColours(image, stored, row.data(), true, scratch);
      src = row.data() + size_t(x0) * layout.colours;
      reversed = false;
    }
    for (uint32_t c = 0; c < layout.colours; ++c) {
      uint8_t* dst = planes.data() + c * plane + size_t(y) * w;
      const uint32_t from = reversed ? layout.colours - 1 - c : c;
      for (uint32_t x = 0; x < w; ++x) dst[x] = src[size_t(x) * layout.colours + from];
    }
    if (image.HasAlpha()) {
      std::memcpy(planes.data() + layout.colours * plane + size_t(y) * w,
                  image.AlphaRow(stored) + x0, w);
    }
  }
}

// Codes every tile, in the code stream's order (rows of tiles from the top).
bool WriteTiles(const Jp2Source& source, const Layout& layout, opj_codec_t* codec,
                opj_stream_t* stream) {
  const uint32_t across = (source.Width() + layout.tile_width - 1) / layout.tile_width;
  const uint32_t down = (source.Height() + layout.tile_height - 1) / layout.tile_height;
  std::vector<uint8_t> planes, row, scratch;
  for (uint32_t ty = 0; ty < down; ++ty) {
    for (uint32_t tx = 0; tx < across; ++tx) {
      const uint32_t x0 = tx * layout.tile_width, y0 = ty * layout.tile_height;
      const uint32_t w = std::min(layout.tile_width, source.Width() - x0);
      const uint32_t h = std::min(layout.tile_height, source.Height() - y0);
      FillTile(source, layout, x0, y0, w, h, planes, row, scratch);
      if (!opj_write_tile(codec, ty * across + tx, planes.data(),
                          static_cast<OPJ_UINT32>(planes.size()), stream)) {
        return false;
      }
    }
  }
  return true;
}

bool Encode(const Jp2Source& source, OffsetSink& out, std::string& error, uint64_t max_single_tile_pixels,
            uint32_t tile_side) {
  if (tile_side == 0) return detail::FailEncode(error, kEncoder, "no tile size");
  const Layout layout = LayoutOf(source, max_single_tile_pixels, tile_side);
  OpjImagePtr opj_image = MakeOpjImage(source, layout);
  if (!opj_image) return detail::FailEncode(error, kEncoder, "out of memory");
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  SetRate(source.settings, parameters);
  parameters.numresolution = ResolutionCount(source.Width(), source.Height());
  parameters.tcp_mct = layout.count >= 3 ? 1 : 0;  // colour transform for RGB
  parameters.tile_size_on = OPJ_TRUE;
  parameters.cp_tdx = static_cast<int>(layout.tile_width);
  parameters.cp_tdy = static_cast<int>(layout.tile_height);
  ErrorText text;
  SinkStream sink{out};
  CodecPtr codec(opj_create_compress(OPJ_CODEC_JP2));
  StreamPtr stream = MakeOutputStream(sink);
  if (!codec || !stream) return detail::FailEncode(error, kEncoder, "out of memory");
  SetHandlers(codec.get(), text);
  // The code blocks of a tile are coded on every thread; the stream is the same.
  // OpenJPEG codes on worker threads of its own while the calling one waits, so a
  // limit of one thread asks it for none: everything then runs on this one, without
  // handing each code block over.
  const unsigned threads = ThreadLimit();
  const bool ok = opj_setup_encoder(codec.get(), &parameters, opj_image.get()) &&
                  opj_codec_set_threads(codec.get(), threads > 1 ? static_cast<int>(threads) : 0) &&
                  opj_start_compress(codec.get(), opj_image.get(), stream.get()) &&
                  WriteTiles(source, layout, codec.get(), stream.get()) &&
                  opj_end_compress(codec.get(), stream.get());
  if (!ok) return detail::FailEncode(error, kEncoder, text.text.empty() ? "encoding failed" : text.text);
  return true;
}

bool RowsUsable(const BgrxRows& rows) {
  return rows.bits != nullptr && rows.width != 0 && rows.height != 0 && rows.pitch >= size_t(rows.width) * 4;
}

}  // namespace

bool DecodeJpeg2000(Bytes data, Image& out, const DecodeLimits& limits) {
  if (!StartsLikeJpeg2000(data, out)) return false;
  const OPJ_CODEC_FORMAT format = StartsWith(data, kJp2Signature) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K;
  if (!RunDecode(data, format, out, limits)) {
    out.Destroy();
    return false;
  }
  return true;
}

bool EncodeJp2(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  return EncodeJp2Tiled(image, out, error, kMaxSingleTilePixels, kTileSide);
}

bool EncodeJp2Tiled(const Image& image, std::vector<uint8_t>& out, std::string& error,
                    uint64_t max_single_tile_pixels, uint32_t tile_side) {
  if (!image.IsValid()) return detail::FailEncode(error, kEncoder, "no image");
  VectorSink sink(out);
  return sink.KeepOnlyIf(Encode(Jp2Source{image}, sink, error, max_single_tile_pixels, tile_side));
}

bool EncodeJp2To(const Image& image, OffsetSink& out, std::string& error, uint64_t max_single_tile_pixels,
                 uint32_t tile_side) {
  if (!image.IsValid()) return detail::FailEncode(error, kEncoder, "no image");
  if (tile_side == 0) max_single_tile_pixels = kMaxSingleTilePixels, tile_side = kTileSide;
  return Encode(Jp2Source{image}, out, error, max_single_tile_pixels, tile_side);
}

bool EncodeJp2FromRows(const BgrxRows& rows, const Image& settings, std::vector<uint8_t>& out,
                       std::string& error, uint64_t max_single_tile_pixels, uint32_t tile_side) {
  VectorSink sink(out);
  return sink.KeepOnlyIf(EncodeJp2FromRowsTo(rows, settings, sink, error, max_single_tile_pixels, tile_side));
}

bool EncodeJp2FromRowsTo(const BgrxRows& rows, const Image& settings, OffsetSink& out, std::string& error,
                         uint64_t max_single_tile_pixels, uint32_t tile_side) {
  if (!RowsUsable(rows)) return detail::FailEncode(error, kEncoder, "no image");
  if (tile_side == 0) max_single_tile_pixels = kMaxSingleTilePixels, tile_side = kTileSide;
  return Encode(Jp2Source{settings, &rows}, out, error, max_single_tile_pixels, tile_side);
}

}  // namespace picodex::kit

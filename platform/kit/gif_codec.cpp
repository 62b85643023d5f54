// GIF: decoding of the first frame through giflib, and our own GIF89a encoder with
// two code streams: real LZW compression, and a run-length stream that keeps the
// code width fixed (the variant the GIF writer asks for).
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <gif_lib.h>

#include "platform/kit/codec_support.h"
#include "platform/kit/codecs.h"
#include "platform/kit/dither.h"
#include "platform/kit/kit_private.h"

namespace picodex::kit {
namespace {

constexpr std::string_view kDecoder = "DecodeGif";
constexpr std::string_view kEncoder = "EncodeGif";

// --- decoding -------------------------------------------------------------------

struct Source {
  Bytes data;
  size_t position = 0;
};

int ReadFromSource(GifFileType* gif, GifByteType* target, int count) {
  auto* source = static_cast<Source*>(gif->UserData);
  if (count <= 0) return 0;
  const size_t n = std::min<size_t>(size_t(count), source->data.size() - source->position);
  std::memcpy(target, source->data.data() + source->position, n);
  source->position += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

std::string GifError(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "read error";
}

// Skips extension blocks up to the first image, remembering the transparent index
// of a graphic control extension. Returns false at the trailer or on an error.
bool FindFirstImage(GifFileType* gif, int& transparent, std::string& error) {
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return error = GifError(gif->Error), false;
    if (type == IMAGE_DESC_RECORD_TYPE) return true;
    if (type == TERMINATE_RECORD_TYPE) return error = "no image in the file", false;
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return error = GifError(gif->Error), false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
      GraphicsControlBlock gcb{};
      if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
    }
    while (block) {
      if (DGifGetExtensionNext(gif, &block) != GIF_OK) return error = GifError(gif->Error), false;
    }
  }
}

// Rows of an interlaced image arrive in four passes: every 8th row from 0, every
// 8th from 4, every 4th from 2, every 2nd from 1 (GIF89a appendix E). giflib hands
// them over in that order and leaves the placing to us.
struct InterlacePass {
  uint32_t first, step;
};
constexpr InterlacePass kPasses[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};

struct Frame {
  uint32_t left, top, width, height;
  bool interlaced;
};

// Reads the frame's rows into the canvas. A stream that breaks off keeps the rows
// read so far (viewers show such a picture); one with no row at all fails.
bool ReadFrameRows(GifFileType* gif, const Frame& f, Image& out, std::string& error) {
  std::vector<GifPixelType> line(f.width);
  uint32_t rows_read = 0;
  const InterlacePass sequential[] = {{0, 1}};
  const std::span<const InterlacePass> passes =
      f.interlaced ? std::span<const InterlacePass>(kPasses) : std::span<const InterlacePass>(sequential);
  for (const InterlacePass& pass : passes) {
    for (uint32_t y = pass.first; y < f.height; y += pass.step) {
      if (DGifGetLine(gif, line.data(), static_cast<int>(f.width)) != GIF_OK) {
        error = GifError(gif->Error);
        if (rows_read > 0) out.NoteDamage(error);
        return rows_read > 0;
      }
      std::memcpy(out.Row(detail::StoredRow(out, f.top + y)) + f.left, line.data(), f.width);
      ++rows_read;
    }
  }
  return true;
}

void CopyColourMap(const ColorMapObject* map, Image& out) {
  if (!map || !map->Colors) return;
  const int count = std::min(map->ColorCount, 256);
  for (int i = 0; i < count; ++i) {
    const GifColorType& c = map->Colors[i];
    out.Palette()[i] = RgbQuad{c.Blue, c.Green, c.Red, 0};
  }
}

// The canvas is the logical screen, grown if the frame reaches past it. Outside the
// frame it shows the background colour, or nothing when the frame has transparency.
bool PrepareCanvas(GifFileType* gif, const Frame& f, int transparent, Image& out,
                   const DecodeLimits& limits) {
  const uint64_t width = std::max<uint64_t>(uint64_t(std::max(gif->SWidth, 0)), uint64_t(f.left) + f.width);
  const uint64_t height = std::max<uint64_t>(uint64_t(std::max(gif->SHeight, 0)), uint64_t(f.top) + f.height);
  if (!detail::FitsLimits(width, height, limits)) return detail::Fail(out, kDecoder, "image size out of range");
  if (!out.Create(uint32_t(width), uint32_t(height), 8, limits)) return false;
  CopyColourMap(gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap, out);
  const int fill = transparent >= 0 ? transparent : std::clamp(gif->SBackGroundColor, 0, 255);
  std::fill(out.Pixels().begin(), out.Pixels().end(), static_cast<uint8_t>(fill));
  return true;
}

void BuildAlpha(const Frame& f, int transparent, Image& out) {
  if (transparent < 0) return;
  out.AlphaCreate(0);
  if (!out.HasAlpha()) return;
  for (uint32_t y = f.top; y < f.top + f.height; ++y) {
    const uint32_t stored = detail::StoredRow(out, y);
    const uint8_t* px = out.Row(stored);
    uint8_t* alpha = out.AlphaRow(stored);
    for (uint32_t x = f.left; x < f.left + f.width; ++x) alpha[x] = px[x] == transparent ? 0 : 255;
  }
}

bool DecodeFirstFrame(GifFileType* gif, Image& out, const DecodeLimits& limits, std::string& error) {
  int transparent = -1;
  if (!FindFirstImage(gif, transparent, error)) return false;
  if (DGifGetImageDesc(gif) != GIF_OK) return error = GifError(gif->Error), false;
  const GifImageDesc& d = gif->Image;
  if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0) return error = "bad frame size", false;
  const Frame frame{uint32_t(d.Left), uint32_t(d.Top), uint32_t(d.Width), uint32_t(d.Height), d.Interlace};
  if (!PrepareCanvas(gif, frame, transparent, out, limits)) return error = out.LastError(), false;
  if (!ReadFrameRows(gif, frame, out, error)) return false;
  BuildAlpha(frame, transparent, out);
  return true;
}

// --- encoding: bit packing --------------------------------------------------------

// Codes go out least significant bit first, in data sub-blocks of at most 255 bytes.
class CodeWriter {
 public:
  explicit CodeWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Put(uint32_t code, uint32_t width) {
    bits_ |= uint64_t(code) << bit_count_;
    bit_count_ += width;
    while (bit_count_ >= 8) {
      PutByte(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      bit_count_ -= 8;
    }
  }
  void Finish() {
    if (bit_count_ > 0) PutByte(static_cast<uint8_t>(bits_));
    bits_ = 0, bit_count_ = 0;
    FlushBlock();
    out_.push_back(0);  // block terminator
  }

 private:
  void PutByte(uint8_t b) {
    block_[block_size_++] = b;
    if (block_size_ == 255) FlushBlock();
  }
  void FlushBlock() {
    if (block_size_ == 0) return;
    out_.push_back(static_cast<uint8_t>(block_size_));
    out_.insert(out_.end(), block_.begin(), block_.begin() + block_size_);
    block_size_ = 0;
  }
  std::vector<uint8_t>& out_;
  std::array<uint8_t, 255> block_{};
  size_t block_size_ = 0;
  uint64_t bits_ = 0;
  uint32_t bit_count_ = 0;
};

// --- encoding: LZW ----------------------------------------------------------------

constexpr uint32_t kMaxCodeWidth = 12;
// The table restarts when the next code would be 4095, as giflib's own encoder
// does: one code short of the 12-bit limit keeps every decoder in step.
constexpr uint32_t kTableLimit = 4095;
constexpr uint32_t kHashSize = 5003;  // prime, about 120% of the 4096 codes

class LzwEncoder {
 public:
  LzwEncoder(CodeWriter& writer, uint32_t min_code_size)
      : writer_(writer), clear_(1u << min_code_size), min_code_size_(min_code_size) {}

  // The stream is coded as the pixels come, in any number of pieces.
  void Begin() {
    Reset();
    Emit(clear_);
    started_ = false;
  }
  void Add(std::span<const uint8_t> pixels) {
    if (pixels.empty()) return;
    size_t i = 0;
    if (!started_) prefix_ = pixels[i++], started_ = true;
    uint32_t prefix = prefix_;
    for (; i < pixels.size(); ++i) {
      const uint32_t key = (prefix << 8) | pixels[i];
      const uint32_t slot = Find(key);
      if (keys_[slot] == key) {
        prefix = codes_[slot];
        continue;
      }
      Emit(prefix);
      if (next_ >= kTableLimit) {
        Emit(clear_);
        Reset();
      } else {
        keys_[slot] = key;
        codes_[slot] = static_cast<uint16_t>(next_++);
      }
      prefix = pixels[i];
    }
    prefix_ = prefix;
  }
  void End() {
    Emit(prefix_);
    Emit(clear_ + 1);  // end of information
  }

 private:
  static constexpr uint32_t kEmpty = ~0u;

  void Reset() {
    keys_.fill(kEmpty);
    next_ = clear_ + 2;
    width_ = min_code_size_ + 1;
  }
  // Open addressing with a secondary step, as in compress(1).
  uint32_t Find(uint32_t key) const {
    uint32_t slot = ((key >> 8) ^ (key << 4)) % kHashSize;
    const uint32_t step = slot == 0 ? 1 : kHashSize - slot;
    while (keys_[slot] != kEmpty && keys_[slot] != key) slot = (slot + kHashSize - step) % kHashSize;
    return slot;
  }
  // A decoder widens its codes once it has seen as many codes as make its next
  // table entry need another bit; the encoder widens at the same point.
  void Emit(uint32_t code) {
    writer_.Put(code, width_);
    if (next_ >= (1u << width_) && width_ < kMaxCodeWidth) ++width_;
  }

  CodeWriter& writer_;
  const uint32_t clear_, min_code_size_;
  uint32_t next_ = 0, width_ = 0;
  uint32_t prefix_ = 0;  // the string matched so far
  bool started_ = false;
  std::array<uint32_t, kHashSize> keys_{};
  std::array<uint16_t, kHashSize> codes_{};
};

// --- encoding: run-length stream --------------------------------------------------

// Codes keep the width min_code_size + 1 for the whole stream: a CLEAR comes before
// the decoder's table would grow into the next width, that is after at most
// 2^n - 2 codes (measured against giflib: 2^n - 1 breaks it). Inside a block a
// run of one index is sent as that index followed by the code the decoder is just
// about to define (the "KwKwK" case every LZW decoder handles): each such code
// repeats the previous string plus one pixel, so k codes cover 1 + 2 + ... + k
// pixels of the run. A run is coded once it has ended, so pixels may come in any
// number of pieces.
class RunLengthEncoder {
 public:
  RunLengthEncoder(CodeWriter& writer, uint32_t min_code_size)
      : writer_(writer), clear_(1u << min_code_size), first_free_(clear_ + 2), width_(min_code_size + 1),
        block_limit_((1u << min_code_size) - 2) {}

  void Begin() { writer_.Put(clear_, width_); }
  void Add(std::span<const uint8_t> pixels) {
    size_t i = 0;
    while (i < pixels.size()) {
      if (run_ == 0 || pixels[i] != value_) {
        EmitRun();
        value_ = pixels[i];
      }
      const size_t start = i;
      while (i < pixels.size() && pixels[i] == value_) ++i;
      run_ += i - start;
    }
  }
  void End() {
    EmitRun();
    writer_.Put(clear_ + 1, width_);  // end of information
  }

 private:
  void Emit(uint32_t code) {
    if (codes_in_block_ == block_limit_) {
      writer_.Put(clear_, width_);
      codes_in_block_ = 0;
    }
    writer_.Put(code, width_);
    ++codes_in_block_;
  }
  void EmitRun() {
    size_t run = run_;
    run_ = 0;
    while (run > 0) {
      Emit(value_);
      --run;
      // The next code defines first_free + codes_in_block - 1 as "previous + one".
      size_t string_length = 1;
      while (run >= string_length + 1 && codes_in_block_ < block_limit_) {
        Emit(first_free_ + codes_in_block_ - 1);
        run -= string_length + 1;
        ++string_length;
      }
    }
  }

  CodeWriter& writer_;
  const uint32_t clear_, first_free_, width_, block_limit_;
  uint32_t codes_in_block_ = 0;
  uint8_t value_ = 0;
  size_t run_ = 0;  // pixels of value_ not coded yet
};

// Either code stream, as the codec option asks.
class PixelCoder {
 public:
  PixelCoder(CodeWriter& writer, uint32_t min_code_size, bool run_length) {
    if (run_length) run_length_.emplace(writer, min_code_size);
    else lzw_ = std::make_unique<LzwEncoder>(writer, min_code_size);  // 30 KB of tables
  }
  void Begin() { run_length_ ? run_length_->Begin() : lzw_->Begin(); }
  void Add(std::span<const uint8_t> pixels) { run_length_ ? run_length_->Add(pixels) : lzw_->Add(pixels); }
  void End() { run_length_ ? run_length_->End() : lzw_->End(); }

 private:
  std::optional<RunLengthEncoder> run_length_;
  std::unique_ptr<LzwEncoder> lzw_;
};

// --- encoding: file structure -----------------------------------------------------

void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Pixel indices top-down; pixels whose alpha is below half become `transparent`.
std::vector<uint8_t> CollectIndices(const Image& image, int transparent) {
  std::vector<uint8_t> pixels(size_t(image.Width()) * image.Height());
  for (uint32_t y = 0; y < image.Height(); ++y) {
    uint8_t* row = pixels.data() + size_t(y) * image.Width();
    const uint32_t stored = detail::StoredRow(image, y);
    detail::RowIndices(image, stored, row);
    if (transparent < 0) continue;
    const uint8_t* alpha = image.AlphaRow(stored);
    for (uint32_t x = 0; x < image.Width(); ++x) {
      if (alpha[x] < 128) row[x] = static_cast<uint8_t>(transparent);
    }
  }
  return pixels;
}

// A palette index no visible pixel uses, to stand for the transparent ones; -1 when
// nothing is transparent or every index is taken (the alpha plane is then dropped).
int ChooseTransparentIndex(const Image& image) {
  if (!image.HasAlpha()) return -1;
  std::array<bool, 256> used{};
  bool any_transparent = false;
  std::vector<uint8_t> row(image.Width());
  for (uint32_t y = 0; y < image.Height(); ++y) {
    detail::RowIndices(image, y, row.data());
    const uint8_t* alpha = image.AlphaRow(y);
    for (uint32_t x = 0; x < image.Width(); ++x) {
      if (alpha[x] < 128) any_transparent = true;
      else used[row[x]] = true;
    }
  }
  if (!any_transparent) return -1;
  const uint32_t count = 1u << image.Bpp();
  for (uint32_t i = 0; i < count; ++i) {
    if (!used[i]) return static_cast<int>(i);
  }
  return -1;
}

// The file up to the image's code stream: header, colour table, transparency and
// image descriptor, and the stream's first byte (its minimum code size), which it returns.
uint32_t WriteHead(uint32_t width, uint32_t height, uint32_t bpp, const std::vector<RgbQuad>& palette,
                   int transparent, std::vector<uint8_t>& out) {
  // Byte by byte: g++ 12 takes an insert of a char array into the empty vector for
  // an overflow (-Wstringop-overflow) once EncodeGif is inlined differently.
  const uint8_t signature[6] = {'G', 'I', 'F', '8', '9', 'a'};
  for (uint8_t b : signature) out.push_back(b);
  PutLe16(out, width);
  PutLe16(out, height);
  const uint32_t table_bits = bpp;  // 2^bpp entries
  out.push_back(static_cast<uint8_t>(0x80 | (7 << 4) | (table_bits - 1)));  // global table, 8-bit colour
  out.push_back(0);  // background index
  out.push_back(0);  // square pixels
  for (uint32_t i = 0; i < (1u << table_bits); ++i) {
    const RgbQuad c = i < palette.size() ? palette[i] : RgbQuad{};
    out.insert(out.end(), {c.red, c.green, c.blue});
  }
  if (transparent >= 0) {  // graphic control extension: transparency flag, no delay
    out.insert(out.end(), {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, static_cast<uint8_t>(transparent), 0x00});
  }
  out.push_back(0x2C);  // image descriptor: whole screen, no local table, not interlaced
  PutLe16(out, 0);
  PutLe16(out, 0);
  PutLe16(out, width);
  PutLe16(out, height);
  out.push_back(0);
  const uint32_t min_code_size = std::max<uint32_t>(2, bpp);  // GIF's minimum is 2
  out.push_back(static_cast<uint8_t>(min_code_size));
  return min_code_size;
}

bool FitsGif(uint32_t width, uint32_t height, std::string& error) {
  if (width <= 0xFFFF && height <= 0xFFFF) return true;
  return detail::FailEncode(error, kEncoder, "picture larger than 65535 pixels");
}

}  // namespace

bool DecodeGif(Bytes data, Image& out, const DecodeLimits& limits) {
  if (data.size() < 6 || std::memcmp(data.data(), "GIF", 3) != 0) {
    return detail::Fail(out, kDecoder, "not a GIF file");
  }
  Source source{data, 0};
  int open_error = 0;
  GifPtr gif(DGifOpen(&source, ReadFromSource, &open_error));
  if (!gif) return detail::Fail(out, kDecoder, GifError(open_error));
  std::string error;
  if (!DecodeFirstFrame(gif.get(), out, limits, error)) {
    out.Destroy();
    return detail::Fail(out, kDecoder, error);
  }
  return true;
}

bool EncodeGif(const Image& image, std::vector<uint8_t>& out, std::string& error) {
  if (!image.IsValid()) return detail::FailEncode(error, kEncoder, "no image");
  if (image.Bpp() > 8) {
    return detail::FailEncode(error, kEncoder, "a 24-bit picture must be reduced to 8 bits or less first");
  }
  if (!FitsGif(image.Width(), image.Height(), error)) return false;
  const int transparent = ChooseTransparentIndex(image);
  const std::vector<uint8_t> pixels = CollectIndices(image, transparent);
  std::vector<uint8_t> file;
  const uint32_t min_code_size =
      WriteHead(image.Width(), image.Height(), image.Bpp(), image.Palette(), transparent, file);
  CodeWriter writer(file);
  PixelCoder coder(writer, min_code_size, image.CodecOption(Format::kGif) == kGifCodecRle);
  coder.Begin();
  coder.Add(pixels);
  coder.End();
  writer.Finish();
  file.push_back(0x3B);  // trailer
  detail::AppendFile(out, file);
  return true;
}

bool EncodeGifFromRows(const BgrxRows& rows, const Image& settings, Reduction reduction, FileSink& sink,
                       std::string& error) {
  if (!rows.bits || rows.width == 0 || rows.height == 0 || rows.pitch < size_t(rows.width) * 4) {
    return detail::FailEncode(error, kEncoder, "no image");
  }
  if (reduction.bpp != 8) {
    return detail::FailEncode(error, kEncoder, "a 24-bit picture must be reduced to 8 bits or less first");
  }
  if (!FitsGif(rows.width, rows.height, error)) return false;
  // The file goes to the sink in pieces of about this size as it is coded.
  constexpr size_t kPieceBytes = 256 * 1024;
  std::vector<uint8_t> file;
  file.reserve(kPieceBytes + 64 * 1024);
  // The rows stand for a picture without alpha: nothing is transparent.
  const uint32_t min_code_size = WriteHead(rows.width, rows.height, 8, StandardPalette256(), -1, file);
  CodeWriter writer(file);
  PixelCoder coder(writer, min_code_size, settings.CodecOption(Format::kGif) == kGifCodecRle);
  RowReducer reducer(rows.width, 8, reduction.dither);
  std::vector<uint8_t> indices(rows.width);
  coder.Begin();
  // Top row first; stored row r is at bits + r * pitch, bottom-up.
  for (uint32_t y = 0; y < rows.height; ++y) {
    reducer.Next(rows.bits + size_t(rows.height - 1 - y) * rows.pitch, PixelStride::kBgrx, indices.data());
    coder.Add(indices);
    if (file.size() >= kPieceBytes) {
      if (!sink.Append(file)) return detail::FailEncode(error, kEncoder, "write failed");
      file.clear();
    }
  }
  coder.End();
  writer.Finish();
  file.push_back(0x3B);  // trailer
  if (!sink.Append(file)) return detail::FailEncode(error, kEncoder, "write failed");
  return true;
}

}  // namespace picodex::kit

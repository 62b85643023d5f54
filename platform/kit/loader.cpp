// Loading with recognition by content, and encoding by format number.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "platform/kit/codecs.h"
#include "platform/kit/kit.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/png_writer.h"
#include "platform/win/file_replacement.h"
#include "platform/win/files.h"

namespace picodex::kit {
namespace {

// A picture file larger than this is refused before reading: the biggest picture the
// default limits allow, uncompressed, with room for headers.
constexpr uint64_t kMaxFileBytes = 1ull << 30;

using DecodeFn = bool (*)(Bytes, Image&, const DecodeLimits&);
using EncodeFn = bool (*)(const Image&, std::vector<uint8_t>&, std::string&);

struct DecoderEntry {
  Format format;
  DecodeFn decode;
};

// Recognition order. Formats with a firm signature come first; Targa, PCX and WBMP
// have weak or no signatures, and camera raw comes last because its decoder accepts
// some files by their size alone.
constexpr DecoderEntry kRecognitionOrder[] = {
    {Format::kBmp, DecodeBmp},       {Format::kJpeg, DecodeJpeg},
    {Format::kIco, DecodeIco},       {Format::kGif, DecodeGif},
    {Format::kPng, DecodePng},       {Format::kTiff, DecodeTiff},
    {Format::kMng, DecodeMng},       {Format::kTarga, DecodeTarga},
    {Format::kPcx, DecodePcx},       {Format::kWbmp, DecodeWbmp},
    {Format::kWmf, DecodeMetafile},  {Format::kJp2, DecodeJpeg2000},
    {Format::kPnm, DecodePnm},       {Format::kPgx, DecodePgx},
    {Format::kRas, DecodeRas},       {Format::kSka, DecodeSka},
    {Format::kRaw, DecodeRaw},
};

// One decoder per format number, for loads that name the format. The JPEG 2000
// decoder reads both the JP2 file format and the bare code stream.
constexpr DecoderEntry kDecoderByFormat[] = {
    {Format::kBmp, DecodeBmp},       {Format::kGif, DecodeGif},
    {Format::kJpeg, DecodeJpeg},     {Format::kPng, DecodePng},
    {Format::kIco, DecodeIco},       {Format::kTiff, DecodeTiff},
    {Format::kTarga, DecodeTarga},   {Format::kPcx, DecodePcx},
    {Format::kWbmp, DecodeWbmp},     {Format::kWmf, DecodeMetafile},
    {Format::kJp2, DecodeJpeg2000},  {Format::kJpc, DecodeJpeg2000},
    {Format::kPnm, DecodePnm},       {Format::kPgx, DecodePgx},
    {Format::kRas, DecodeRas},       {Format::kMng, DecodeMng},
    {Format::kSka, DecodeSka},       {Format::kRaw, DecodeRaw},
};

struct EncoderEntry {
  Format format;
  EncodeFn encode;
};

constexpr EncoderEntry kEncoders[] = {
    {Format::kBmp, EncodeBmp},   {Format::kGif, EncodeGif},     {Format::kJpeg, EncodeJpeg},
    {Format::kPng, EncodePng},   {Format::kTiff, EncodeTiff},   {Format::kTarga, EncodeTarga},
    {Format::kPcx, EncodePcx},   {Format::kJp2, EncodeJp2},
};

template <typename Entry, size_t N>
const Entry* FindEntry(const Entry (&table)[N], Format format) {
  for (const Entry& e : table) {
    if (e.format == format) return &e;
  }
  return nullptr;
}

// Decodes into a fresh picture so a failed attempt leaves nothing behind, then
// hands pixels and resolution to the caller's image, keeping its settings.
bool TryDecode(DecodeFn decode, Bytes data, Image& image, const DecodeLimits& limits,
               std::string& error) {
  Image decoded;
  bool ok = false;
  try {
    ok = decode(data, decoded, limits) && decoded.IsValid();
  } catch (const std::bad_alloc&) {
    decoded.SetError("Decode: out of memory");
    SetLastSystemError(ENOMEM);
  }
  if (!ok) {
    error = decoded.LastError();
    return false;
  }
  image.SwapPixels(decoded);
  image.SetXDpi(decoded.XDpi());
  image.SetYDpi(decoded.YDpi());
  image.SetError({});
  image.ClearDamage();
  if (!decoded.Damage().empty()) image.NoteDamage(decoded.Damage());
  return true;
}

// One decoder's attempt, telling a failure for want of memory (a picture of this
// format that did not fit) from data the decoder does not take.
enum class Attempt { kDecoded, kRefused, kOutOfMemory };

Attempt TryDecoder(DecodeFn decode, Bytes data, Image& image, const DecodeLimits& limits,
                   std::string& error) {
  SetLastSystemError(0);
  if (TryDecode(decode, data, image, limits, error)) return Attempt::kDecoded;
  return LastSystemError() == ENOMEM ? Attempt::kOutOfMemory : Attempt::kRefused;
}

// UTF-16 to UTF-8 for the OS; a lone surrogate makes the path invalid.
std::optional<std::string> PathToUtf8(const std::u16string& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    uint32_t c = path[i];
    if (c == 0) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= path.size() || path[i + 1] < 0xDC00 || path[i + 1] > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (path[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded (a late write error shows here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads a regular file whole. Failures leave the reason in the thread's last error
// (errno values; EISDIR for a folder, EFBIG for a file over the size cap).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer
  // forever. Nothing but a regular file is read, so the flag changes nothing else.
  FileDescriptor file(win::OpenForReading(path));
  if (file.get() < 0) {
    KeepErrno();
    error = "Load: cannot open file";
    return false;
  }
  const std::optional<win::DescriptorInfo> info = win::DescribeDescriptor(file.get());
  if (!info) {
    KeepErrno();
    error = "Load: cannot open file";
    return false;
  }
  if (!info->regular) {
    SetLastSystemError(info->directory ? EISDIR : 0);
    error = "Load: not a regular file";
    return false;
  }
  if (info->size > kMaxFileBytes) {
    SetLastSystemError(EFBIG);
    error = "Load: file too large";
    return false;
  }
  try {
    out.resize(static_cast<size_t>(info->size));
  } catch (const std::bad_alloc&) {
    SetLastSystemError(ENOMEM);
    error = "Load: out of memory";
    return false;
  }
  size_t done = 0;
  while (done < out.size()) {
    const int64_t n = win::ReadAt(file.get(), out.data() + done, out.size() - done, done);
    if (n < 0) {
      KeepErrno();  // a read error is not the end of the file
      error = "Load: cannot read file";
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);  // a file that shrank while being read is decoded as it was read
  return true;
}

// The file is replaced whole or not at all: written beside it under a fresh name and
// renamed over it once complete, keeping its mode (see FileReplacement). A failure
// leaves its errno as the thread's last error.
bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes,
                    std::span<const uint8_t> tail = {}) {
  win::FileReplacement file;
  if (file.Begin(path) && file.Write(bytes) && (tail.empty() || file.Write(tail)) && file.Commit()) {
    return true;
  }
  SetLastSystemError(file.error() != 0 ? file.error() : EIO);
  return false;
}

// A file replaced as an encoder streams it (see FileReplacement), so that the file
// is never whole in memory. The temporary file is made with the first byte: an
// encoder that refuses the picture before writing leaves no trace. Bytes are
// gathered and written a megabyte at a time; bytes that land in front of what is
// written already (a header completed last) are kept and written in place once
// everything else is.
class StreamedFile final : public FileSink {
 public:
  explicit StreamedFile(std::string path) : path_(std::move(path)) {}

  bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override {
    if (error_ != 0 || (!opened_ && !Open())) return false;
    if (offset < written_ && !bytes.empty()) {
      const size_t in_front = size_t(std::min<uint64_t>(bytes.size(), written_ - offset));
      patches_.push_back({offset, {bytes.begin(), bytes.begin() + in_front}});
      offset += in_front;
      bytes = bytes.subspan(in_front);
    }
    if (bytes.empty()) return true;
    const size_t at = size_t(offset - written_);
    if (pending_.size() < at + bytes.size()) pending_.resize(at + bytes.size());
    std::memcpy(pending_.data() + at, bytes.data(), bytes.size());
    return pending_.size() < kPieceBytes || Flush();
  }
  uint64_t Size() const override { return written_ + pending_.size(); }

  // Writes what is left and replaces the target. False with error() set on failure,
  // and the temporary file is gone.
  bool Commit() {
    if (error_ != 0 || (!opened_ && !Open()) || !Flush()) return false;
    for (const Patch& patch : patches_) {
      if (!win::WriteAt(file_.fd(), patch.bytes.data(), patch.bytes.size(), patch.offset)) return Fail(errno);
    }
    if (!file_.Commit()) return Fail(file_.error() != 0 ? file_.error() : EIO);
    return true;
  }
  // The errno of the first failure; 0 when the file was never at fault.
  int error() const { return error_; }

 private:
  static constexpr size_t kPieceBytes = size_t(1) << 20;

  struct Patch {
    uint64_t offset;
    std::vector<uint8_t> bytes;
  };

  bool Open() {
    opened_ = true;
    if (!file_.Begin(path_)) return Fail(file_.error() != 0 ? file_.error() : EIO);
    pending_.reserve(kPieceBytes + kPieceBytes / 4);
    return true;
  }
  bool Flush() {
    if (!pending_.empty() && !file_.Write(pending_)) return Fail(file_.error() != 0 ? file_.error() : EIO);
    written_ += pending_.size();
    pending_.clear();
    return true;
  }
  bool Fail(int error) {
    if (error_ == 0) error_ = error;
    file_.Abandon();
    return false;
  }

  std::string path_;
  win::FileReplacement file_;
  bool opened_ = false;
  uint64_t written_ = 0;
  std::vector<uint8_t> pending_;
  std::vector<Patch> patches_;
  int error_ = 0;
};

// Saves the file an encoder streams into a StreamedFile (see there): it replaces the
// target only once the encode is complete. An encoder that refuses the picture
// leaves `image` its error; a failed write removes the temporary file, leaves the
// target untouched and says the system's reason.
template <typename EncodeFn>
bool SaveStreamedInPieces(Image& image, const std::u16string& path, const EncodeFn& encode) {
  const std::optional<std::string> utf8 = PathToUtf8(path);
  if (!utf8 || utf8->empty()) {
    image.SetError("Save: invalid file name");
    SetLastSystemError(EINVAL);
    return false;
  }
  StreamedFile file(*utf8);
  std::string error;
  SetLastSystemError(0);
  if (encode(file, error) && file.Commit()) return true;
  if (file.error() == 0) {  // the encoder refused, or ran out of memory
    image.SetError(error);
    return false;
  }
  const int cause = file.error();
  image.SetError(std::string("Save: cannot write file: ") + std::strerror(cause));
  SetLastSystemError(cause);
  errno = cause;  // for a caller that reports the system's reason itself
  return false;
}

// The picture is encoded in memory first and the file opened (created or truncated)
// only when that succeeded: a picture the encoder refuses never destroys the file
// it was meant to replace. `image` takes the error.
// `tail`: bytes that follow the encoded ones in the file, written from where they lie.
template <typename EncodeFn>
bool SaveEncoded(Image& image, const std::u16string& path, const EncodeFn& encode,
                 std::span<const uint8_t> tail = {}) {
  const std::optional<std::string> utf8 = PathToUtf8(path);
  if (!utf8 || utf8->empty()) {
    image.SetError("Save: invalid file name");
    SetLastSystemError(EINVAL);
    return false;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  SetLastSystemError(0);
  if (!encode(bytes, error)) {
    image.SetError(error);
    return false;
  }
  if (!WriteWholeFile(*utf8, bytes, tail)) {
    const int cause = errno;
    image.SetError(std::string("Save: cannot write file: ") + std::strerror(cause));
    errno = cause;  // for a caller that reports the system's reason itself
    return false;
  }
  return true;
}

// As SaveEncoded, for an encoder that hands its bytes over as it makes them: they go
// into the temporary file that replaces the target once the encode is complete
// (through SaveStreamedInPieces), so the file is never held whole in memory.
template <typename EncodeFn>
bool SaveStreamed(Image& image, const std::u16string& path, const EncodeFn& encode) {
  return SaveStreamedInPieces(image, path, [&](FileSink& file, std::string& error) {
    const ByteSink into_file = [&](std::span<const uint8_t> bytes) { return file.Append(bytes); };
    return encode(into_file, error);
  });
}

// The encoders that also go back over bytes they wrote before (a length known only
// at the end) take the file as an OffsetSink.
class OffsetsIntoFile final : public OffsetSink {
 public:
  explicit OffsetsIntoFile(FileSink& file) : file_(file) {}
  bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override { return file_.WriteAt(offset, bytes); }

 private:
  FileSink& file_;
};

template <typename EncodeFn>
bool SaveStreamedAtOffsets(Image& image, const std::u16string& path, const EncodeFn& encode) {
  return SaveStreamedInPieces(image, path, [&](FileSink& file, std::string& error) {
    OffsetsIntoFile sink(file);
    return encode(sink, error);
  });
}

// An encoder of SaveStreamedAtOffsets's: a shortage of memory is a failure that says
// so, not an exception.
template <typename EncodeFn>
bool EncodeCatchingShortage(std::string& error, const EncodeFn& encode) {
  try {
    return encode();
  } catch (const std::bad_alloc&) {
    error = "Encode: out of memory";
    SetLastSystemError(ENOMEM);
    return false;
  }
}

}  // namespace

bool LoadFromMemory(Image& image, std::span<const uint8_t> data, Format format,
                    const DecodeLimits& limits) {
  std::string error;
  if (format != Format::kUnknown) {
    const DecoderEntry* entry = FindEntry(kDecoderByFormat, format);
    if (entry == nullptr) {
      image.SetError("Decode: format not supported");
      return false;
    }
    const Attempt attempt = TryDecoder(entry->decode, data, image, limits, error);
    if (attempt == Attempt::kDecoded) return true;
    image.SetError(error.empty() ? "Decode: Unknown or wrong format" : error);
    SetLastSystemError(attempt == Attempt::kOutOfMemory ? ENOMEM : 0);
    return false;
  }
  // A decoder that ran out of memory recognised the picture; the others only say
  // it is not theirs, so the shortage is what the caller hears.
  bool out_of_memory = false;
  for (const DecoderEntry& entry : kRecognitionOrder) {
    const Attempt attempt = TryDecoder(entry.decode, data, image, limits, error);
    if (attempt == Attempt::kDecoded) return true;
    out_of_memory = out_of_memory || attempt == Attempt::kOutOfMemory;
  }
  image.SetError(out_of_memory ? "Decode: out of memory" : "Decode: Unknown or wrong format");
  SetLastSystemError(out_of_memory ? ENOMEM : 0);
  return false;
}

bool Load(Image& image, const std::u16string& path, Format format, const DecodeLimits& limits) {
  const std::optional<std::string> utf8 = PathToUtf8(path);
  if (!utf8 || utf8->empty()) {
    image.SetError("Load: invalid file name");
    SetLastSystemError(EINVAL);
    return false;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(*utf8, bytes, error)) {
    image.SetError(error);
    return false;
  }
  return LoadFromMemory(image, bytes, format, limits);
}

bool LoadJpegIntoRows(const std::u16string& path,
                      const std::function<BgrxRows(uint32_t width, uint32_t height)>& rows_for,
                      RowsLoad& found, const DecodeLimits& limits) {
  const std::optional<std::string> utf8 = PathToUtf8(path);
  if (!utf8 || utf8->empty()) return false;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadWholeFile(*utf8, bytes, error)) return false;
  // Recognition tries the bitmap decoder first, which takes only files that begin
  // with "BM"; every file the JPEG decoder can take begins otherwise, so what that
  // decoder makes of the file is what Load gives.
  try {
    return DecodeJpegIntoRows(bytes, rows_for, found, limits, error);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool SavesFromRows(Format format, FourthByte fourth_byte, Reduction reduction) {
  const bool ignored = fourth_byte == FourthByte::kIgnored;
  switch (format) {
    // The JPEG encoder never writes an alpha plane; the JPEG 2000 encoder would.
    case Format::kJpeg: return reduction.bpp == 0;
    case Format::kJp2: return ignored && reduction.bpp == 0;
    case Format::kBmp: return !ignored && reduction.bpp == 0;
    // The PNG writer of pictures without alpha; one with it goes through libpng.
    case Format::kPng: return ignored && reduction.bpp == 0;
    case Format::kTiff: return ignored && (reduction.bpp == 0 || reduction.bpp == 1);
    case Format::kGif: return ignored && reduction.bpp == 8;
    default: return false;
  }
}

bool SaveFromRows(const BgrxRows& rows, Image& settings, const std::u16string& path, Format format,
                  FourthByte fourth_byte, Reduction reduction) {
  const auto out_of_memory = [](std::string& error) {
    error = "Encode: out of memory";
    SetLastSystemError(ENOMEM);
    return false;
  };
  if (format == Format::kJp2 && SavesFromRows(format, fourth_byte, reduction)) {
    return SaveStreamedAtOffsets(settings, path, [&](OffsetSink& sink, std::string& error) {
      return EncodeCatchingShortage(error, [&] { return EncodeJp2FromRowsTo(rows, settings, sink, error); });
    });
  }
  if (format == Format::kPng && SavesFromRows(format, fourth_byte, reduction)) {
    return SaveStreamed(settings, path, [&](const ByteSink& sink, std::string& error) {
      return EncodeTrueColourPngFromRows(rows, settings, sink, error);
    });
  }
  if (format == Format::kTiff || format == Format::kGif) {
    return SaveStreamedInPieces(settings, path, [&](FileSink& sink, std::string& error) {
      if (!SavesFromRows(format, fourth_byte, reduction)) {
        error = "Encode: format not supported";
        return false;
      }
      try {
        return format == Format::kTiff ? EncodeTiffFromRows(rows, settings, reduction, sink, error)
                                       : EncodeGifFromRows(rows, settings, reduction, sink, error);
      } catch (const std::bad_alloc&) {
        return out_of_memory(error);
      }
    });
  }
  // The pixel rows of such a BMP file are the caller's rows as they are: only the
  // headers are encoded, and the rows are written from where they lie.
  std::span<const uint8_t> tail;
  if (format == Format::kBmp && rows.bits != nullptr && rows.pitch == size_t(rows.width) * 4) {
    tail = {rows.bits, rows.pitch * rows.height};
  }
  return SaveEncoded(settings, path, [&](std::vector<uint8_t>& bytes, std::string& error) {
    if (!SavesFromRows(format, fourth_byte, reduction)) {
      error = "Encode: format not supported";
      return false;
    }
    try {
      if (format == Format::kJpeg) return EncodeJpegFromRows(rows, settings, bytes, error);
      if (format == Format::kJp2) return EncodeJp2FromRows(rows, settings, bytes, error);
      if (!EncodeBmpHeadersForRows(rows, settings, bytes, error)) return false;
      // Rows with a longer pitch are gathered without their padding.
      for (uint32_t y = 0; tail.empty() && y < rows.height; ++y) {
        const uint8_t* row = rows.bits + y * rows.pitch;
        bytes.insert(bytes.end(), row, row + size_t(rows.width) * 4);
      }
      return true;
    } catch (const std::bad_alloc&) {
      return out_of_memory(error);
    }
  }, tail);
}

bool Encode(const Image& image, Format format, std::vector<uint8_t>& out, std::string& error) {
  if (!image.IsValid()) {
    error = "Encode: empty image";
    return false;
  }
  const EncoderEntry* entry = FindEntry(kEncoders, format);
  if (entry == nullptr) {
    error = "Encode: format not supported";
    return false;
  }
  try {
    return entry->encode(image, out, error);
  } catch (const std::bad_alloc&) {
    error = "Encode: out of memory";
    SetLastSystemError(ENOMEM);
    return false;
  }
}

bool Save(Image& image, const std::u16string& path, Format format) {
  if (format == Format::kJp2 && image.IsValid()) {
    return SaveStreamedAtOffsets(image, path, [&](OffsetSink& sink, std::string& error) {
      return EncodeCatchingShortage(error, [&] { return EncodeJp2To(image, sink, error); });
    });
  }
  return SaveEncoded(image, path, [&](std::vector<uint8_t>& bytes, std::string& error) {
    return Encode(image, format, bytes, error);
  });
}

}  // namespace picodex::kit

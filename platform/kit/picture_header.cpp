// Header readers: the formats our own codecs parse answer through their own header
// parsers (Probe* below, defined beside each decoder); the formats a library
// decodes are read here, field by field, as their specifications lay them out.
#include "platform/kit/picture_header.h"

#include <algorithm>
#include <string>

#include "platform/kit/byte_reader.h"
#include "platform/kit/codecs.h"

namespace picodex::kit {

bool ProbeBmp(Bytes data, PictureHeader& out);
bool ProbePcx(Bytes data, PictureHeader& out);
bool ProbeRas(Bytes data, PictureHeader& out);
bool ProbeTarga(Bytes data, PictureHeader& out);
bool ProbePnm(Bytes data, PictureHeader& out);
bool ProbePgx(Bytes data, PictureHeader& out);
bool ProbeMetafile(Bytes data, PictureHeader& out);

namespace {

bool StartsWith(Bytes data, std::initializer_list<uint8_t> prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// JPEG: the first frame header, reached segment by segment.
bool ProbeJpeg(Bytes data, PictureHeader& out) {
  if (!StartsWith(data, {0xFF, 0xD8, 0xFF})) return false;
  ByteReader in(data);
  in.Skip(2);
  // Every step moves forward by at least two bytes; a real file reaches its frame
  // header within a few dozen segments.
  for (int segments = 0; segments < 4096; ++segments) {
    auto marker = in.Read<uint8_t>();
    if (!marker || *marker != 0xFF) return false;
    auto code = in.Read<uint8_t>();
    while (code && *code == 0xFF) code = in.Read<uint8_t>();  // fill bytes
    if (!code || *code == 0xD9 || *code == 0xDA) return false;
    if (*code == 0x01 || (*code >= 0xD0 && *code <= 0xD7)) continue;
    const auto length = in.Read<uint16_t>(Endian::kBig);
    if (!length || *length < 2) return false;
    const bool frame = *code >= 0xC0 && *code <= 0xCF && *code != 0xC4 && *code != 0xC8 && *code != 0xCC;
    if (frame) {
      const auto precision = in.Read<uint8_t>();
      const auto height = in.Read<uint16_t>(Endian::kBig), width = in.Read<uint16_t>(Endian::kBig);
      const auto components = in.Read<uint8_t>();
      if (!precision || !height || !width || !components || *width == 0 || *height == 0) return false;
      out = {Format::kJpeg, "jpeg", *width, *height, uint32_t(*precision) * *components};
      return true;
    }
    if (!in.Skip(*length - 2)) return false;
  }
  return false;
}

// PNG, MNG, JNG: the first chunk (IHDR, MHDR, JHDR) after the signature.
bool ProbePngFamily(Bytes data, PictureHeader& out) {
  static constexpr uint8_t kTail[] = {0x0D, 0x0A, 0x1A, 0x0A};
  if (data.size() < 8 + 8 + 13 || !std::equal(std::begin(kTail), std::end(kTail), data.begin() + 4)) return false;
  const std::string_view kind(reinterpret_cast<const char*>(data.data()), 4);
  ByteReader in(data);
  in.Seek(8);
  const auto length = in.Read<uint32_t>(Endian::kBig);
  const auto type = in.Bytes(4);
  const auto width = in.Read<uint32_t>(Endian::kBig), height = in.Read<uint32_t>(Endian::kBig);
  if (!length || !type || !width || !height || *width == 0 || *height == 0) return false;
  const std::string_view chunk(reinterpret_cast<const char*>(type->data()), 4);
  if (kind == "\x89PNG" && chunk == "IHDR" && *length == 13) {
    const auto depth = in.Read<uint8_t>(), colour = in.Read<uint8_t>();
    if (!depth || !colour) return false;
    static constexpr uint8_t kChannels[] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
    if (*colour >= std::size(kChannels) || kChannels[*colour] == 0) return false;
    out = {Format::kPng, "png", *width, *height, uint32_t(*depth) * kChannels[*colour]};
    return true;
  }
  if (kind == "\x8aMNG" && chunk == "MHDR") {
    out = {Format::kMng, "mng", *width, *height, 0};  // the frames say their depth
    return true;
  }
  if (kind == "\x8bJNG" && chunk == "JHDR") {
    const auto colour = in.Read<uint8_t>(), depth = in.Read<uint8_t>();
    if (!colour || !depth) return false;
    const uint32_t channels = *colour == 8 ? 1 : *colour == 10 ? 3 : *colour == 12 ? 2 : *colour == 14 ? 4 : 0;
    if (channels == 0) return false;
    out = {Format::kMng, "jng", *width, *height, channels * *depth};
    return true;
  }
  return false;
}

// GIF: the decoder's canvas is the logical screen, grown to hold the first frame.
bool ProbeGif(Bytes data, PictureHeader& out) {
  if (!StartsWith(data, {'G', 'I', 'F', '8'}) || data.size() < 13 || (data[4] != '7' && data[4] != '9') ||
      data[5] != 'a') {
    return false;
  }
  ByteReader in(data);
  in.Seek(6);
  const uint32_t screen_width = *in.Read<uint16_t>(), screen_height = *in.Read<uint16_t>();
  const uint8_t packed = *in.Read<uint8_t>();
  in.Skip(2);
  uint32_t depth = (packed & 0x80) ? (packed & 7u) + 1 : 8;
  if ((packed & 0x80) && !in.Skip(3u << ((packed & 7) + 1))) return false;
  for (;;) {
    const auto introducer = in.Read<uint8_t>();
    if (!introducer) return false;
    if (*introducer == 0x21) {  // extension: label, then sub-blocks up to an empty one
      if (!in.Skip(1)) return false;
      for (auto size = in.Read<uint8_t>(); size && *size != 0; size = in.Read<uint8_t>()) {
        if (!in.Skip(*size)) return false;
      }
      continue;
    }
    if (*introducer != 0x2C) return false;
    const auto left = in.Read<uint16_t>(), top = in.Read<uint16_t>();
    const auto width = in.Read<uint16_t>(), height = in.Read<uint16_t>();
    const auto frame_packed = in.Read<uint8_t>();
    if (!left || !top || !width || !height || !frame_packed) return false;
    if (*frame_packed & 0x80) depth = (*frame_packed & 7u) + 1;
    const uint32_t w = std::max(screen_width, uint32_t(*left) + *width);
    const uint32_t h = std::max(screen_height, uint32_t(*top) + *height);
    if (w == 0 || h == 0) return false;
    out = {Format::kGif, "gif", w, h, depth};
    return true;
  }
}

// TIFF (classic, either byte order): the first directory's size and sample tags,
// the sides as the decoder places them.
bool ProbeTiff(Bytes data, PictureHeader& out) {
  Endian e;
  if (StartsWith(data, {'I', 'I', 42, 0})) {
    e = Endian::kLittle;
  } else if (StartsWith(data, {'M', 'M', 0, 42})) {
    e = Endian::kBig;
  } else {
    return false;
  }
  ByteReader in(data);
  in.Seek(4);
  const auto ifd = in.Read<uint32_t>(e);
  if (!ifd || !in.Seek(*ifd)) return false;
  const auto count = in.Read<uint16_t>(e);
  if (!count) return false;
  uint32_t width = 0, height = 0, samples = 1, bits = 1, orientation = 1;
  for (uint16_t i = 0; i < *count; ++i) {
    const auto tag = in.Read<uint16_t>(e), type = in.Read<uint16_t>(e);
    const auto n = in.Read<uint32_t>(e);
    const auto field = in.Bytes(4);
    if (!tag || !type || !n || !field) return false;
    // SHORT (3) and LONG (4) values that fit sit in the field itself; for
    // BitsPerSample with several samples the first one is enough (they agree in
    // every picture the decoder takes), read at the offset the field holds.
    ByteReader value(*field);
    if (*type == 3 && *n > 2) {
      ByteReader at_offset(*field);
      const auto offset = at_offset.Read<uint32_t>(e);
      auto sub = ByteReader(data).SubReader(*offset, 2);
      if (!sub) continue;
      value = *sub;
    }
    const std::optional<uint32_t> v = *type == 3   ? std::optional<uint32_t>(value.Read<uint16_t>(e))
                                      : *type == 4 ? value.Read<uint32_t>(e)
                                                   : std::nullopt;
    if (!v) continue;
    if (*tag == 256) width = *v;
    if (*tag == 257) height = *v;
    if (*tag == 258) bits = *v;
    if (*tag == 277) samples = *v;
    if (*tag == 274) orientation = *v;
  }
  // The decoder turns the picture upright: orientations 5 to 8 swap the sides.
  if (orientation >= 5 && orientation <= 8) std::swap(width, height);
  if (width == 0 || height == 0 || samples == 0 || samples > 16 || bits == 0 || bits > 64) return false;
  out = {Format::kTiff, "tiff", width, height, bits * samples};
  return true;
}

// JPEG 2000 code stream: the SIZ segment right after the start of the stream.
bool ReadSiz(ByteReader in, PictureHeader& out) {
  const auto soc = in.Read<uint16_t>(Endian::kBig), siz = in.Read<uint16_t>(Endian::kBig);
  if (!soc || !siz || *soc != 0xFF4F || *siz != 0xFF51) return false;
  in.Skip(4);  // Lsiz, Rsiz
  const auto x1 = in.Read<uint32_t>(Endian::kBig), y1 = in.Read<uint32_t>(Endian::kBig);
  const auto x0 = in.Read<uint32_t>(Endian::kBig), y0 = in.Read<uint32_t>(Endian::kBig);
  in.Skip(16);  // tile size and offset
  const auto components = in.Read<uint16_t>(Endian::kBig);
  const auto ssiz = in.Read<uint8_t>();
  if (!x1 || !y1 || !x0 || !y0 || !components || !ssiz || *x1 <= *x0 || *y1 <= *y0 || *components == 0) {
    return false;
  }
  out.width = *x1 - *x0;
  out.height = *y1 - *y0;
  out.bits_per_pixel = uint32_t(*components) * ((*ssiz & 0x7F) + 1u);
  return true;
}

// JP2: boxes from the signature to the code stream; the size is the stream's.
bool ProbeJpeg2000(Bytes data, PictureHeader& out) {
  if (StartsWith(data, {0xFF, 0x4F, 0xFF, 0x51})) {
    out = {Format::kJpc, "j2k", 0, 0, 0};
    return ReadSiz(ByteReader(data), out);
  }
  if (!StartsWith(data, {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A})) return false;
  ByteReader in(data);
  in.Seek(12);
  for (int boxes = 0; boxes < 1024 && in.Remaining() >= 8; ++boxes) {
    const size_t start = in.Position();
    uint64_t length = *in.Read<uint32_t>(Endian::kBig);
    const uint32_t type = *in.Read<uint32_t>(Endian::kBig);
    size_t header = 8;
    if (length == 1) {
      const auto extended = in.Read<uint64_t>(Endian::kBig);
      if (!extended) return false;
      length = *extended;
      header = 16;
    } else if (length == 0) {
      length = in.Size() - start;
    }
    if (length < header || length > in.Size() - start) return false;
    if (type == 0x6A703263) {  // 'jp2c'
      out = {Format::kJp2, "jp2", 0, 0, 0};
      auto stream = ByteReader(data).SubReader(start + header, length - header);
      return stream && ReadSiz(*stream, out);
    }
    in.Seek(start + length);
  }
  return false;
}

// ICO and CUR: the directory's first entry (0 stands for 256), the picture the
// decoder shows.
bool ProbeIco(Bytes data, PictureHeader& out) {
  if (!StartsWith(data, {0, 0}) || data.size() < 22 || (data[2] != 1 && data[2] != 2) || data[3] != 0 ||
      (data[4] == 0 && data[5] == 0)) {
    return false;
  }
  const uint32_t width = data[6] ? data[6] : 256, height = data[7] ? data[7] : 256;
  ByteReader in(data);
  in.Seek(12);
  const uint32_t bits = data[2] == 1 ? *in.Read<uint16_t>() : 0;  // cursors keep a hot spot there
  out = {Format::kIco, data[2] == 1 ? "ico" : "cur", width, height, bits};
  return true;
}

using ProbeFn = bool (*)(Bytes, PictureHeader&);

// Firm signatures first, in the loader's order; Targa and PCX, whose headers are
// weak signs, last.
constexpr ProbeFn kProbes[] = {
    ProbeBmp, ProbeJpeg, ProbeIco, ProbeGif, ProbePngFamily, ProbeTiff, ProbeMetafile,
    ProbeJpeg2000, ProbePnm, ProbePgx, ProbeRas, ProbeTarga, ProbePcx,
};

}  // namespace

std::optional<PictureHeader> ReadPictureHeader(std::span<const uint8_t> data) {
  for (ProbeFn probe : kProbes) {
    PictureHeader header;
    if (probe(data, header) && header.width > 0 && header.height > 0) return header;
  }
  return std::nullopt;
}

}  // namespace picodex::kit

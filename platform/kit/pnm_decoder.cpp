// Portable anymaps: P1 to P6 (plain and raw bitmaps, greymaps and pixmaps, samples
// up to 16 bits) and P7 arbitrary maps with 1 to 4 channels.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/kit/byte_reader.h"
#include "platform/kit/codecs.h"
#include "platform/kit/kit_private.h"
#include "platform/kit/picture_header.h"

namespace picodex::kit {
namespace {

using detail::Fail;

// Parses an anymap's text header, then turns the pixels into a picture whose rows are stored
// bottom-up. DecodePnm runs the steps on one ByteReader, whose position carries over from header
// to pixel data: header, size limits, byte count, picture creation, pixels. Bitmaps go straight
// into a 1-bit picture, while other kinds pass through a buffer of 8-bit samples that ReadSamples
// fills and StoreSamples spreads over colour and alpha rows. ProbePnm stops after the header.
constexpr std::string_view kCodec = "DecodePnm";
constexpr uint32_t kMaxSampleValue = 65535;
constexpr size_t kMaxTokenLength = 64;

// The defaults matter: bitmaps carry no maximum in the file, so max_value stays 1 and passes the
// range check in ReadHeader.
struct PnmHeader {
  char kind = 0;  // '1' .. '7'
  uint32_t width = 0, height = 0, max_value = 1, channels = 1;
  bool Plain() const { return kind >= '1' && kind <= '3'; }
  bool Bitmap() const { return kind == '1' || kind == '4'; }
};

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and '#' comments, which may sit between any two header fields.
void SkipSpaceAndComments(ByteReader& in) {
  while (in.Remaining() > 0) {
    const uint8_t c = in.Rest()[0];
    if (c == '#') {
      while (in.Remaining() > 0 && in.Rest()[0] != '\n' && in.Rest()[0] != '\r') in.Skip(1);
    } else if (IsSpace(c)) {
      in.Skip(1);
    } else {
      return;
    }
  }
}

std::optional<uint32_t> ReadNumber(ByteReader& in) {
  SkipSpaceAndComments(in);
  return in.ReadDecimal();
}

// Returns a view into the input, not a copy, so it lives only as long as the data. At the end of
// the input the view is empty, which ends the loop in ReadArbitraryMapHeader.
std::string_view ReadToken(ByteReader& in) {
  SkipSpaceAndComments(in);
  const size_t start = in.Position();
  while (in.Remaining() > 0 && !IsSpace(in.Rest()[0]) && in.Position() - start < kMaxTokenLength) in.Skip(1);
  const auto bytes = in.Data().subspan(start, in.Position() - start);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Reads keyword and number pairs in whatever order they come until ENDHDR. A repeated keyword
// overwrites the earlier value, an unknown one rejects the file, and the four flags make sure each
// required field was present.
bool ReadArbitraryMapHeader(ByteReader& in, PnmHeader& h) {
  bool have_width = false, have_height = false, have_depth = false, have_max = false;
  for (;;) {
    const std::string_view key = ReadToken(in);
    if (key.empty()) return false;
    if (key == "ENDHDR") break;
    // The tuple type is free text, so the rest of its line is dropped and the channel count alone
    // decides how samples are used.
    if (key == "TUPLTYPE") {
      while (in.Remaining() > 0 && in.Rest()[0] != '\n') in.Skip(1);
      continue;
    }
    const auto value = ReadNumber(in);
    if (!value) return false;
    if (key == "WIDTH") h.width = *value, have_width = true;
    else if (key == "HEIGHT") h.height = *value, have_height = true;
    else if (key == "DEPTH") h.channels = *value, have_depth = true;
    else if (key == "MAXVAL") h.max_value = *value, have_max = true;
    else return false;
  }
  return have_width && have_height && have_depth && have_max && h.channels >= 1 && h.channels <= 4;
}

bool ReadHeader(ByteReader& in, PnmHeader& h) {
  const auto magic = in.Read<uint8_t>(), kind = in.Read<uint8_t>();
  if (!kind || *magic != 'P' || *kind < '1' || *kind > '7') return false;
  h.kind = static_cast<char>(*kind);
  if (h.kind == '7') {
    if (!ReadArbitraryMapHeader(in, h)) return false;
  } else {
    const auto width = ReadNumber(in), height = ReadNumber(in);
    if (!width || !height) return false;
    h.width = *width;
    h.height = *height;
    h.channels = (h.kind == '3' || h.kind == '6') ? 3 : 1;
    if (!h.Bitmap()) {
      const auto max_value = ReadNumber(in);
      if (!max_value) return false;
      h.max_value = *max_value;
    }
  }
  if (h.width == 0 || h.height == 0 || h.max_value == 0 || h.max_value > kMaxSampleValue) return false;
  // Raw data starts after exactly one white-space byte.
  if (h.Plain()) return true;
  // Skipping more than one byte would lose samples whose value happens to equal a white-space
  // code, such as 10 or 32.
  const auto separator = in.Read<uint8_t>();
  return separator && IsSpace(*separator);
}

// Plain bitmaps: one digit per pixel, separators optional.
bool ReadPlainBit(ByteReader& in, uint32_t& bit) {
  SkipSpaceAndComments(in);
  const auto c = in.Read<uint8_t>();
  if (!c || (*c != '0' && *c != '1')) return false;
  bit = *c - '0';
  return true;
}

bool DecodeBitmap(ByteReader& in, const PnmHeader& h, Image& out) {
  // Bit 1 is black in these files; the palette says so and the bits stay as they are.
  out.Palette() = {RgbQuad{255, 255, 255, 0}, RgbQuad{0, 0, 0, 0}};
  // Rows are padded to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes.
  const size_t row_bytes = (size_t(h.width) + 7) / 8;
  for (uint32_t y = 0; y < h.height; ++y) {
    // The first file row is the top one and goes to the highest stored row: with 3 rows, 0, 1, 2
    // become 2, 1, 0.
    const uint32_t stored = h.height - 1 - y;
    if (h.kind == '4') {
      const auto row = in.Bytes(row_bytes);
      if (!row) return false;
      std::memcpy(out.Row(stored), row->data(), row_bytes);
      continue;
    }
    for (uint32_t x = 0; x < h.width; ++x) {
      uint32_t bit = 0;
      if (!ReadPlainBit(in, bit)) return false;
      out.SetPixelIndex(x, stored, bit);
    }
  }
  return true;
}

// Reads every sample of the picture into `samples`, already scaled to 8 bits.
bool ReadSamples(ByteReader& in, const PnmHeader& h, std::vector<uint8_t>& samples) {
  // One table entry per legal value, 0 to max_value inclusive, at most 65536, so scaling is done
  // once per value rather than once per sample.
  std::vector<uint8_t> scale(size_t(h.max_value) + 1);
  for (uint32_t v = 0; v <= h.max_value; ++v) scale[v] = detail::ScaleTo8(v, h.max_value);
  if (h.Plain()) {
    for (uint8_t& s : samples) {
      const auto v = ReadNumber(in);
      if (!v) return false;
      // Values above the maximum would index past the table, so they become full intensity.
      s = *v > h.max_value ? 255 : scale[*v];
    }
    return true;
  }
  const size_t sample_bytes = h.max_value > 255 ? 2 : 1;
  const auto raw = in.Bytes(samples.size() * sample_bytes);
  if (!raw) return false;
  const uint8_t* p = raw->data();
  for (size_t i = 0; i < samples.size(); ++i) {
    // Two-byte samples are big-endian: 0x01 0x02 gives 258.
    const uint32_t v = sample_bytes == 2 ? (uint32_t(p[2 * i]) << 8) | p[2 * i + 1] : p[i];
    samples[i] = v > h.max_value ? 255 : scale[v];
  }
  return true;
}

void StoreSamples(const PnmHeader& h, const std::vector<uint8_t>& samples, Image& out) {
  const bool grey = h.channels <= 2;
  const bool alpha = h.channels == 2 || h.channels == 4;
  if (alpha) out.AlphaCreate();
  const uint8_t* s = samples.data();
  for (uint32_t y = 0; y < h.height; ++y) {
    const uint32_t stored = h.height - 1 - y;
    uint8_t* dst = out.Row(stored);
    uint8_t* a = alpha ? out.AlphaRow(stored) : nullptr;
    for (uint32_t x = 0; x < h.width; ++x, s += h.channels) {
      if (grey && out.Bpp() == 8) {
        dst[x] = s[0];
      } else if (grey) {
        // Grey with alpha arrives here: DecodePnm gives 8 bits only to a single channel, so the
        // grey value fills all three colour bytes.
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = s[0];
      } else {
        dst[3 * x] = s[2];
        dst[3 * x + 1] = s[1];
        dst[3 * x + 2] = s[0];
      }
      if (a) a[x] = s[h.channels - 1];
    }
  }
}

}  // namespace

bool DecodePnm(Bytes data, Image& out, const DecodeLimits& limits) {
  ByteReader in(data);
  PnmHeader h;
  if (!ReadHeader(in, h)) return Fail(out, kCodec, "not a portable anymap");
  if (!detail::FitsLimits(h.width, h.height, limits)) return Fail(out, kCodec, "image size out of range");
  const uint64_t sample_count = uint64_t(h.width) * h.height * h.channels;
  // Raw samples must all be present; plain ones take at least two bytes each.
  const uint64_t min_bytes = h.Bitmap() ? 0 : (h.Plain() ? sample_count : sample_count * (h.max_value > 255 ? 2 : 1));
  // Checked before the sample buffer is allocated, so a short file with a huge claimed size fails
  // without taking that memory.
  if (min_bytes > in.Remaining()) return Fail(out, kCodec, "truncated samples");
  const uint32_t bpp = h.Bitmap() ? 1 : (h.channels == 1 ? 8 : 24);
  if (!out.Create(h.width, h.height, bpp, limits)) return false;
  if (h.Bitmap()) return DecodeBitmap(in, h, out) || Fail(out, kCodec, "truncated samples");
  std::vector<uint8_t> samples(sample_count);
  if (!ReadSamples(in, h, samples)) return Fail(out, kCodec, "truncated or bad samples");
  StoreSamples(h, samples, out);
  return true;
}

bool ProbePnm(Bytes data, PictureHeader& out) {
  ByteReader in(data);
  PnmHeader h;
  if (!ReadHeader(in, h)) return false;
  // Describes the file, not the decoded picture: four 16-bit channels give 64, though DecodePnm
  // stores 24 bits plus alpha.
  const uint32_t sample_bits = h.Bitmap() ? 1 : (h.max_value > 255 ? 16 : 8);
  out = {Format::kPnm, "pnm", h.width, h.height, sample_bits * h.channels};
  return true;
}

}  // namespace picodex::kit

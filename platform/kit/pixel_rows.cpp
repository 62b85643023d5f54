/*
 * Converts pixel rows between 3-byte colour, 4-byte colour and one-byte planes of grey, blue or
 * alpha, and tests whether a row is grey. The public functions at the end choose at run time
 * between an SSSE3 loop and a portable one; builds for other processors or compilers have the
 * portable loops alone. An SSSE3 loop handles sixteen pixels per step and passes the remaining 0
 * to 15 to its scalar counterpart, so the two must agree byte for byte. The one piece of shared
 * state is the cached answer about the processor, and the calls need no particular order.
 */
#include "platform/kit/pixel_rows.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include "platform/kit/cpu_features.h"
// Defined when the vector code can be compiled; whether it may run is a separate question,
// answered by HasSsse3.
#define PICODEX_ROWS_SSSE3 1
#endif

namespace picodex::kit {
namespace {

// The word-wise loops assume little-endian pixel words.
static_assert(std::endian::native == std::endian::little);

// memcpy allows any alignment, which 3-byte pixels need: most of them do not start on a word
// boundary.
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The portable loops, also the tails of the vector ones: four pixels per step as
// whole 32-bit words, then one at a time.
void ExpandScalar(const uint8_t* src, uint8_t* dst, uint32_t width) {
  uint32_t x = 0;
  for (; x + 4 <= width; x += 4, src += 12, dst += 16) {
    // In memory order a holds B0 G0 R0 B1, b holds G1 R1 B2 G2 and c holds R2 B3 G3 R3. The stores
    // below cut these twelve bytes into four pixels, each with a zero fourth byte.
    const uint32_t a = Load32(src), b = Load32(src + 4), c = Load32(src + 8);
    Store32(dst, a & 0xFFFFFF);
    // Pixel 1 straddles two words: its blue is the top byte of a, its green and red the low half
    // of b.
    Store32(dst + 4, (a >> 24) | ((b & 0xFFFF) << 8));
    Store32(dst + 8, (b >> 16) | ((c & 0xFF) << 16));
    Store32(dst + 12, c >> 8);
  }
  // The last pixels are built from single bytes, since a 4-byte load at the final pixel would read
  // one byte past the row.
  for (; x < width; ++x, src += 3, dst += 4) {
    Store32(dst, uint32_t{src[0]} | (uint32_t{src[1]} << 8) | (uint32_t{src[2]} << 16));
  }
}

// alpha is indexed by x while src and dst advance, as their steps per pixel differ.
void MergeScalar(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, src += 3, dst += 4) {
    Store32(dst, uint32_t{src[0]} | (uint32_t{src[1]} << 8) | (uint32_t{src[2]} << 16) |
                     (uint32_t{alpha[x]} << 24));
  }
}

// The reverse of the two functions above. A null alpha means the fourth bytes are dropped.
void PackScalar(const uint8_t* src, uint8_t* bgr, uint8_t* alpha, uint32_t width) {
  uint32_t x = 0;
  for (; x + 4 <= width; x += 4, src += 16, bgr += 12) {
    const uint32_t p0 = Load32(src), p1 = Load32(src + 4), p2 = Load32(src + 8), p3 = Load32(src + 12);
    // The fourth bytes are squeezed out: the three words written hold B0 G0 R0 B1, then G1 R1 B2
    // G2, then R2 B3 G3 R3.
    Store32(bgr, (p0 & 0xFFFFFF) | (p1 << 24));
    Store32(bgr + 4, ((p1 >> 8) & 0xFFFF) | (p2 << 16));
    Store32(bgr + 8, ((p2 >> 16) & 0xFF) | (p3 << 8));
    // Gathers the four top bytes into one word, pixel 0 lowest; that of p3 is already in its
    // place.
    if (alpha) Store32(alpha + x, (p0 >> 24) | ((p1 >> 24) << 8) | ((p2 >> 24) << 16) | (p3 & 0xFF000000));
  }
  // Written byte by byte, because a 4-byte store for the final pixel would run one byte past the
  // colour row.
  for (; x < width; ++x, src += 4, bgr += 3) {
    bgr[0] = src[0];
    bgr[1] = src[1];
    bgr[2] = src[2];
    if (alpha) alpha[x] = src[3];
  }
}

// GreySsse3 leaves its tail to this loop, so GreyLevel has to match the weights and the shift in
// GreyOf4; otherwise the last pixels of a row would be scaled differently from the rest.
void GreyScalar(const uint8_t* src, uint8_t* grey, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, src += 3) grey[x] = static_cast<uint8_t>(GreyLevel(src[0], src[1], src[2]));
}

// The fourth byte is not looked at, and an empty row counts as grey.
bool IsGreyBgrxScalar(const uint8_t* bgrx, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, bgrx += 4) {
    if (bgrx[0] != bgrx[1] || bgrx[1] != bgrx[2]) return false;
  }
  return true;
}

void BlueOfBgrxScalar(const uint8_t* bgrx, uint8_t* blue, uint32_t width) {
  // The index is widened before the multiplication, so it cannot wrap at 32 bits.
  for (uint32_t x = 0; x < width; ++x) blue[x] = bgrx[size_t(x) * 4];
}

void ExpandGreyScalar(const uint8_t* grey, uint8_t* dst, uint32_t width) {
  // The multiplication copies the level into three bytes and leaves the fourth zero: 0x40 becomes
  // 0x00404040.
  for (uint32_t x = 0; x < width; ++x, dst += 4) Store32(dst, grey[x] * 0x010101u);
}

// Gathers the differences of the whole row instead of leaving at the first; XOR gives 0 just for
// equal bytes. An empty row counts as grey.
bool IsGreyScalar(const uint8_t* src, uint32_t width) {
  uint32_t differ = 0;
  for (uint32_t x = 0; x < width; ++x, src += 3) differ |= uint32_t(src[0] ^ src[1]) | uint32_t(src[0] ^ src[2]);
  return differ == 0;
}

// In a row that IsGreyScalar accepts, the blue byte equals the other two, so this copy yields its
// grey levels.
void BlueScalar(const uint8_t* src, uint8_t* blue, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, src += 3) blue[x] = src[0];
}

#ifdef PICODEX_ROWS_SSSE3

constexpr char Z = -128;  // a shuffle index that yields a zero byte

// Enables the instructions function by function, so the rest of the file still runs on a processor
// without them. Functions marked with it must be reached through a HasSsse3 check.
#define PICODEX_SSSE3 __attribute__((target("ssse3")))

PICODEX_SSSE3 __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
PICODEX_SSSE3 void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// b0 names the source byte for the lowest address of the result, so the index lists below read in
// memory order.
PICODEX_SSSE3 __m128i Shuffle(__m128i v, char b0, char b1, char b2, char b3, char b4, char b5,
                              char b6, char b7, char b8, char b9, char b10, char b11, char b12,
                              char b13, char b14, char b15) {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12,
                                           b13, b14, b15));
}

// Sixteen pixels: 48 bytes in, 64 out. The four source loads cover exactly the 48
// bytes (the last starts 4 bytes early), so nothing past the row is read.
PICODEX_SSSE3 void ExpandSsse3(const uint8_t* src, uint8_t* dst, uint32_t width) {
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, src += 48, dst += 64) {
    // Four pixels use 12 of the 16 bytes loaded, hence the next load starts at 12 and overlaps
    // this one.
    Store(dst, Shuffle(Load(src), 0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z));
    Store(dst + 16, Shuffle(Load(src + 12), 0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z));
    Store(dst + 32, Shuffle(Load(src + 24), 0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z));
    // Pixels 12 to 15 start at byte 36, but a load there would reach byte 51. Loading from 32 ends
    // at byte 47, and the indexes start at 4 to make up for it.
    Store(dst + 48, Shuffle(Load(src + 32), 4, 5, 6, Z, 7, 8, 9, Z, 10, 11, 12, Z, 13, 14, 15, Z));
  }
  ExpandScalar(src, dst, width - x);
}

// As ExpandSsse3, with the alpha bytes shuffled into the fourth places.
PICODEX_SSSE3 void MergeSsse3(const uint8_t* src, const uint8_t* alpha, uint8_t* dst, uint32_t width) {
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, src += 48, dst += 64) {
    const __m128i a = Load(alpha + x);
    // The colour shuffle leaves zeros in every fourth byte and the alpha shuffle zeros everywhere
    // else, so OR joins them without a mask.
    Store(dst, _mm_or_si128(Shuffle(Load(src), 0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z),
                            Shuffle(a, Z, Z, Z, 0, Z, Z, Z, 1, Z, Z, Z, 2, Z, Z, Z, 3)));
    Store(dst + 16, _mm_or_si128(Shuffle(Load(src + 12), 0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z),
                                 Shuffle(a, Z, Z, Z, 4, Z, Z, Z, 5, Z, Z, Z, 6, Z, Z, Z, 7)));
    Store(dst + 32, _mm_or_si128(Shuffle(Load(src + 24), 0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z),
                                 Shuffle(a, Z, Z, Z, 8, Z, Z, Z, 9, Z, Z, Z, 10, Z, Z, Z, 11)));
    Store(dst + 48, _mm_or_si128(Shuffle(Load(src + 32), 4, 5, 6, Z, 7, 8, 9, Z, 10, 11, 12, Z, 13, 14, 15, Z),
                                 Shuffle(a, Z, Z, Z, 12, Z, Z, Z, 13, Z, Z, Z, 14, Z, Z, Z, 15)));
  }
  // src and dst have already advanced to the tail; alpha has not, so x is added here.
  MergeScalar(src, alpha + x, dst, width - x);
}

// Sixteen pixels: 64 bytes in, 48 bytes of colour (and 16 of alpha) out.
PICODEX_SSSE3 void PackSsse3(const uint8_t* src, uint8_t* bgr, uint8_t* alpha, uint32_t width) {
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, src += 64, bgr += 48) {
    const __m128i v0 = Load(src), v1 = Load(src + 16), v2 = Load(src + 32), v3 = Load(src + 48);
    // Each source vector yields 12 colour bytes, so the 16-byte stores cut through pixels. This
    // one takes all of v0, then pixel 4 and the blue of pixel 5; the next store resumes at byte 5
    // of v1 with that pixel's green.
    Store(bgr, _mm_or_si128(Shuffle(v0, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, Z, Z, Z, Z),
                            Shuffle(v1, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, 2, 4)));
    Store(bgr + 16, _mm_or_si128(Shuffle(v1, 5, 6, 8, 9, 10, 12, 13, 14, Z, Z, Z, Z, Z, Z, Z, Z),
                                 Shuffle(v2, Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, 2, 4, 5, 6, 8, 9)));
    Store(bgr + 32, _mm_or_si128(Shuffle(v2, 10, 12, 13, 14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z),
                                 Shuffle(v3, Z, Z, Z, Z, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14)));
    if (alpha) {
      // Alpha sits in bytes 3, 7, 11 and 15 of each vector; every vector fills its own quarter of
      // the result.
      const __m128i a01 = _mm_or_si128(Shuffle(v0, 3, 7, 11, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z),
                                       Shuffle(v1, Z, Z, Z, Z, 3, 7, 11, 15, Z, Z, Z, Z, Z, Z, Z, Z));
      const __m128i a23 = _mm_or_si128(Shuffle(v2, Z, Z, Z, Z, Z, Z, Z, Z, 3, 7, 11, 15, Z, Z, Z, Z),
                                       Shuffle(v3, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 3, 7, 11, 15));
      Store(alpha + x, _mm_or_si128(a01, a23));
    }
  }
  // A null alpha has to stay null: with x added, PackScalar would take it for a buffer and write
  // to it.
  PackScalar(src, bgr, alpha ? alpha + x : nullptr, width - x);
}

// The blue samples of sixteen pixels (48 bytes in three vectors), in pixel order.
PICODEX_SSSE3 __m128i BlueOf16(__m128i v0, __m128i v1, __m128i v2) {
  return _mm_or_si128(_mm_or_si128(Shuffle(v0, 0, 3, 6, 9, 12, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z),
                                   Shuffle(v1, Z, Z, Z, Z, Z, Z, 2, 5, 8, 11, 14, Z, Z, Z, Z, Z)),
                      Shuffle(v2, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 1, 4, 7, 10, 13));
}

PICODEX_SSSE3 void BlueSsse3(const uint8_t* src, uint8_t* blue, uint32_t width) {
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, src += 48) Store(blue + x, BlueOf16(Load(src), Load(src + 16), Load(src + 32)));
  BlueScalar(src, blue + x, width - x);
}

// Sixteen pixels per step, as four groups of four: each group is compared with
// itself with every sample replaced by its pixel's blue one. The last group is
// loaded 4 bytes early, so nothing past the 48 bytes is read.
PICODEX_SSSE3 bool IsGreySsse3(const uint8_t* src, uint32_t width) {
  // Each index names the blue byte of the pixel that the position belongs to. The top four
  // positions belong to the next group and are masked out below.
  const __m128i blues = _mm_setr_epi8(0, 0, 0, 3, 3, 3, 6, 6, 6, 9, 9, 9, Z, Z, Z, Z);
  // The same pattern moved up by four bytes, for the group that is loaded early; here the lowest
  // four positions are ignored.
  const __m128i blues_late = _mm_setr_epi8(Z, Z, Z, Z, 4, 4, 4, 7, 7, 7, 10, 10, 10, 13, 13, 13);
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, src += 48) {
    int equal = 0xFFFF;
    for (int g = 0; g < 3; ++g) {
      const __m128i v = Load(src + 12 * g);
      // movemask gives one bit per byte, set where it equals its blue. OR with 0xF000 forces the
      // four bits of the next group to pass, as that group is tested in its own turn.
      equal &= _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_shuffle_epi8(v, blues))) | 0xF000;
    }
    const __m128i last = Load(src + 32);
    equal &= _mm_movemask_epi8(_mm_cmpeq_epi8(last, _mm_shuffle_epi8(last, blues_late))) | 0x000F;
    if (equal != 0xFFFF) return false;
  }
  return IsGreyScalar(src, width - x);
}

// Four pixels' grey levels as 32-bit lanes, from blue/green and red/zero pairs of
// 16-bit samples.
PICODEX_SSSE3 __m128i GreyOf4(__m128i blue_green, __m128i red_zero) {
  const __m128i bg_weights = _mm_setr_epi16(117, 601, 117, 601, 117, 601, 117, 601);
  const __m128i r_weights = _mm_setr_epi16(306, 0, 306, 0, 306, 0, 306, 0);
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(blue_green, bg_weights), _mm_madd_epi16(red_zero, r_weights));
  return _mm_srli_epi32(sum, 10);
}

// Sixteen pixels: the 48 bytes are split into blue, green and red vectors, widened to
// 16 bits and weighed with multiply-adds in 32-bit lanes, so the result is exact.
PICODEX_SSSE3 void GreySsse3(const uint8_t* src, uint8_t* grey, uint32_t width) {
  const __m128i zero = _mm_setzero_si128();
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, src += 48) {
    const __m128i v0 = Load(src), v1 = Load(src + 16), v2 = Load(src + 32);
    const __m128i b = BlueOf16(v0, v1, v2);
    // Green starts at offset 1, so the vectors supply five, six and five samples; red below starts
    // at 2 and splits five, five and six. The index lists have to follow these splits to keep the
    // pixels in order.
    const __m128i g = _mm_or_si128(
        _mm_or_si128(Shuffle(v0, 1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z),
                     Shuffle(v1, Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15, Z, Z, Z, Z, Z)),
        Shuffle(v2, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 2, 5, 8, 11, 14));
    const __m128i r = _mm_or_si128(
        _mm_or_si128(Shuffle(v0, 2, 5, 8, 11, 14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z),
                     Shuffle(v1, Z, Z, Z, Z, Z, 1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z)),
        Shuffle(v2, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15));
    __m128i levels[2];
    // Each half covers eight pixels, as sixteen 8-bit samples fill two vectors once widened to 16
    // bits.
    for (int half = 0; half < 2; ++half) {
      const __m128i b16 = half ? _mm_unpackhi_epi8(b, zero) : _mm_unpacklo_epi8(b, zero);
      const __m128i g16 = half ? _mm_unpackhi_epi8(g, zero) : _mm_unpacklo_epi8(g, zero);
      const __m128i r16 = half ? _mm_unpackhi_epi8(r, zero) : _mm_unpacklo_epi8(r, zero);
      // Interleaving puts blue beside green, and red beside zero, which are the pairs GreyOf4
      // multiplies and adds.
      const __m128i lo = GreyOf4(_mm_unpacklo_epi16(b16, g16), _mm_unpacklo_epi16(r16, zero));
      const __m128i hi = GreyOf4(_mm_unpackhi_epi16(b16, g16), _mm_unpackhi_epi16(r16, zero));
      levels[half] = _mm_packs_epi32(lo, hi);  // 0..255: no saturation
    }
    // The levels fit a byte, so this narrowing does not clip either, and the low half lands first,
    // in pixel order.
    Store(grey + x, _mm_packus_epi16(levels[0], levels[1]));
  }
  GreyScalar(src, grey + x, width - x);
}

// Sixteen pixels per step: each word compared with itself with blue in its green and
// red places (the fourth byte compared with itself).
PICODEX_SSSE3 bool IsGreyBgrxSsse3(const uint8_t* src, uint32_t width) {
  // Positions 3, 7, 11 and 15 point to themselves, so the fourth byte always compares equal and
  // has no say in the result.
  const __m128i blues = _mm_setr_epi8(0, 0, 0, 3, 4, 4, 4, 7, 8, 8, 8, 11, 12, 12, 12, 15);
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, src += 64) {
    // Collects the comparisons of all four vectors, so there is one test and one branch per
    // sixteen pixels.
    __m128i equal = _mm_set1_epi8(-1);
    for (int i = 0; i < 4; ++i) {
      const __m128i v = Load(src + 16 * i);
      equal = _mm_and_si128(equal, _mm_cmpeq_epi8(v, _mm_shuffle_epi8(v, blues)));
    }
    if (_mm_movemask_epi8(equal) != 0xFFFF) return false;
  }
  return IsGreyBgrxScalar(src, width - x);
}

// Sixteen pixels: 64 bytes in, their 16 blue bytes out.
PICODEX_SSSE3 void BlueOfBgrxSsse3(const uint8_t* src, uint8_t* blue, uint32_t width) {
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, src += 64) {
    // Blue is the first byte of each 4-byte pixel; every load fills one quarter of the result and
    // leaves the others zero.
    const __m128i b01 = _mm_or_si128(Shuffle(Load(src), 0, 4, 8, 12, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z),
                                     Shuffle(Load(src + 16), Z, Z, Z, Z, 0, 4, 8, 12, Z, Z, Z, Z, Z, Z, Z, Z));
    const __m128i b23 = _mm_or_si128(Shuffle(Load(src + 32), Z, Z, Z, Z, Z, Z, Z, Z, 0, 4, 8, 12, Z, Z, Z, Z),
                                     Shuffle(Load(src + 48), Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 4, 8, 12));
    Store(blue + x, _mm_or_si128(b01, b23));
  }
  BlueOfBgrxScalar(src, blue + x, width - x);
}

// Sixteen grey levels: 16 bytes in, 64 out.
PICODEX_SSSE3 void ExpandGreySsse3(const uint8_t* grey, uint8_t* dst, uint32_t width) {
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, dst += 64) {
    const __m128i v = Load(grey + x);
    // Each level is repeated for blue, green and red, followed by a zero, the same bytes as
    // ExpandGreyScalar writes.
    Store(dst, Shuffle(v, 0, 0, 0, Z, 1, 1, 1, Z, 2, 2, 2, Z, 3, 3, 3, Z));
    Store(dst + 16, Shuffle(v, 4, 4, 4, Z, 5, 5, 5, Z, 6, 6, 6, Z, 7, 7, 7, Z));
    Store(dst + 32, Shuffle(v, 8, 8, 8, Z, 9, 9, 9, Z, 10, 10, 10, Z, 11, 11, 11, Z));
    Store(dst + 48, Shuffle(v, 12, 12, 12, Z, 13, 13, 13, Z, 14, 14, 14, Z, 15, 15, 15, Z));
  }
  ExpandGreyScalar(grey + x, dst, width - x);
}

// The processor is asked once, on the first call; C++ makes the initialisation of a local static
// safe between threads. Later calls reuse the answer.
bool HasSsse3() {
  static const bool has = CpuHasSsse3();
  return has;
}

#endif  // PICODEX_ROWS_SSSE3

// Serves PackBgraRow and SplitBgraRow, which differ just in whether alpha is null.
void Pack(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha, uint32_t width) {
#ifdef PICODEX_ROWS_SSSE3
  if (HasSsse3()) return PackSsse3(bgra, bgr, alpha, width);
#endif
  PackScalar(bgra, bgr, alpha, width);
}

}  // namespace

// The fourth byte of each output pixel is set to 0, not to 255; MergeBgraRow is the one that fills
// it from an alpha row.
void ExpandBgrRow(const uint8_t* bgr, uint8_t* bgra, uint32_t width) {
#ifdef PICODEX_ROWS_SSSE3
  if (HasSsse3()) return ExpandSsse3(bgr, bgra, width);
#endif
  ExpandScalar(bgr, bgra, width);
}

void GreyRow(const uint8_t* bgr, uint8_t* grey, uint32_t width) {
#ifdef PICODEX_ROWS_SSSE3
  if (HasSsse3()) return GreySsse3(bgr, grey, width);
#endif
  GreyScalar(bgr, grey, width);
}

// Writes four bytes per level, so bgrx needs room for 4 * width bytes.
void ExpandGreyRow(const uint8_t* grey, uint8_t* bgrx, uint32_t width) {
#ifdef PICODEX_ROWS_SSSE3
  if (HasSsse3()) return ExpandGreySsse3(grey, bgrx, width);
#endif
  ExpandGreyScalar(grey, bgrx, width);
}

// True for a width of 0 on both paths. The SSSE3 path may stop at the first block that is not
// grey.
bool IsGreyRow(const uint8_t* bgr, uint32_t width) {
#ifdef PICODEX_ROWS_SSSE3
  if (HasSsse3()) return IsGreySsse3(bgr, width);
#endif
  return IsGreyScalar(bgr, width);
}

void BlueRow(const uint8_t* bgr, uint8_t* blue, uint32_t width) {
#ifdef PICODEX_ROWS_SSSE3
  if (HasSsse3()) return BlueSsse3(bgr, blue, width);
#endif
  BlueScalar(bgr, blue, width);
}

// As IsGreyRow for 4-byte pixels; whatever the fourth byte holds does not affect the answer.
bool IsGreyBgrxRow(const uint8_t* bgrx, uint32_t width) {
#ifdef PICODEX_ROWS_SSSE3
  if (HasSsse3()) return IsGreyBgrxSsse3(bgrx, width);
#endif
  return IsGreyBgrxScalar(bgrx, width);
}

void BlueOfBgrxRow(const uint8_t* bgrx, uint8_t* blue, uint32_t width) {
#ifdef PICODEX_ROWS_SSSE3
  if (HasSsse3()) return BlueOfBgrxSsse3(bgrx, blue, width);
#endif
  BlueOfBgrxScalar(bgrx, blue, width);
}

// alpha supplies one byte per pixel and must not be null, as both paths read it unconditionally.
void MergeBgraRow(const uint8_t* bgr, const uint8_t* alpha, uint8_t* bgra, uint32_t width) {
#ifdef PICODEX_ROWS_SSSE3
  if (HasSsse3()) return MergeSsse3(bgr, alpha, bgra, width);
#endif
  MergeScalar(bgr, alpha, bgra, width);
}

void PackBgraRow(const uint8_t* bgra, uint8_t* bgr, uint32_t width) { Pack(bgra, bgr, nullptr, width); }

// Here alpha receives width bytes, one for each pixel; passing null would make this the same as
// PackBgraRow.
void SplitBgraRow(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha, uint32_t width) {
  Pack(bgra, bgr, alpha, width);
}

}  // namespace picodex::kit

#include "platform/kit/pixel_rows.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define PICODEX_ROWS_SSSE3 1
#endif

namespace picodex::kit {
namespace {

// The word-wise loops assume little-endian pixel words.
static_assert(std::endian::native == std::endian::little);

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
    const uint32_t a = Load32(src), b = Load32(src + 4), c = Load32(src + 8);
    Store32(dst, a & 0xFFFFFF);
    Store32(dst + 4, (a >> 24) | ((b & 0xFFFF) << 8));
    Store32(dst + 8, (b >> 16) | ((c & 0xFF) << 16));
    Store32(dst + 12, c >> 8);
  }
  for (; x < width; ++x, src += 3, dst += 4) {
    Store32(dst, uint32_t{src[0]} | (uint32_t{src[1]} << 8) | (uint32_t{src[2]} << 16));
  }
}

void PackScalar(const uint8_t* src, uint8_t* bgr, uint8_t* alpha, uint32_t width) {
  uint32_t x = 0;
  for (; x + 4 <= width; x += 4, src += 16, bgr += 12) {
    const uint32_t p0 = Load32(src), p1 = Load32(src + 4), p2 = Load32(src + 8), p3 = Load32(src + 12);
    Store32(bgr, (p0 & 0xFFFFFF) | (p1 << 24));
    Store32(bgr + 4, ((p1 >> 8) & 0xFFFF) | (p2 << 16));
    Store32(bgr + 8, ((p2 >> 16) & 0xFF) | (p3 << 8));
    if (alpha) Store32(alpha + x, (p0 >> 24) | ((p1 >> 24) << 8) | ((p2 >> 24) << 16) | (p3 & 0xFF000000));
  }
  for (; x < width; ++x, src += 4, bgr += 3) {
    bgr[0] = src[0];
    bgr[1] = src[1];
    bgr[2] = src[2];
    if (alpha) alpha[x] = src[3];
  }
}

#ifdef PICODEX_ROWS_SSSE3

constexpr char Z = -128;  // a shuffle index that yields a zero byte

#define PICODEX_SSSE3 __attribute__((target("ssse3")))

PICODEX_SSSE3 __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
PICODEX_SSSE3 void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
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
    Store(dst, Shuffle(Load(src), 0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z));
    Store(dst + 16, Shuffle(Load(src + 12), 0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z));
    Store(dst + 32, Shuffle(Load(src + 24), 0, 1, 2, Z, 3, 4, 5, Z, 6, 7, 8, Z, 9, 10, 11, Z));
    Store(dst + 48, Shuffle(Load(src + 32), 4, 5, 6, Z, 7, 8, 9, Z, 10, 11, 12, Z, 13, 14, 15, Z));
  }
  ExpandScalar(src, dst, width - x);
}

// Sixteen pixels: 64 bytes in, 48 bytes of colour (and 16 of alpha) out.
PICODEX_SSSE3 void PackSsse3(const uint8_t* src, uint8_t* bgr, uint8_t* alpha, uint32_t width) {
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16, src += 64, bgr += 48) {
    const __m128i v0 = Load(src), v1 = Load(src + 16), v2 = Load(src + 32), v3 = Load(src + 48);
    Store(bgr, _mm_or_si128(Shuffle(v0, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, Z, Z, Z, Z),
                            Shuffle(v1, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, 2, 4)));
    Store(bgr + 16, _mm_or_si128(Shuffle(v1, 5, 6, 8, 9, 10, 12, 13, 14, Z, Z, Z, Z, Z, Z, Z, Z),
                                 Shuffle(v2, Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, 2, 4, 5, 6, 8, 9)));
    Store(bgr + 32, _mm_or_si128(Shuffle(v2, 10, 12, 13, 14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z),
                                 Shuffle(v3, Z, Z, Z, Z, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14)));
    if (alpha) {
      const __m128i a01 = _mm_or_si128(Shuffle(v0, 3, 7, 11, 15, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z),
                                       Shuffle(v1, Z, Z, Z, Z, 3, 7, 11, 15, Z, Z, Z, Z, Z, Z, Z, Z));
      const __m128i a23 = _mm_or_si128(Shuffle(v2, Z, Z, Z, Z, Z, Z, Z, Z, 3, 7, 11, 15, Z, Z, Z, Z),
                                       Shuffle(v3, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 3, 7, 11, 15));
      Store(alpha + x, _mm_or_si128(a01, a23));
    }
  }
  PackScalar(src, bgr, alpha ? alpha + x : nullptr, width - x);
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

#endif  // PICODEX_ROWS_SSSE3

void Pack(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha, uint32_t width) {
#ifdef PICODEX_ROWS_SSSE3
  if (HasSsse3()) return PackSsse3(bgra, bgr, alpha, width);
#endif
  PackScalar(bgra, bgr, alpha, width);
}

}  // namespace

void ExpandBgrRow(const uint8_t* bgr, uint8_t* bgra, uint32_t width) {
#ifdef PICODEX_ROWS_SSSE3
  if (HasSsse3()) return ExpandSsse3(bgr, bgra, width);
#endif
  ExpandScalar(bgr, bgra, width);
}

void PackBgraRow(const uint8_t* bgra, uint8_t* bgr, uint32_t width) { Pack(bgra, bgr, nullptr, width); }

void SplitBgraRow(const uint8_t* bgra, uint8_t* bgr, uint8_t* alpha, uint32_t width) {
  Pack(bgra, bgr, alpha, width);
}

}  // namespace picodex::kit

// YUV422 to RGB, with the exact arithmetic of the format's conversion:
// single-precision constants, products, sums and differences in double
// precision in a fixed order, the result rounded to single precision,
// clamped to 0..255 and rounded half up.
//
// Every one of those double operations is exact (the operands are 8-bit
// integers and single-precision constants, and the sums stay below 2^10 with
// at most 32 fraction bits), so for one pair of texels a channel is x = a + Y
// with a fixed a, and the byte is floor(x) + c, clamped, where c is 1 when
// rounding x to single precision and adding 0.5 reaches the next integer:
// when frac(a) >= 0.5, or when frac(a) lies within half a single-precision
// unit below 0.5 at the magnitude of x. Away from that narrow band the byte
// is clamp(Y + floor(a + 0.5)): one addition and one table lookup per
// channel. The tests compare the result with the direct formulas for every
// Y, U and V.
#include <cstring>

#if defined(__SSE2__) && !defined(TEXMILL_PVR_NO_SSE2)
#include <emmintrin.h>
#endif

#include "lazy_table.h"
#include "pixel_kernels.h"
#include "yuv_constants.h"

namespace {

using namespace pvr::yuv;  // the conversion's constants

// a of each channel for one pair: the direct formulas without the + Y,
// with the operations in their order (exactness lets Y come last).
struct ChannelBases {
  double a[3];
};
inline ChannelBases Bases(double u, double v) {
  return {{(v * kRedV - u * kRedU) - kRedOff,
           kGreenOff - (u * kGreenU + v * kGreenV),
           (u * kBlueU - v * kBlueV) - kBlueOff}};
}

// clamp(i - kClampBias) to 0..255 for every i that Y + bias can reach: the
// channel values lie within -512..767.
constexpr int32_t kClampBias = 1024;
struct ClampTable {
  unsigned char table[2 * kClampBias + 512];
  constexpr ClampTable() : table() {
    for (int32_t i = 0; i < 2 * kClampBias + 512; ++i) {
      const int32_t value = i - kClampBias;
      table[i] = static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
  }
};
constexpr ClampTable kClamp;

// The general rule for one channel: c switches from 0 to 1 at one value of
// floor(x) at most, because the rounding unit grows with x.
constexpr int32_t kNever = INT32_MAX / 2;
constexpr int32_t kAlways = INT32_MIN / 2;
struct ExactChannel {
  int32_t floorA;     // floor(a)
  int32_t roundFrom;  // c is 1 for floor(x) >= roundFrom
};

inline ExactChannel MakeExactChannel(double a) {
  int32_t floorA = static_cast<int32_t>(a);  // toward zero, then down
  if (floorA > a) --floorA;
  const double fraction = a - floorA;  // exact
  if (fraction >= 0.5) return {floorA, kAlways};
  const double gap = 0.5 - fraction;  // exact
  // Half a unit in the last place of a single-precision number just below
  // m + 0.5 is 2^(e - 24), e = floor(log2(m)) for m >= 1, and e = -2 for
  // m = 0 (the numbers in [0.25, 0.5)). Channel values stay below 2^10.
  if (gap > 0x1p-15) return {floorA, kNever};
  if (gap <= 0x1p-26) return {floorA, 0};
  for (int32_t e = 0; e <= 9; ++e)
    if (gap <= 0x1p-24 * static_cast<double>(1 << e))
      return {floorA, int32_t{1} << e};
  return {floorA, kNever};
}

inline unsigned char ExactByte(double a, int32_t y) {
  const ExactChannel channel = MakeExactChannel(a);
  int32_t value = y + channel.floorA;
  value += value >= channel.roundFrom;
  value = value < 0 ? 0 : value;
  return static_cast<unsigned char>(value > 255 ? 255 : value);
}

// What a pair's U and V give: per channel the offset floor(a + 0.5), and in
// the fourth slot 255, or kExactRule when some channel lies in the narrow
// band below a half that needs MakeExactChannel. (The fourth slot is the
// alpha lane of the SSE2 kernel, where 255 + Y saturates to 255.)
constexpr int16_t kExactRule = 0x7FFF;
struct PairOffsets {
  int16_t c[4];
};

inline PairOffsets MakePairOffsets(const ChannelBases &bases) {
  PairOffsets pair{{0, 0, 0, 255}};
  for (int ch = 0; ch < 3; ++ch) {
    const double shifted = bases.a[ch] + (kClampBias + 0.5);  // exact, > 0
    const auto whole = static_cast<int32_t>(shifted);
    pair.c[ch] = static_cast<int16_t>(whole - kClampBias);
    if (shifted - whole >= 1.0 - 0x1p-15) pair.c[3] = kExactRule;
  }
  return pair;
}

// The offsets of every U, V combination (index U | V << 8).
struct PairTable {
  PairOffsets entry[256 * 256];
};
void BuildPairTable(PairTable &table) {
  for (int u = 0; u < 256; ++u)
    for (int v = 0; v < 256; ++v)
      table.entry[u | v << 8] = MakePairOffsets(Bases(u, v));
}
// Without the table (see LazyTable::For) each pair's offsets are worked out
// directly.
using LazyPairTable = pvr::LazyTable<PairTable, BuildPairTable>;

// Pair by pair. In a level with an odd number of texels the last one has no
// partner and uses its own low byte as V as well as U.
template <int Channels>
void ConvertPairs(const uint16_t *texels, size_t n, unsigned char *out,
                  const PairTable *table) {
  for (size_t k = 0; k < n; k += 2) {
    const size_t second = k + 1 < n ? k + 1 : k;
    const unsigned u = texels[k] & 0xFF;
    const unsigned v = texels[second] & 0xFF;
    const PairOffsets pair = table ? table->entry[u | v << 8]
                                   : MakePairOffsets(Bases(u, v));
    for (size_t t = k; t <= second; ++t) {
      const int32_t y = texels[t] >> 8;
      unsigned char *p = out + Channels * t;
      if (pair.c[3] != kExactRule) {
        p[0] = kClamp.table[y + pair.c[0] + kClampBias];
        p[1] = kClamp.table[y + pair.c[1] + kClampBias];
        p[2] = kClamp.table[y + pair.c[2] + kClampBias];
      } else {
        const ChannelBases bases = Bases(u, v);
        for (int ch = 0; ch < 3; ++ch) p[ch] = ExactByte(bases.a[ch], y);
      }
      if (Channels == 4) p[3] = 255;
    }
  }
}

#if defined(__SSE2__) && !defined(TEXMILL_PVR_NO_SSE2)
// Eight texels (four pairs) per step: the four pairs' offsets, the lumas
// added in 16-bit lanes, and two saturating packs that clamp to 0..255 and
// give eight RGBA pixels. For RGB each four pixels are compacted to 12 bytes
// in the register and stored with a 16-byte store that the next store partly
// overwrites, so the loop stops while at least 8 texels remain after it.
inline __m128i PairLanes(const PairOffsets &pair) {
  const __m128i o = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pair.c));
  return _mm_unpacklo_epi64(o, o);
}

// Four RGBA pixels (16 bytes) to four RGB pixels in the low 12 bytes.
inline __m128i DropAlpha(__m128i pixels) {
  const __m128i low3 = _mm_set1_epi64x(0x0000000000FFFFFFll);
  const __m128i next3 = _mm_set1_epi64x(0x0000FFFFFF000000ll);
  const __m128i first6 = _mm_set_epi32(0, 0, 0x0000FFFF, -1);
  const __m128i second6 =
      _mm_set_epi32(0, -1, static_cast<int>(0xFFFF0000u), 0);
  const __m128i t = _mm_or_si128(
      _mm_and_si128(pixels, low3),
      _mm_and_si128(_mm_srli_epi64(pixels, 8), next3));
  return _mm_or_si128(_mm_and_si128(t, first6),
                      _mm_and_si128(_mm_srli_si128(t, 2), second6));
}

template <int Channels>
size_t ConvertEights(const uint16_t *texels, size_t n, unsigned char *out,
                     const PairTable &table) {
  const size_t end = Channels == 4 ? n : (n >= 16 ? n - 8 : 0);
  size_t k = 0;
  for (; k + 8 <= end; k += 8) {
    const uint16_t *t = texels + k;
    const PairOffsets &p0 = table.entry[(t[0] & 0xFF) | (t[1] & 0xFF) << 8];
    const PairOffsets &p1 = table.entry[(t[2] & 0xFF) | (t[3] & 0xFF) << 8];
    const PairOffsets &p2 = table.entry[(t[4] & 0xFF) | (t[5] & 0xFF) << 8];
    const PairOffsets &p3 = table.entry[(t[6] & 0xFF) | (t[7] & 0xFF) << 8];
    unsigned char *o = out + Channels * k;
    if ((p0.c[3] | p1.c[3] | p2.c[3] | p3.c[3]) != 255) {
      ConvertPairs<Channels>(t, 8, o, &table);
      continue;
    }
    const __m128i y =
        _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t)), 8);
    const __m128i ya = _mm_unpacklo_epi16(y, y);  // y0 y0 y1 y1 y2 y2 y3 y3
    const __m128i yb = _mm_unpackhi_epi16(y, y);  // y4 y4 ... y7 y7
    const __m128i rgba0 = _mm_packus_epi16(
        _mm_add_epi16(PairLanes(p0), _mm_unpacklo_epi32(ya, ya)),
        _mm_add_epi16(PairLanes(p1), _mm_unpackhi_epi32(ya, ya)));
    const __m128i rgba1 = _mm_packus_epi16(
        _mm_add_epi16(PairLanes(p2), _mm_unpacklo_epi32(yb, yb)),
        _mm_add_epi16(PairLanes(p3), _mm_unpackhi_epi32(yb, yb)));
    if (Channels == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o), rgba0);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16), rgba1);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o), DropAlpha(rgba0));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 12), DropAlpha(rgba1));
    }
  }
  return k;
}
#endif

template <int Channels>
void ConvertLevelPairs(const uint16_t *texels, size_t n, unsigned char *out) {
  const PairTable *table = LazyPairTable::For(n);
  size_t done = 0;
#if defined(__SSE2__) && !defined(TEXMILL_PVR_NO_SSE2)
  if (table) done = ConvertEights<Channels>(texels, n, out, *table);
#endif
  ConvertPairs<Channels>(texels + done, n - done, out + Channels * done, table);
}

}  // namespace

namespace pvr {

// Texels pair up along the level's linear order (0 and 1, 2 and 3, ...),
// across row ends: the first of a pair carries U, the second V, and each
// keeps its own Y. A level of width 1 is black.
void ConvertYuv422(const uint16_t *texels, int32_t width, size_t n,
                   int channels, unsigned char *out, unsigned char *alpha) {
  if (width == 1) {
    for (size_t k = 0; k < n; ++k) {
      unsigned char *p = out + channels * k;
      p[0] = p[1] = p[2] = 0;
      if (channels == 4) p[3] = 255;
    }
  } else {
    if (channels == 4)
      ConvertLevelPairs<4>(texels, n, out);
    else
      ConvertLevelPairs<3>(texels, n, out);
  }
  if (alpha) std::memset(alpha, 255, n);
}

}  // namespace pvr

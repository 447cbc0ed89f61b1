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

#include "lazy_table.h"
#include "pixel_kernels.h"

namespace {

// The constants, single precision by their bit patterns.
constexpr double kRedV = 0x1.68cfa6p+0;      // 0x3FB467D3, 1.4094185
constexpr double kRedU = 0x1.cfc714p-7;      // 0x3C67E38A, 0.014153371
constexpr double kRedOff = 0x1.653018p+7;    // 0x4332980C, 178.59393
constexpr double kGreenU = 0x1.5fc93p-2;     // 0x3EAFE498, 0.3435409
constexpr double kGreenV = 0x1.65b702p-1;    // 0x3F32DB81, 0.69866186
constexpr double kGreenOff = 0x1.0acdcep+7;  // 0x430566E7, 133.40196
constexpr double kBlueU = 0x1.c3b8dap+0;     // 0x3FE1DC6D, 1.7645394
constexpr double kBlueV = 0x1.c7586ap-8;     // 0x3BE3AC35, 0.006948019
constexpr double kBlueOff = 0x1.c1f182p+7;   // 0x4360F8C1, 224.9717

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

// What a pair's U and V give: per channel floor(a + 0.5) + kClampBias, and
// whether some channel lies in the narrow band that needs the exact rule.
struct PairBias {
  int16_t bias[3];
  int16_t nearHalf;
};

inline PairBias MakePairBias(const ChannelBases &bases) {
  PairBias pair{};
  for (int ch = 0; ch < 3; ++ch) {
    const double shifted = bases.a[ch] + (kClampBias + 0.5);  // exact, > 0
    const auto whole = static_cast<int32_t>(shifted);
    pair.bias[ch] = static_cast<int16_t>(whole);
    if (shifted - whole >= 1.0 - 0x1p-15) pair.nearHalf = 1;
  }
  return pair;
}

// The biases of every U, V combination, for large levels.
struct PairTable {
  PairBias entry[256 * 256];
};
void BuildPairTable(PairTable &table) {
  for (int u = 0; u < 256; ++u)
    for (int v = 0; v < 256; ++v)
      table.entry[u | v << 8] = MakePairBias(Bases(u, v));
}
using LazyPairTable = pvr::LazyTable<PairTable, BuildPairTable>;
// Below this many texels a level is converted without the table, so that
// small textures never pay for building it.
constexpr size_t kTableThreshold = 32768;

template <int Channels>
void ConvertPairs(const uint16_t *texels, size_t n, unsigned char *out,
                  const PairTable *table) {
  for (size_t k = 0; k < n; k += 2) {
    // In a level with an odd number of texels the last one has no partner
    // and uses its own low byte as V as well as U.
    const size_t second = k + 1 < n ? k + 1 : k;
    const unsigned u = texels[k] & 0xFF;
    const unsigned v = texels[second] & 0xFF;
    const PairBias pair = table ? table->entry[u | v << 8]
                                : MakePairBias(Bases(u, v));
    for (size_t t = k; t <= second; ++t) {
      const int32_t y = texels[t] >> 8;
      unsigned char *p = out + Channels * t;
      if (!pair.nearHalf) {
        p[0] = kClamp.table[y + pair.bias[0]];
        p[1] = kClamp.table[y + pair.bias[1]];
        p[2] = kClamp.table[y + pair.bias[2]];
      } else {
        const ChannelBases bases = Bases(u, v);
        for (int ch = 0; ch < 3; ++ch) p[ch] = ExactByte(bases.a[ch], y);
      }
      if (Channels == 4) p[3] = 255;
    }
  }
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
    const PairTable *table = n >= kTableThreshold ? LazyPairTable::Get() : nullptr;
    if (channels == 4)
      ConvertPairs<4>(texels, n, out, table);
    else
      ConvertPairs<3>(texels, n, out, table);
  }
  if (alpha) std::memset(alpha, 255, n);
}

}  // namespace pvr

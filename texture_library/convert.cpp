// Pixel conversion: linear 16-bit texel levels to 8-bit RGB (with an optional
// separate alpha plane) or RGBA. The format is chosen once per level; the
// per-texel loops are straight-line code with small lookup tables.
#include <cstring>

#include "memory.h"
#include "pvr_internal.h"

namespace {

// Truncating expansions: v * 255 / max, neither rounded nor bit-replicated.
template <unsigned Max>
struct Expand {
  unsigned char table[Max + 1];
  constexpr Expand() : table() {
    for (unsigned v = 0; v <= Max; ++v)
      table[v] = static_cast<unsigned char>(v * 255 / Max);
  }
};
constexpr Expand<31> kExpand5;
constexpr Expand<63> kExpand6;

struct Pixel {
  unsigned char r, g, b, a;
};

inline Pixel FromRGB565(uint16_t v) {
  return {kExpand5.table[v >> 11], kExpand6.table[(v >> 5) & 63],
          kExpand5.table[v & 31], 255};
}
inline Pixel FromARGB1555(uint16_t v) {
  return {kExpand5.table[(v >> 10) & 31], kExpand5.table[(v >> 5) & 31],
          kExpand5.table[v & 31],
          static_cast<unsigned char>(0u - (v >> 15))};
}
inline Pixel FromARGB4444(uint16_t v) {
  return {static_cast<unsigned char>(((v >> 8) & 15) * 17),
          static_cast<unsigned char>(((v >> 4) & 15) * 17),
          static_cast<unsigned char>((v & 15) * 17),
          static_cast<unsigned char>((v >> 12) * 17)};
}
inline Pixel FromBump(uint16_t v) {
  const auto high = static_cast<unsigned char>(v >> 8);
  return {high, high, high, 255};
}

// Writes n pixels: 3 bytes each (plus one alpha byte into `alpha` when it is
// given) or, with Channels 4, four bytes each.
template <int Channels, bool WithAlpha, Pixel (*Decode)(uint16_t)>
void ConvertTexels(const uint16_t *texels, size_t n, unsigned char *out,
                   unsigned char *alpha) {
  for (size_t k = 0; k < n; ++k) {
    const Pixel p = Decode(texels[k]);
    out[0] = p.r;
    out[1] = p.g;
    out[2] = p.b;
    if (Channels == 4) out[3] = p.a;
    if (WithAlpha) alpha[k] = p.a;
    out += Channels;
  }
}

template <int Channels, Pixel (*Decode)(uint16_t)>
void ConvertTexels(const uint16_t *texels, size_t n, unsigned char *out,
                   unsigned char *alpha) {
  if (alpha)
    ConvertTexels<Channels, true, Decode>(texels, n, out, alpha);
  else
    ConvertTexels<Channels, false, Decode>(texels, n, out, alpha);
}

// YUV422 constants, single precision by their bit patterns.
float FloatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
struct YuvConstants {
  double redV = FloatFromBits(0x3FB467D3u);    // 1.4094185
  double redU = FloatFromBits(0x3C67E38Au);    // 0.014153371
  double redOff = FloatFromBits(0x4332980Cu);  // 178.59393
  double greenU = FloatFromBits(0x3EAFE498u);  // 0.3435409
  double greenV = FloatFromBits(0x3F32DB81u);  // 0.69866186
  double greenOff = FloatFromBits(0x430566E7u);  // 133.40196
  double blueU = FloatFromBits(0x3FE1DC6Du);   // 1.7645394
  double blueV = FloatFromBits(0x3BE3AC35u);   // 0.006948019
  double blueOff = FloatFromBits(0x4360F8C1u);  // 224.9717
};
const YuvConstants kYuv;

// The colour of a YUV422 texel is, per channel, a sum of Y, products of U
// and V with the constants above, and an offset, all formed in double
// precision, then rounded to single precision, clamped to 0..255 and
// rounded half up. Every one of those double operations is exact (the
// operands are 8-bit integers and single-precision constants, and the sums
// stay below 2^9 with at most 32 fraction bits), so for one pair of texels a
// channel is x = a + Y with a fixed a. The byte is then floor(x) + c,
// clamped, where c is 1 when rounding x to single precision and adding 0.5
// reaches the next integer: when frac(a) >= 0.5, or when frac(a) lies within
// half a single-precision unit below 0.5 at the magnitude of x. That unit
// grows with x, so c switches from 0 to 1 at one value of floor(x) at most.
// The per-pair work is a few multiplications; the per-texel work is integer
// additions and comparisons. The tests compare this with the direct
// formula for every Y, U and V.
struct YuvChannel {
  int32_t floorA;     // floor(a)
  int32_t roundFrom;  // c is 1 for floor(x) >= roundFrom
};

constexpr int32_t kNever = INT32_MAX / 2;
constexpr int32_t kAlways = INT32_MIN / 2;

inline YuvChannel MakeYuvChannel(double a) {
  int32_t floorA = static_cast<int32_t>(a);  // toward zero, then down
  if (floorA > a) --floorA;
  const double fraction = a - floorA;  // exact
  if (fraction >= 0.5) return {floorA, kAlways};
  const double gap = 0.5 - fraction;  // exact
  // Half a unit in the last place of a single-precision number just below
  // m + 0.5 is 2^(e - 24), e = floor(log2(m)) for m >= 1, and e = -2 for
  // m = 0 (the numbers in [0.25, 0.5)). Channel values stay below 2^9.
  if (gap > 0x1p-16) return {floorA, kNever};
  if (gap <= 0x1p-26) return {floorA, 0};
  for (int32_t e = 0; e <= 8; ++e) {
    if (gap <= 0x1p-24 * static_cast<double>(1 << e))
      return {floorA, int32_t{1} << e};
  }
  return {floorA, kNever};
}

// clamp(i - kClampBias) to 0..255 for every i that y + bias can reach:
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

inline unsigned char YuvByte(const YuvChannel &channel, int32_t y) {
  int32_t value = y + channel.floorA;
  value += value >= channel.roundFrom;
  value = value < 0 ? 0 : value;
  return static_cast<unsigned char>(value > 255 ? 255 : value);
}

// Texels pair up along the level's linear order (0 and 1, 2 and 3, ...),
// across row ends: the first of a pair carries U, the second V, and each
// keeps its own Y. A level of width 1 is black. In a level with an odd
// number of texels the last one has no partner and uses its own low byte
// as V as well as U.
template <int Channels>
void ConvertYuv(const uint16_t *texels, int32_t width, size_t n,
                unsigned char *out, unsigned char *alpha) {
  if (width == 1) {
    for (size_t k = 0; k < n; ++k) {
      out[Channels * k] = out[Channels * k + 1] = out[Channels * k + 2] = 0;
      if (Channels == 4) out[4 * k + 3] = 255;
    }
  } else {
    const YuvConstants c = kYuv;  // locals: the byte stores cannot alias them
    for (size_t k = 0; k < n; k += 2) {
      const size_t second = k + 1 < n ? k + 1 : k;
      const double u = texels[k] & 0xFF;
      const double v = texels[second] & 0xFF;
      // The same operations, in the same order, as the direct formulas
      // red = ((v*redV - u*redU) + y) - redOff and so on; exactness lets y
      // be added last.
      // Each channel is a + y with a exact; usually the byte is simply
      // clamp(y + floor(a + 0.5)). Only when a lies just below a half
      // (within 2^-16, where single-precision rounding can carry it up) does
      // the exact threshold of MakeYuvChannel decide.
      const double a[3] = {(v * c.redV - u * c.redU) - c.redOff,
                           c.greenOff - (u * c.greenU + v * c.greenV),
                           (u * c.blueU - v * c.blueV) - c.blueOff};
      int32_t bias[3];
      bool nearHalf = false;
      for (int ch = 0; ch < 3; ++ch) {
        const double shifted = a[ch] + (kClampBias + 0.5);  // exact, > 0
        bias[ch] = static_cast<int32_t>(shifted);
        nearHalf |= shifted - bias[ch] >= 1.0 - 0x1p-16;
      }
      for (size_t t = k; t <= second; ++t) {
        const int32_t y = texels[t] >> 8;
        unsigned char *p = out + Channels * t;
        if (!nearHalf) {
          p[0] = kClamp.table[y + bias[0]];
          p[1] = kClamp.table[y + bias[1]];
          p[2] = kClamp.table[y + bias[2]];
        } else {
          for (int ch = 0; ch < 3; ++ch) p[ch] = YuvByte(MakeYuvChannel(a[ch]), y);
        }
        if (Channels == 4) p[3] = 255;
      }
    }
  }
  if (alpha) std::memset(alpha, 255, n);
}

template <int Channels>
void ConvertLevel(PixelFormat format, const uint16_t *texels, int32_t width,
                  size_t n, unsigned char *out, unsigned char *alpha) {
  switch (format) {
    case PIXEL_RGB565:
      ConvertTexels<Channels, FromRGB565>(texels, n, out, alpha);
      break;
    case PIXEL_ARGB1555:
      ConvertTexels<Channels, FromARGB1555>(texels, n, out, alpha);
      break;
    case PIXEL_ARGB4444:
      ConvertTexels<Channels, FromARGB4444>(texels, n, out, alpha);
      break;
    case PIXEL_YUV422:
      ConvertYuv<Channels>(texels, width, n, out, alpha);
      break;
    case PIXEL_BUMP:
      ConvertTexels<Channels, FromBump>(texels, n, out, alpha);
      break;
    default:
      // No conversion exists: the buffers are still defined, all zero.
      std::memset(out, 0, n * Channels);
      if (alpha) std::memset(alpha, 0, n);
      break;
  }
}

// Allocates at least one byte so that an empty level still gets a buffer.
unsigned char *AllocatePixels(size_t bytes) {
  return static_cast<unsigned char *>(std::malloc(bytes ? bytes : 1));
}

template <int Channels>
PvrResult ConvertLevels(int32_t width, int32_t height, PixelFormat format,
                        uint16_t *const *texelLevels, unsigned char **outLevels,
                        unsigned char **alphaLevels, int32_t count) {
  if (count <= 0) return PVR_OK;
  pvr::LevelGuard<unsigned char> outGuard(outLevels, count);
  pvr::LevelGuard<unsigned char> alphaGuard(alphaLevels, alphaLevels ? count : 0);
  // Entries that are never reached must not look like buffers to the guards.
  for (int32_t i = 0; i < count; ++i) {
    outLevels[i] = nullptr;
    if (alphaLevels) alphaLevels[i] = nullptr;
  }
  int32_t w = width, h = height;
  for (int32_t i = 0; i < count; ++i, w >>= 1, h >>= 1) {
    const size_t n = static_cast<size_t>(w > 0 ? w : 0) * (h > 0 ? h : 0);
    if (n > SIZE_MAX / Channels) return PVR_ERR_MEMORY;
    outLevels[i] = AllocatePixels(n * Channels);
    if (!outLevels[i]) return PVR_ERR_MEMORY;
    unsigned char *alpha = nullptr;
    if (alphaLevels) {
      alpha = alphaLevels[i] = AllocatePixels(n);
      if (!alpha) return PVR_ERR_MEMORY;
    }
    ConvertLevel<Channels>(format, texelLevels[i], w, n, outLevels[i], alpha);
  }
  outGuard.Release();
  alphaGuard.Release();
  return PVR_OK;
}

}  // namespace

PvrResult PvrToRGB(int32_t width, int32_t height, PixelFormat pixelFormat,
                   uint16_t *const *texelLevels, unsigned char **rgbLevels,
                   unsigned char **alphaLevels, int32_t count) {
  return ConvertLevels<3>(width, height, pixelFormat, texelLevels, rgbLevels,
                          alphaLevels, count);
}

PvrResult PvrToRGBA(int32_t width, int32_t height, PixelFormat pixelFormat,
                    uint16_t *const *texelLevels, unsigned char **rgbaLevels,
                    int32_t count) {
  return ConvertLevels<4>(width, height, pixelFormat, texelLevels, rgbaLevels,
                          nullptr, count);
}

// Pixel conversion: linear 16-bit texel levels to 8-bit RGB (with an optional
// separate alpha plane) or RGBA, level by level. The format is chosen once
// per level; the per-texel loops are straight-line code. Large levels of the
// RGB and ARGB formats go through a table of all 65536 texel values, built on
// first use; small levels expand each texel directly, so that they never pay
// for the table.
#include <cstring>

#include "lazy_table.h"
#include "memory.h"
#include "pixel_kernels.h"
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

// One pixel as it is stored: red, green, blue, alpha.
struct Pixel {
  unsigned char rgba[4];
};

inline Pixel FromRGB565(uint16_t v) {
  return {{kExpand5.table[v >> 11], kExpand6.table[(v >> 5) & 63],
           kExpand5.table[v & 31], 255}};
}
inline Pixel FromARGB1555(uint16_t v) {
  // The colour is expanded whether or not the alpha bit is set.
  return {{kExpand5.table[(v >> 10) & 31], kExpand5.table[(v >> 5) & 31],
           kExpand5.table[v & 31],
           static_cast<unsigned char>(0u - (v >> 15))}};
}
inline Pixel FromARGB4444(uint16_t v) {
  return {{static_cast<unsigned char>(((v >> 8) & 15) * 17),
           static_cast<unsigned char>(((v >> 4) & 15) * 17),
           static_cast<unsigned char>((v & 15) * 17),
           static_cast<unsigned char>((v >> 12) * 17)}};
}
inline Pixel FromBump(uint16_t v) {
  // v * 255 / 65280 is the high byte for every 16-bit v.
  const auto high = static_cast<unsigned char>(v >> 8);
  return {{high, high, high, 255}};
}

// Every texel value's pixel, for one format.
struct PixelTable {
  Pixel pixel[65536];
};
template <Pixel (*Decode)(uint16_t)>
void BuildPixelTable(PixelTable &table) {
  for (uint32_t v = 0; v < 65536; ++v)
    table.pixel[v] = Decode(static_cast<uint16_t>(v));
}
template <Pixel (*Decode)(uint16_t)>
using LazyPixelTable = pvr::LazyTable<PixelTable, BuildPixelTable<Decode>>;

// Writes n pixels of 3 bytes (plus an alpha byte each when alpha is given)
// or 4 bytes. A 3-byte pixel is stored with one 4-byte copy whose last byte
// the next pixel overwrites; the last pixel is copied with 3 bytes.
template <int Channels, bool WithAlpha, class Lookup>
void ConvertTexels(const uint16_t *texels, size_t n, unsigned char *out,
                   unsigned char *alpha, Lookup lookup) {
  if (n == 0) return;
  for (size_t k = 0; k + 1 < n; ++k) {
    const Pixel p = lookup(texels[k]);
    std::memcpy(out + Channels * k, p.rgba, 4);
    if (WithAlpha) alpha[k] = p.rgba[3];
  }
  const Pixel last = lookup(texels[n - 1]);
  std::memcpy(out + Channels * (n - 1), last.rgba, Channels);
  if (WithAlpha) alpha[n - 1] = last.rgba[3];
}

template <int Channels, Pixel (*Decode)(uint16_t)>
void ConvertTexels(const uint16_t *texels, size_t n, unsigned char *out,
                   unsigned char *alpha) {
  const PixelTable *table = LazyPixelTable<Decode>::For(n);
  if (table) {
    auto lookup = [table](uint16_t v) { return table->pixel[v]; };
    if (alpha)
      ConvertTexels<Channels, true>(texels, n, out, alpha, lookup);
    else
      ConvertTexels<Channels, false>(texels, n, out, alpha, lookup);
  } else {
    if (alpha)
      ConvertTexels<Channels, true>(texels, n, out, alpha, Decode);
    else
      ConvertTexels<Channels, false>(texels, n, out, alpha, Decode);
  }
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
      pvr::ConvertYuv422(texels, width, n, Channels, out, alpha);
      break;
    case PIXEL_BUMP:
      if (alpha)
        ConvertTexels<Channels, true>(texels, n, out, alpha, FromBump);
      else
        ConvertTexels<Channels, false>(texels, n, out, alpha, FromBump);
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
  // On failure everything this call allocated is freed again.
  pvr::LevelGuard<unsigned char> outGuard(outLevels, count);
  pvr::LevelGuard<unsigned char> alphaGuard(alphaLevels,
                                            alphaLevels ? count : 0);
  for (int32_t i = 0; i < count; ++i) {
    outLevels[i] = nullptr;
    if (alphaLevels) alphaLevels[i] = nullptr;
  }
  // Level i measures (width >> i) x (height >> i); a side that reaches 0
  // gives an empty level.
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

PvrResult pvr::ToRGB(int32_t width, int32_t height, PixelFormat pixelFormat,
                     uint16_t *const *texelLevels, unsigned char **rgbLevels,
                     unsigned char **alphaLevels, int32_t count) {
  return ConvertLevels<3>(width, height, pixelFormat, texelLevels, rgbLevels,
                          alphaLevels, count);
}

PvrResult pvr::ToRGBA(int32_t width, int32_t height, PixelFormat pixelFormat,
                      uint16_t *const *texelLevels, unsigned char **rgbaLevels,
                      int32_t count) {
  return ConvertLevels<4>(width, height, pixelFormat, texelLevels, rgbaLevels,
                          nullptr, count);
}

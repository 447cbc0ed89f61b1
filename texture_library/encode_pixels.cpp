// Nearest texel codes of the RGB and ARGB formats. The decoder expands a
// code c of a b-bit channel to c * 255 / (2^b - 1), truncated; the encoder
// picks, for each 8-bit input, the code whose expansion is nearest, the lower
// code on a tie. Every expansion is distinct, so a decoded texel encodes back
// to itself.
#include <cmath>
#include <cstring>

#include "encode_internal.h"

namespace {

// The decoder's expansion of one code.
template <unsigned Max>
constexpr unsigned Expand(unsigned code) {
  return Max == 1 ? code * 255 : code * 255 / Max;
}

// Nearest code of every 8-bit value.
template <unsigned Max>
struct NearestCode {
  uint8_t code[256];
  constexpr NearestCode() : code() {
    for (unsigned v = 0; v < 256; ++v) {
      unsigned best = 0, bestDistance = 256;
      for (unsigned c = 0; c <= Max; ++c) {
        const unsigned e = Expand<Max>(c);
        const unsigned distance = e > v ? e - v : v - e;
        if (distance < bestDistance) {  // strict: a tie keeps the lower code
          best = c;
          bestDistance = distance;
        }
      }
      code[v] = static_cast<uint8_t>(best);
    }
  }
};
constexpr NearestCode<1> kNearest1;
constexpr NearestCode<15> kNearest4;
constexpr NearestCode<31> kNearest5;
constexpr NearestCode<63> kNearest6;

uint16_t EncodeRgb(PixelFormat format, const unsigned char *p) {
  switch (format) {
    case PIXEL_RGB565:
      return static_cast<uint16_t>(kNearest5.code[p[0]] << 11 |
                                   kNearest6.code[p[1]] << 5 |
                                   kNearest5.code[p[2]]);
    case PIXEL_ARGB1555:
      return static_cast<uint16_t>(kNearest1.code[p[3]] << 15 |
                                   kNearest5.code[p[0]] << 10 |
                                   kNearest5.code[p[1]] << 5 |
                                   kNearest5.code[p[2]]);
    default:  // PIXEL_ARGB4444
      return static_cast<uint16_t>(kNearest4.code[p[3]] << 12 |
                                   kNearest4.code[p[0]] << 8 |
                                   kNearest4.code[p[1]] << 4 |
                                   kNearest4.code[p[2]]);
  }
}

// Nearest code of a value between 0 and 255 that need not be whole: the
// code nearest to its rounded value or one of that code's neighbours.
template <unsigned Max>
unsigned NearestOf(float value, const NearestCode<Max> &table) {
  const float v = !(value > 0.0f) ? 0.0f : value > 255.0f ? 255.0f : value;
  const unsigned start = table.code[static_cast<unsigned>(std::lround(v))];
  unsigned best = start;
  float bestDistance = std::fabs(static_cast<float>(Expand<Max>(start)) - v);
  for (unsigned c = start > 0 ? start - 1 : 0; c <= start + 1 && c <= Max;
       ++c) {
    const float distance = std::fabs(static_cast<float>(Expand<Max>(c)) - v);
    if (distance < bestDistance || (distance == bestDistance && c < best)) {
      best = c;
      bestDistance = distance;
    }
  }
  return best;
}

uint16_t EncodeRgbFloat(PixelFormat format, const float *p) {
  switch (format) {
    case PIXEL_RGB565:
      return static_cast<uint16_t>(NearestOf(p[0], kNearest5) << 11 |
                                   NearestOf(p[1], kNearest6) << 5 |
                                   NearestOf(p[2], kNearest5));
    case PIXEL_ARGB1555:
      return static_cast<uint16_t>(NearestOf(p[3], kNearest1) << 15 |
                                   NearestOf(p[0], kNearest5) << 10 |
                                   NearestOf(p[1], kNearest5) << 5 |
                                   NearestOf(p[2], kNearest5));
    default:  // PIXEL_ARGB4444
      return static_cast<uint16_t>(NearestOf(p[3], kNearest4) << 12 |
                                   NearestOf(p[0], kNearest4) << 8 |
                                   NearestOf(p[1], kNearest4) << 4 |
                                   NearestOf(p[2], kNearest4));
  }
}

}  // namespace

namespace pvr {

bool EncodableFormat(PixelFormat format) {
  return format == PIXEL_RGB565 || format == PIXEL_ARGB1555 ||
         format == PIXEL_ARGB4444 || format == PIXEL_YUV422;
}

bool FormatHasAlpha(PixelFormat format) {
  return format == PIXEL_ARGB1555 || format == PIXEL_ARGB4444;
}

void EncodeTexels(PixelFormat format, const unsigned char *rgba, size_t n,
                  uint16_t *texels) {
  if (format != PIXEL_YUV422) {
    for (size_t k = 0; k < n; ++k) texels[k] = EncodeRgb(format, rgba + 4 * k);
    return;
  }
  auto colour = [rgba](size_t k, float *out) {
    for (int c = 0; c < 3; ++c) out[c] = rgba[4 * k + c];
  };
  float p0[3], p1[3];
  size_t k = 0;
  for (; k + 1 < n; k += 2) {
    // A pair the same as the one before (flat areas) is not searched again.
    if (k >= 2 && std::memcmp(rgba + 4 * k, rgba + 4 * (k - 2), 3) == 0 &&
        std::memcmp(rgba + 4 * k + 4, rgba + 4 * (k - 1), 3) == 0) {
      texels[k] = texels[k - 2];
      texels[k + 1] = texels[k - 1];
      continue;
    }
    colour(k, p0);
    colour(k + 1, p1);
    EncodeYuvPair(p0, p1, texels + k);
  }
  if (k < n) {
    colour(k, p0);
    texels[k] = EncodeYuvSingle(p0);
  }
}

void EncodeBlock(PixelFormat format, const float *rgba16, uint16_t *texels4) {
  if (format != PIXEL_YUV422) {
    for (int t = 0; t < 4; ++t)
      texels4[t] = EncodeRgbFloat(format, rgba16 + 4 * t);
    return;
  }
  // Upper row (0,0) and (1,0) are texels 0 and 2, the lower row 1 and 3.
  uint16_t upper[2], lower[2];
  EncodeYuvPair(rgba16, rgba16 + 8, upper);
  EncodeYuvPair(rgba16 + 4, rgba16 + 12, lower);
  texels4[0] = upper[0];
  texels4[2] = upper[1];
  texels4[1] = lower[0];
  texels4[3] = lower[1];
}

}  // namespace pvr

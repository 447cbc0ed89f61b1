// Mip levels: a 2 x 2 box filter in linear light.
//
// Averaging sRGB-encoded values directly darkens every edge between light
// and dark (the mean of black and white would come out as 128, which shows
// as about 22 % grey instead of 50 %), so the colour channels are decoded to
// linear light, averaged, and encoded again. The colours are weighted by
// alpha: a transparent texel's colour is invisible and must not bleed into
// its neighbours. Alpha, a coverage, is averaged as it is. The chain runs in
// floating point from level 0 down; each level is rounded to 8 bits once.
#include <cmath>

#include "encode_internal.h"

namespace {

// One texel in linear light: red, green, blue (0..1) and alpha (0..1).
struct Linear {
  float c[4];
};

float ToSrgb(float linear) {
  if (!(linear > 0.0f)) return 0.0f;
  if (linear >= 1.0f) return 1.0f;
  return linear <= 0.0031308f
             ? linear * 12.92f
             : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

unsigned char ToByte(float unit) {
  const float v = unit * 255.0f + 0.5f;
  return static_cast<unsigned char>(!(v > 0.0f) ? 0 : v >= 255.0f ? 255 : v);
}

// The 2 x 2 texels at (2x, 2y) of a level of side `side` into one.
Linear Box(const Linear *level, int32_t side, int32_t x, int32_t y) {
  const Linear *t[4] = {
      level + (2 * static_cast<size_t>(y)) * side + 2 * x,
      level + (2 * static_cast<size_t>(y)) * side + 2 * x + 1,
      level + (2 * static_cast<size_t>(y) + 1) * side + 2 * x,
      level + (2 * static_cast<size_t>(y) + 1) * side + 2 * x + 1};
  float alpha = 0, colour[3] = {0, 0, 0}, plain[3] = {0, 0, 0};
  for (const Linear *texel : t) {
    alpha += texel->c[3];
    for (int c = 0; c < 3; ++c) {
      colour[c] += texel->c[c] * texel->c[3];
      plain[c] += texel->c[c];
    }
  }
  Linear out;
  for (int c = 0; c < 3; ++c)
    out.c[c] = alpha > 0 ? colour[c] / alpha : plain[c] * 0.25f;
  out.c[3] = alpha * 0.25f;
  return out;
}

}  // namespace

namespace pvr {

PvrResult BuildMipLevels(Array<unsigned char> *levels, int32_t side,
                         int32_t count) {
  if (count <= 1) return PVR_OK;
  float toLinear[256];
  for (int v = 0; v < 256; ++v) {
    const float s = v / 255.0f;
    toLinear[v] =
        s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
  }
  const size_t texels0 = static_cast<size_t>(side) * side;
  Array<Linear> upper, lower;
  if (!upper.Allocate(texels0) || !lower.Allocate(texels0 / 4))
    return PVR_ERR_MEMORY;
  const unsigned char *rgba = levels[0].data();
  for (size_t k = 0; k < texels0; ++k)
    for (int c = 0; c < 4; ++c)
      upper[k].c[c] = c < 3 ? toLinear[rgba[4 * k + c]] : rgba[4 * k + 3] / 255.0f;

  for (int32_t i = 1; i < count; ++i) {
    const int32_t half = side >> 1;
    const size_t texels = static_cast<size_t>(half) * half;
    if (!levels[i].Allocate(4 * texels)) return PVR_ERR_MEMORY;
    unsigned char *out = levels[i].data();
    for (int32_t y = 0; y < half; ++y) {
      for (int32_t x = 0; x < half; ++x) {
        const size_t k = static_cast<size_t>(y) * half + x;
        const Linear texel = Box(upper.data(), side, x, y);
        lower[k] = texel;
        for (int c = 0; c < 3; ++c) out[4 * k + c] = ToByte(ToSrgb(texel.c[c]));
        out[4 * k + 3] = ToByte(texel.c[3]);
      }
    }
    upper.Swap(lower);
    side = half;
  }
  return PVR_OK;
}

}  // namespace pvr

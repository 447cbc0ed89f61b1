// The nearest YUV422 pair of texels for two pixels.
//
// The decoder gives each channel of a pixel as (Y + a) with an offset a that
// depends on the pair's U and V alone, rounded through single precision and
// clamped to 0..255. So for a fixed U and V the best Y of each pixel is a
// one-dimensional question, and the pair's error is a function of U and V.
// The search starts where the linear model (no rounding, no clamping) fits
// best in the least-squares sense, with the channels that clamping already
// satisfies (a target of 0 or 255 that the model overshoots) left out of the
// fit, and then walks to the neighbouring (U, V) with the lowest exact error
// until none is lower. Every error is measured with the decoder's own
// arithmetic, below.
#include <algorithm>
#include <cmath>

#include "encode_internal.h"
#include "yuv_constants.h"

namespace {

// The decoder's constants and operation order:
//   red   = ((V * kRedV - U * kRedU) + Y) - kRedOff
//   green = (Y - (U * kGreenU + V * kGreenV)) + kGreenOff
//   blue  = ((U * kBlueU - V * kBlueV) + Y) - kBlueOff
using namespace pvr::yuv;  // the conversion's constants

// The parts of each channel that depend on U and V only.
struct Chroma {
  double red, green, blue;
};
inline Chroma ChromaOf(int u, int v) {
  return {v * kRedV - u * kRedU, u * kGreenU + v * kGreenV,
          u * kBlueU - v * kBlueV};
}

// Rounded through single precision, clamped, rounded half up.
inline int ChannelByte(double x) {
  const float c = static_cast<float>(x);
  if (c < 0.0f) return 0;
  if (c > 255.0f) return 255;
  return static_cast<int>(static_cast<double>(c) + 0.5);
}

inline void Decode(const Chroma &ch, int y, int *rgb) {
  rgb[0] = ChannelByte((ch.red + y) - kRedOff);
  rgb[1] = ChannelByte((y - ch.green) + kGreenOff);
  rgb[2] = ChannelByte((ch.blue + y) - kBlueOff);
}

inline double PixelError(const Chroma &ch, int y, const float *p) {
  int rgb[3];
  Decode(ch, y, rgb);
  double error = 0;
  for (int c = 0; c < 3; ++c) {
    const double d = rgb[c] - static_cast<double>(p[c]);
    error += d * d;
  }
  return error;
}

// A target at 0 or 255 is met by any value that clamps to it.
inline bool AtTop(float target) { return target >= 254.5f; }
inline bool AtBottom(float target) { return target <= 0.5f; }

inline int ClampCode(double value) {
  if (!(value > 0.0)) return 0;  // also NaN
  if (value >= 255.0) return 255;
  return static_cast<int>(std::lround(value));
}

struct LumaFit {
  int y;
  double error;
};

// The best Y for one pixel under a pair's U and V. The channels are Y + a[c]
// before rounding; a channel whose target clamping meets drops out of the
// mean that estimates Y. The estimate's neighbours are measured exactly.
LumaFit BestLuma(const Chroma &ch, const float *p) {
  const double a[3] = {ch.red - kRedOff, kGreenOff - ch.green,
                       ch.blue - kBlueOff};
  bool active[3] = {true, true, true};
  double y = 0;
  int activeCount = 3;
  for (int round = 0; round < 3; ++round) {
    double sum = 0;
    for (int c = 0; c < 3; ++c)
      if (active[c]) sum += p[c] - a[c];
    if (activeCount == 0) {
      // Every target is met by clamping somewhere: the lowest Y that
      // reaches every 255 (or the highest that keeps every 0).
      double low = 0, high = 255;
      for (int c = 0; c < 3; ++c) {
        if (AtTop(p[c]) && 255 - a[c] > low) low = 255 - a[c];
        if (AtBottom(p[c]) && -a[c] < high) high = -a[c];
      }
      y = low > 0 ? std::ceil(low) : std::floor(high);
      break;
    }
    y = sum / activeCount;
    bool changed = false;
    activeCount = 0;
    for (int c = 0; c < 3; ++c) {
      const double value = y + a[c];
      const bool met = (AtTop(p[c]) && value > 255.0) ||
                       (AtBottom(p[c]) && value < 0.0);
      changed |= active[c] == met;
      active[c] = !met;
      activeCount += !met;
    }
    if (!changed) break;
  }
  const int centre = ClampCode(y);
  LumaFit best{centre, PixelError(ch, centre, p)};
  for (int y2 = centre - 1; y2 <= centre + 1; y2 += 2) {
    if (y2 < 0 || y2 > 255) continue;
    const double error = PixelError(ch, y2, p);
    if (error < best.error || (error == best.error && y2 < best.y))
      best = {y2, error};
  }
  return best;
}

struct PairFit {
  int u, v, y0, y1;
  double error;
};

PairFit MeasurePair(const float *p0, const float *p1, int u, int v) {
  const Chroma ch = ChromaOf(u, v);
  const LumaFit f0 = BestLuma(ch, p0), f1 = BestLuma(ch, p1);
  return {u, v, f0.y, f1.y, f0.error + f1.error};
}

// (error, U, V) in lexicographic order: lower wins.
inline bool Better(const PairFit &a, const PairFit &b) {
  if (a.error != b.error) return a.error < b.error;
  if (a.u != b.u) return a.u < b.u;
  return a.v < b.v;
}

// The linear model: channel c of a pixel = Y + k[c] . (U, V) + o[c].
constexpr double kModelK[3][2] = {
    {-kRedU, kRedV}, {-kGreenU, -kGreenV}, {kBlueU, -kBlueV}};
constexpr double kModelO[3] = {-kRedOff, kGreenOff, -kBlueOff};

// Least-squares U and V of the linear model for both pixels, each pixel
// with its own Y, leaving out the channels that clamping meets. A faint pull
// towards grey (128, 128) settles what the targets leave open (a white pair
// says nothing about its chroma).
// How far beyond 0 or 255 the fit aims a channel whose target clamping
// meets, so that rounding keeps it there.
constexpr double kClampMargin = 8.0;

void FitChroma(const float *const pixels[2], double *uOut, double *vOut) {
  bool active[2][3] = {{true, true, true}, {true, true, true}};
  float shifted[2][3];
  for (int i = 0; i < 2; ++i)
    for (int c = 0; c < 3; ++c) {
      const float t = pixels[i][c];
      shifted[i][c] = AtTop(t) ? 255.0f + kClampMargin : AtBottom(t) ? -kClampMargin : t;
    }
  double u = 128, v = 128;
  for (int round = 0; round < 4; ++round) {
    constexpr double kPull = 1e-3;
    double a00 = kPull, a01 = 0, a11 = kPull;
    double b0 = kPull * 128, b1 = kPull * 128;
    for (int i = 0; i < 2; ++i) {
      const float *p = shifted[i];
      int n = 0;
      double k0 = 0, k1 = 0, t = 0;
      for (int c = 0; c < 3; ++c) {
        if (!active[i][c]) continue;
        ++n;
        k0 += kModelK[c][0];
        k1 += kModelK[c][1];
        t += p[c] - kModelO[c];
      }
      if (n < 2) continue;  // the pixel's own Y absorbs a single channel
      k0 /= n;
      k1 /= n;
      t /= n;
      for (int c = 0; c < 3; ++c) {
        if (!active[i][c]) continue;
        const double r0 = kModelK[c][0] - k0, r1 = kModelK[c][1] - k1;
        const double rhs = (p[c] - kModelO[c]) - t;
        a00 += r0 * r0;
        a01 += r0 * r1;
        a11 += r1 * r1;
        b0 += r0 * rhs;
        b1 += r1 * rhs;
      }
    }
    const double det = a00 * a11 - a01 * a01;
    u = (b0 * a11 - b1 * a01) / det;
    v = (a00 * b1 - a01 * b0) / det;
    u = u < 0 ? 0 : u > 255 ? 255 : u;
    v = v < 0 ? 0 : v > 255 ? 255 : v;

    bool changed = false;
    for (int i = 0; i < 2; ++i) {
      const float *p = shifted[i];
      double sum = 0;
      int n = 0;
      for (int c = 0; c < 3; ++c) {
        if (!active[i][c]) continue;
        sum += p[c] - kModelO[c] - kModelK[c][0] * u - kModelK[c][1] * v;
        ++n;
      }
      if (n == 0) continue;
      double y = sum / n;
      y = y < 0 ? 0 : y > 255 ? 255 : y;
      for (int c = 0; c < 3; ++c) {
        const double value =
            y + kModelK[c][0] * u + kModelK[c][1] * v + kModelO[c];
        const bool met = (AtTop(pixels[i][c]) && value > 255.0 + kClampMargin) ||
                         (AtBottom(pixels[i][c]) && value < -kClampMargin);
        changed |= active[i][c] == met;
        active[i][c] = !met;
      }
    }
    if (!changed) break;
  }
  *uOut = u;
  *vOut = v;
}

// The search for an exact pair when some target lies at 0 or 255. The
// pixels' channels then leave U and V free along thin strips, where the
// rounding of Y makes the error climb and fall in steps that a walk cannot
// cross. Every U is tried instead: the linear model bounds, for each pair of
// limits on a pixel's Y (a channel's own, or 0..255), the V for which they
// can both hold, and only the V inside all bounds are measured exactly.
// Returns a pair with error 0 when it finds one, else `best` unchanged.
PairFit ExactSearch(const float *p0, const float *p1, PairFit best) {
  struct Limit {
    double constant;  // the limit on Y is constant - k . (U, V)
    double k[2];
  };
  struct Bound {  // g[0] * U + g[1] * V <= rhs
    double g[2], rhs;
  };
  Bound bounds[32];
  int count = 0;
  constexpr double kSlack = 0.02;  // the model's rounding, generously
  for (const float *p : {p0, p1}) {
    Limit lower[4], upper[4];
    int nl = 0, nu = 0;
    lower[nl++] = {0.0, {0.0, 0.0}};
    upper[nu++] = {255.0, {0.0, 0.0}};
    for (int c = 0; c < 3; ++c) {
      // Y + k . (U, V) + o rounds to the target, or clamps to it.
      const double k0 = kModelK[c][0], k1 = kModelK[c][1];
      const double base = p[c] - kModelO[c];
      if (!AtBottom(p[c]))
        lower[nl++] = {AtTop(p[c]) ? 254.5 - kModelO[c] : base - 0.5, {k0, k1}};
      if (!AtTop(p[c]))
        upper[nu++] = {AtBottom(p[c]) ? 0.5 - kModelO[c] : base + 0.5, {k0, k1}};
    }
    for (int l = 0; l < nl; ++l)
      for (int u = 0; u < nu; ++u) {
        const Bound b = {{upper[u].k[0] - lower[l].k[0],
                          upper[u].k[1] - lower[l].k[1]},
                         upper[u].constant - lower[l].constant + kSlack};
        if (b.g[0] != 0 || b.g[1] != 0) bounds[count++] = b;
      }
  }
  // The U for which some V in 0..255 meets each bound on its own.
  double uLow = 0, uHigh = 255;
  for (int b = 0; b < count; ++b) {
    const double g0 = bounds[b].g[0], g1 = bounds[b].g[1];
    const double rest = bounds[b].rhs - (g1 < 0 ? g1 * 255 : 0);
    if (g0 > 0) {
      uHigh = std::min(uHigh, rest / g0);
    } else if (g0 < 0) {
      uLow = std::max(uLow, rest / g0);
    } else if (rest < 0) {
      return best;
    }
  }
  if (!(uLow <= uHigh)) return best;
  for (int u = static_cast<int>(std::ceil(uLow)); u <= uHigh; ++u) {
    double vLow = 0, vHigh = 255;
    for (int b = 0; b < count && vLow <= vHigh; ++b) {
      const double rest = bounds[b].rhs - bounds[b].g[0] * u;
      const double g = bounds[b].g[1];
      if (g > 0) {
        vHigh = std::min(vHigh, rest / g);
      } else if (g < 0) {
        vLow = std::max(vLow, rest / g);
      } else if (rest < 0) {
        vHigh = -1;
      }
    }
    if (!(vLow <= vHigh)) continue;
    for (int v = static_cast<int>(std::ceil(vLow)); v <= vHigh; ++v) {
      const PairFit fit = MeasurePair(p0, p1, u, v);
      if (fit.error == 0) return fit;
    }
  }
  return best;
}

inline uint16_t Texel(int y, int chroma) {
  return static_cast<uint16_t>(y << 8 | chroma);
}

}  // namespace

namespace pvr {

void EncodeYuvPair(const float *p0, const float *p1, uint16_t *texels2) {
  const float *pixels[2] = {p0, p1};
  double u, v;
  FitChroma(pixels, &u, &v);
  PairFit best = MeasurePair(p0, p1, ClampCode(u), ClampCode(v));
  // Walk downhill: move to the best of the eight neighbours at distance
  // `reach` while one is better. The walk ends: every move strictly lowers
  // the (error, U, V) order. Most walks are a step or two; one that goes on
  // (clamped targets can put the start far off) continues with reaches of
  // 8, 4, 2 and 1, which cross the distance in few steps.
  auto walk = [&](int reach, int maxSteps) {
    for (int step = 0; step < maxSteps && best.error > 0; ++step) {
      PairFit next = best;
      for (int du = -reach; du <= reach; du += reach) {
        for (int dv = -reach; dv <= reach; dv += reach) {
          const int nu = best.u + du, nv = best.v + dv;
          if ((du == 0 && dv == 0) || nu < 0 || nu > 255 || nv < 0 ||
              nv > 255)
            continue;
          const PairFit fit = MeasurePair(p0, p1, nu, nv);
          if (fit.error < best.error && Better(fit, next)) next = fit;
        }
      }
      if (next.u == best.u && next.v == best.v) return false;
      best = next;
    }
    return best.error > 0;
  };
  if (walk(1, 3))
    for (int reach = 8; reach >= 1; reach /= 2) walk(reach, 256);
  if (best.error > 0) {
    bool clamped = false;
    for (int c = 0; c < 3; ++c)
      clamped |= AtTop(p0[c]) || AtBottom(p0[c]) || AtTop(p1[c]) || AtBottom(p1[c]);
    if (clamped) best = ExactSearch(p0, p1, best);
  }
  texels2[0] = Texel(best.y0, best.u);
  texels2[1] = Texel(best.y1, best.v);
}

uint16_t EncodeYuvSingle(const float *p) {
  // One texel is its own pair: U and V are the same byte. Few enough
  // choices to measure them all.
  int bestChroma = 0;
  LumaFit best{0, 1e300};
  for (int c = 0; c < 256; ++c) {
    const LumaFit fit = BestLuma(ChromaOf(c, c), p);
    if (fit.error < best.error) {
      best = fit;
      bestChroma = c;
    }
  }
  return Texel(best.y, bestChroma);
}

void DecodeYuv(int y, int u, int v, unsigned char *rgb) {
  int channels[3];
  Decode(ChromaOf(u, v), y, channels);
  for (int c = 0; c < 3; ++c) rgb[c] = static_cast<unsigned char>(channels[c]);
}

}  // namespace pvr

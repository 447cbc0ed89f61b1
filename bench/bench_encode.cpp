// Encoding quality and speed, each figure beside a baseline computed in the
// same run:
//   1. VQ and small-VQ quality (PSNR of level 0, RGB565) against a plain,
//      careful k-means written here: k-means++ seeding and Lloyd
//      iterations to convergence with a full nearest search, its centroids
//      rounded to the nearest RGB565 codes and every block given the
//      nearest of those.
//   2. YUV422 quality against the textbook per-pair conversion (BT.601
//      luma per pixel, the pair's mean chroma), both decoded by the library.
//   3. Encode time of 1024 x 1024 textures, thread CPU time (the machine is
//      shared), median of a few runs, stated also as a ratio to one full
//      nearest-entry pass of the same blocks (the unit of work of a k-means
//      iteration). The VQ target is at most 3 s.
// The test images are generated here: gradients, smooth noise with grain,
// flat shapes with hard edges, text-like strokes, and a landscape.
//
// usage: bench_encode [--quick]   (--quick: smaller images, one run each)
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <texmill/pvr.h>

#include "bench_common.h"
#include "encode_internal.h"

namespace {

using Image = std::vector<unsigned char>;  // RGBA, rows without gaps

// ---- Test images ------------------------------------------------------------

using bench::Random;

// A pseudo-random number in [0, 1).
double Unit(Random &random) { return (random.Next() >> 8) / 16777216.0; }

// Clamps to [0, 255] and rounds half up by adding 0.5 before the truncating cast: 127.5 becomes
// 128, 254.6 becomes 255 and -3 becomes 0.
unsigned char Byte(double v) {
  return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5);
}

// The order of kKinds sets the row order of every table, and main adds each kind's enum value to a
// per-section base to get its seed.
enum class Kind { kGradient, kNoise, kEdges, kText, kLandscape };
const Kind kKinds[] = {Kind::kGradient, Kind::kNoise, Kind::kEdges,
                       Kind::kText, Kind::kLandscape};
// The default branch also serves kLandscape, so a new kind added without a case here prints as
// "landscape".
const char *Name(Kind kind) {
  switch (kind) {
    case Kind::kGradient: return "gradient";
    case Kind::kNoise: return "noise";
    case Kind::kEdges: return "edges";
    case Kind::kText: return "text";
    default: return "landscape";
  }
}

// Returns side * side RGBA pixels in row order; for one seed the result is always the same, and
// only the noise, edges, text and landscape kinds draw from the generator.
Image MakeImage(Kind kind, int side, uint32_t seed) {
  Image image(static_cast<size_t>(side) * side * 4);
  Random random(seed);
  // Every write goes through Byte, so colour formulas that overshoot 0 or 255 are clamped rather
  // than wrapped.
  auto put = [&](int x, int y, double r, double g, double b, double a) {
    unsigned char *p = &image[4 * (static_cast<size_t>(y) * side + x)];
    p[0] = Byte(r);
    p[1] = Byte(g);
    p[2] = Byte(b);
    p[3] = Byte(a);
  };
  // Uniform in [-amount / 2, amount / 2), so grain(24) adds at most about 12 levels either way and
  // grain(10) about 5.
  auto grain = [&](double amount) { return (Unit(random) - 0.5) * amount; };
  switch (kind) {
    case Kind::kGradient:
      // Smooth two-dimensional colour and alpha ramps.
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          const double u = x / double(side), v = y / double(side);
          // Alpha runs from 128 at the left edge to almost 255 at the right, so the ramp is never
          // fully transparent.
          put(x, y, 255 * u, 255 * v, 255 * (1 - u * v), 255 * (0.5 + 0.5 * u));
        }
      break;
    case Kind::kNoise:
      // Four octaves of waves per channel plus +-12 levels of grain.
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          double r = 0, g = 0, b = 0;
          for (int o = 1; o <= 4; ++o) {
            // The frequency grows with the square of the octave (3 / side for the first, 48 / side
            // for the fourth), while each octave's amplitude falls as 60 / o.
            const double f = o * o * 3.0 / side;
            r += std::sin(x * f * 1.3 + o) * std::cos(y * f * 0.7 + 2 * o) * 60 / o;
            g += std::sin(x * f * 0.9 + 3 * o + y * f * 0.4) * 60 / o;
            b += std::cos(y * f * 1.1 + o + x * f * 0.3) * 60 / o;
          }
          put(x, y, 128 + r + grain(24), 128 + g + grain(24),
              128 + b + grain(24), 255);
        }
      break;
    case Kind::kEdges: {
      // Eight flat colours in bands and rings, one of them transparent.
      double colours[8][3];
      for (auto &c : colours)
        for (double &v : c) v = Unit(random) * 255;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          const double u = x / double(side), v = y / double(side);
          // The band index (u * 6 + v * 3) plus the ring index (distance from the centre times 10)
          // is masked to 0..7; at the centre u = v = 0.5 it is int(4.5) + 0 = 4.
          const int k = (static_cast<int>(u * 6 + v * 3) +
                         static_cast<int>(std::hypot(u - 0.5, v - 0.5) * 10)) & 7;
          put(x, y, colours[k][0], colours[k][1], colours[k][2], k == 3 ? 0 : 255);
        }
      break;
    }
    case Kind::kText: {
      // Dark one-pixel strokes in character cells on a light ground.
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) put(x, y, 235, 230, 215, 255);
      // The floor of 6 keeps cell - 2 at 4 or more for the modulo below; side 128 gives 6, 256
      // gives 8 and 1024 gives 32.
      const int cell = std::max(6, side / 32);
      // Only whole cells are drawn, so a strip narrower than a cell at the right and bottom stays
      // background; at side 128 with cell 6 that strip is 2 pixels.
      for (int cy = 0; cy + cell <= side; cy += cell)
        for (int cx = 0; cx + cell <= side; cx += cell) {
          const uint32_t glyph = random.Next();
          // One glyph in eight has its low three bits clear and stays empty.
          if ((glyph & 7) == 0) continue;  // a space
          for (int s = 0; s < 3; ++s) {
            // Each of the three strokes takes its offset from bits of the same glyph word, so
            // offsets lie in 0..cell-3 and every stroke stays inside the cell's one-pixel border.
            const int x0 = cx + 1 + static_cast<int>((glyph >> (4 * s)) % (cell - 2));
            const int y0 = cy + 1 + static_cast<int>((glyph >> (4 * s + 2)) % (cell - 2));
            // Bits 12 to 14 choose horizontal or vertical per stroke, and bits 24 up set a blue
            // tint of 40 to 99 shared by the whole glyph.
            const bool across = (glyph >> (12 + s)) & 1;
            for (int t = 0; t < cell - 2; ++t)
              put(across ? cx + 1 + t : x0, across ? y0 : cy + 1 + t, 30, 30,
                  40 + (glyph >> 24) % 60, 255);
          }
        }
      break;
    }
    case Kind::kLandscape:
      // Sky gradient with a sun and its glow, hills, textured ground, grain.
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
          const double u = x / double(side), v = y / double(side);
          // The horizon height varies between about 0.42 and 0.68 of the side; rows above it
          // (smaller v) are sky.
          const double hill = 0.55 + 0.08 * std::sin(u * 9) + 0.05 * std::sin(u * 23 + 1);
          double r, g, b;
          if (v < hill) {
            r = 90 + 100 * v;
            g = 140 + 80 * v;
            b = 230 - 40 * v;
            // The sun sits at (0.7, 0.2) with a flat disc out to radius 0.08 and a glow to 0.15,
            // where t goes linearly from 0 (full glow colour) to 1 (plain sky).
            const double d = std::hypot(u - 0.7, v - 0.2);
            if (d < 0.08) {
              r = 255, g = 240, b = 180;
            } else if (d < 0.15) {
              const double t = (d - 0.08) / 0.07;
              r = r * t + 255 * (1 - t);
              g = g * t + 230 * (1 - t);
              b = b * t + 170 * (1 - t);
            }
          } else {
            // Ground colour brightens with depth below the horizon, four times as fast as v grows.
            const double t = (v - hill) * 4;
            r = 60 + 40 * t + 30 * std::sin(x * 0.3) * std::sin(y * 0.21);
            g = 110 + 30 * t + 25 * std::cos(x * 0.17 + y * 0.05);
            b = 40 + 20 * t;
          }
          put(x, y, r + grain(10), g + grain(10), b + grain(10), 255);
        }
      break;
  }
  return image;
}

// ---- Measuring --------------------------------------------------------------

double ThreadSeconds() {
  // Counts only the calling thread's CPU time, so other load on the machine does not inflate the
  // figures.
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// PSNR over red, green, blue (and alpha when `withAlpha`).
double Psnr(const Image &a, const unsigned char *b, bool withAlpha) {
  // Counts values over a, so b must hold at least a.size() bytes in the same layout; a mean
  // squared error of 1 gives 10 * log10(65025), about 48.13 dB, and identical images report 99.
  double sum = 0;
  size_t count = 0;
  for (size_t k = 0; k < a.size(); k += 4)
    for (int c = 0; c < (withAlpha ? 4 : 3); ++c, ++count) {
      const double d = double(a[k + c]) - b[k + c];
      sum += d * d;
    }
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * count / sum);
}

// result starts as an error so that an Encoded returned early never reads as a success.
struct Encoded {
  PvrResult result = PVR_ERR_ARGUMENT;
  double seconds = 0;
  std::vector<Image> levels;  // decoded RGBA, level 0 first
};

// Only PvrEncode is timed; the decode that follows is not part of the seconds figure.
Encoded EncodeAndDecode(const Image &image, int side, PixelFormat format,
                        Encoding encoding, bool mipmaps) {
  Encoded e;
  unsigned char *file = nullptr;
  size_t size = 0;
  const double start = ThreadSeconds();
  e.result = PvrEncode(image.data(), side, side, format, encoding, mipmaps,
                       nullptr, &file, &size);
  e.seconds = ThreadSeconds() - start;
  if (e.result != PVR_OK) return e;
  // The encoded file is read back through an in-memory stream, so the decoder takes the same path
  // as for a file on disk.
  FILE *stream = fmemopen(file, size, "rb");
  // count goes in as the capacity of levels (32) and comes back as the number of levels decoded.
  int32_t width = 0, height = 0, count = 32;
  unsigned char *levels[32] = {nullptr};
  e.result = PvrReadRGBAFromFile(stream, &width, &height, levels, &count);
  std::fclose(stream);
  std::free(file);
  // On a read failure levels stays empty; file has already been freed above.
  if (e.result != PVR_OK) return e;
  for (int32_t i = 0; i < count; ++i) {
    // Level i of a square texture has side >> i pixels a side, e.g. side 256 and i = 3 give 32 x
    // 32, 4096 bytes.
    const size_t bytes = size_t{4} * static_cast<size_t>(side >> i) * (side >> i);
    e.levels.emplace_back(levels[i], levels[i] + bytes);
    std::free(levels[i]);
  }
  return e;
}

// ---- The reference k-means --------------------------------------------------

constexpr int kDim = 12;  // a 2 x 2 block of red, green, blue
using Block = std::array<float, kDim>;

// The 2 x 2 blocks of a square RGBA level (a 1 x 1 level: its pixel four
// times).
std::vector<Block> Blocks(const unsigned char *rgba, int side) {
  // Alpha is dropped: a block holds only red, green and blue, matching RGB565.
  std::vector<Block> blocks;
  // max with 1 makes a 1 x 1 level yield one block rather than none.
  const int perSide = std::max(side / 2, 1);
  for (int by = 0; by < perSide; ++by)
    for (int bx = 0; bx < perSide; ++bx) {
      Block b;
      for (int t = 0; t < 4; ++t) {
        // t / 2 is the column and t % 2 the row, so a block stores its texels (0,0), (0,1), (1,0),
        // (1,1); the clamp to side - 1 repeats the only pixel of a 1 x 1 level.
        const size_t x = std::min(2 * bx + t / 2, side - 1);
        const size_t y = std::min(2 * by + t % 2, side - 1);
        for (int c = 0; c < 3; ++c) b[3 * t + c] = rgba[4 * (y * side + x) + c];
      }
      blocks.push_back(b);
    }
  return blocks;
}

// Squared Euclidean distance over all twelve values, with no square root, which is enough for
// comparisons and for squared-error sums.
float Distance(const Block &a, const Block &b) {
  float sum = 0;
  for (int d = 0; d < kDim; ++d) sum += (a[d] - b[d]) * (a[d] - b[d]);
  return sum;
}

// The strict less-than gives ties to the lowest index; centroids must not be empty.
size_t NearestOf(const Block &x, const std::vector<Block> &centroids) {
  size_t best = 0;
  float bestDistance = Distance(x, centroids[0]);
  for (size_t j = 1; j < centroids.size(); ++j) {
    const float d = Distance(x, centroids[j]);
    if (d < bestDistance) {
      bestDistance = d;
      best = j;
    }
  }
  return best;
}

// The RGB565 colour nearest to a centroid, as the decoder shows it.
Block Rgb565(const Block &b) {
  Block out;
  for (int d = 0; d < kDim; ++d) {
    // Green (every third value starting at 1) has 64 levels and red and blue 32, each code c shown
    // as c * 255 / max with integer division: code 16 of 31 shows as 131.
    const int max = d % 3 == 1 ? 63 : 31;
    int best = 0;
    for (int c = 1; c <= max; ++c)
      if (std::fabs(c * 255 / max - b[d]) < std::fabs(best * 255 / max - b[d]))
        best = c;
    out[d] = static_cast<float>(best * 255 / max);
  }
  return out;
}

// One full nearest pass of every block over `entries` centroids: the
// baseline unit of the timings.
double NearestPassSeconds(const std::vector<Block> &blocks, int entries) {
  // The first `entries` blocks serve as centroids, so blocks must hold at least that many; at 1024
  // x 1024 there are 262144 blocks.
  std::vector<Block> centroids(blocks.begin(), blocks.begin() + entries);
  const double start = ThreadSeconds();
  size_t sum = 0;
  for (const Block &b : blocks) sum += NearestOf(b, centroids);
  const double seconds = ThreadSeconds() - start;
  // Using the sum makes the pass's result observable, so the loop cannot be removed as dead code.
  if (sum == size_t(-1)) std::puts("");  // keeps the pass
  return seconds;
}

// k-means++ seeding and Lloyd to convergence (at most 100 iterations); the
// centroids come back rounded to RGB565.
std::vector<Block> ReferenceCodebook(const std::vector<Block> &blocks,
                                     int entries, uint32_t seed) {
  Random random(seed);
  // The first seed centroid is a uniformly chosen block, and nearest then holds each block's
  // squared distance to its closest centroid so far.
  std::vector<Block> centroids{blocks[random.Next() % blocks.size()]};
  std::vector<float> nearest(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i)
    nearest[i] = Distance(blocks[i], centroids[0]);
  while (centroids.size() < static_cast<size_t>(entries)) {
    double total = 0;
    for (float d : nearest) total += d;
    // A zero total means every block already equals a centroid, so the codebook may come back with
    // fewer than `entries` entries.
    if (total == 0) break;
    double pick = Unit(random) * total;
    size_t chosen = 0;
    while (chosen + 1 < blocks.size() && (pick -= nearest[chosen]) > 0) ++chosen;
    centroids.push_back(blocks[chosen]);
    for (size_t i = 0; i < blocks.size(); ++i)
      nearest[i] = std::min(nearest[i], Distance(blocks[i], centroids.back()));
  }
  // size_t(-1) matches no centroid, so the first assignment pass always counts as changed and at
  // least one update runs.
  std::vector<size_t> cell(blocks.size(), size_t(-1));
  for (int iteration = 0; iteration < 100; ++iteration) {
    bool changed = false;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const size_t j = NearestOf(blocks[i], centroids);
      changed |= j != cell[i];
      cell[i] = j;
    }
    // Stops once no block changes centroid, which is Lloyd convergence; otherwise the loop ends
    // after 100 iterations.
    if (!changed) break;
    std::vector<std::array<double, kDim>> sums(centroids.size());
    std::vector<size_t> counts(centroids.size(), 0);
    for (size_t i = 0; i < blocks.size(); ++i) {
      for (int d = 0; d < kDim; ++d) sums[cell[i]][d] += blocks[i][d];
      ++counts[cell[i]];
    }
    // A centroid that lost all its blocks keeps its previous value instead of dividing by zero.
    for (size_t j = 0; j < centroids.size(); ++j)
      if (counts[j])
        for (int d = 0; d < kDim; ++d)
          centroids[j][d] = static_cast<float>(sums[j][d] / counts[j]);
  }
  // Rounding comes after convergence, and blocks are not reassigned here; callers find each
  // block's nearest rounded entry again.
  for (Block &c : centroids) c = Rgb565(c);
  return centroids;
}

// Squared error of a level's blocks against a codebook, each block taking
// its nearest entry; a 1 x 1 level counts its one texel.
struct Error {
  // sum is squared error and values the number of channel values it covers, so errors of different
  // levels can be added before one PSNR is taken.
  double sum = 0;
  double values = 0;
  void Add(const Error &e) {
    sum += e.sum;
    values += e.values;
  }
  double Psnr() const {
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * values / sum);
  }
};
Error CodebookError(const std::vector<Block> &blocks, bool single,
                    const std::vector<Block> &codebook) {
  Error e;
  for (const Block &b : blocks) {
    const Block &entry = codebook[NearestOf(b, codebook)];
    // A 1 x 1 level's block is its pixel four times, so a quarter of the block distance over 3
    // values counts that one texel once.
    e.sum += single ? Distance(b, entry) / 4 : Distance(b, entry);
    e.values += single ? 3 : kDim;
  }
  return e;
}
// Pairs target and decoded blocks by index, so both lists must come from levels of the same side.
Error BlockError(const std::vector<Block> &target,
                 const std::vector<Block> &decoded, bool single) {
  Error e;
  for (size_t i = 0; i < target.size(); ++i) {
    e.sum += single ? Distance(target[i], decoded[i]) / 4
                    : Distance(target[i], decoded[i]);
    e.values += single ? 3 : kDim;
  }
  return e;
}

// The levels an encoding of `image` stores, as the encoder makes them:
// opaque (RGB565 has no alpha), mip levels by the library's own filter.
std::vector<Image> TargetLevels(const Image &image, int side, bool mipmaps) {
  // Alpha is forced to 255 in the copy, so the alpha of the test images plays no part in the VQ
  // comparison.
  Image opaque = image;
  for (size_t k = 3; k < opaque.size(); k += 4) opaque[k] = 255;
  if (!mipmaps) return {opaque};
  // arrays[0] receives the opaque level 0 and BuildMipLevels derives the smaller levels from it.
  const int32_t count = PvrLevelCount(side);
  std::vector<pvr::Array<unsigned char>> arrays(static_cast<size_t>(count));
  arrays[0].Allocate(opaque.size());
  std::memcpy(arrays[0].data(), opaque.data(), opaque.size());
  std::vector<Image> levels;
  // On failure the result is empty, and main then reports the case as failed because the level
  // counts differ.
  if (pvr::BuildMipLevels(arrays.data(), side, count) != PVR_OK) return levels;
  for (int32_t i = 0; i < count; ++i) {
    const size_t bytes = size_t{4} * static_cast<size_t>(side >> i) * (side >> i);
    levels.emplace_back(arrays[i].data(), arrays[i].data() + bytes);
  }
  return levels;
}

// ---- The YUV422 baseline ----------------------------------------------------

// BT.601 luma of each pixel, mean chroma of the pair, rounded: what a
// straightforward converter writes.
Image TextbookYuvFile(const Image &image, int side) {
  std::vector<uint16_t> texels(static_cast<size_t>(side) * side);
  // Texels are taken in consecutive pairs in row order, so the pixel count must be even; each pair
  // shares one u and one v computed from its mean colour.
  for (size_t k = 0; k < texels.size(); k += 2) {
    const unsigned char *a = &image[4 * k], *b = &image[4 * k + 4];
    auto luma = [](const unsigned char *p) {
      return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    };
    const double r = (a[0] + b[0]) / 2.0, g = (a[1] + b[1]) / 2.0,
                 bl = (a[2] + b[2]) / 2.0;
    const unsigned u = Byte(-0.169 * r - 0.331 * g + 0.5 * bl + 128);
    const unsigned v = Byte(0.5 * r - 0.419 * g - 0.081 * bl + 128);
    // Luma goes in the high byte of each texel, u in the low byte of the first texel of the pair
    // and v in that of the second.
    texels[k] = static_cast<uint16_t>(Byte(luma(a)) << 8 | u);
    texels[k + 1] = static_cast<uint16_t>(Byte(luma(b)) << 8 | v);
  }
  Image file = {'P', 'V', 'R', 'T'};
  // The length field counts 8 header bytes plus the texel data and is written little-endian; side
  // 256 gives 8 + 131072 = 131080.
  const uint32_t length = static_cast<uint32_t>(8 + 2 * texels.size());
  for (int s = 0; s < 32; s += 8) file.push_back(static_cast<unsigned char>(length >> s));
  file.insert(file.end(), {3, 0x09, 0, 0});
  // Width and height are each written as 16 bits, low byte first, and the texels follow in the
  // same byte order.
  for (int s = 0; s < 16; s += 8) file.push_back(static_cast<unsigned char>(side >> s));
  for (int s = 0; s < 16; s += 8) file.push_back(static_cast<unsigned char>(side >> s));
  for (uint16_t t : texels) {
    file.push_back(static_cast<unsigned char>(t));
    file.push_back(static_cast<unsigned char>(t >> 8));
  }
  return file;
}

double DecodedPsnr(const Image &file, const Image &image) {
  // No level count is passed, and only levels[0] is read and freed.
  FILE *stream = fmemopen(const_cast<unsigned char *>(file.data()), file.size(), "rb");
  int32_t width = 0, height = 0;
  unsigned char *levels[1] = {nullptr};
  const PvrResult result =
      PvrReadRGBAFromFile(stream, &width, &height, levels, nullptr);
  std::fclose(stream);
  // A read failure returns -1, which prints in the textbook column.
  if (result != PVR_OK) return -1;
  const double psnr = Psnr(image, levels[0], false);
  std::free(levels[0]);
  return psnr;
}

}  // namespace

int main(int argc, char **argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int qualitySide = quick ? 128 : 256;
  const int timingSide = quick ? 256 : 1024;
  const int runs = quick ? 1 : 3;
  int status = 0;

  std::printf("1. VQ quality, RGB565, PSNR in dB of level 0 and (mipmaps) of "
              "all levels; k-means: the reference\n");
  std::printf("   %-10s %-21s %8s %8s %7s | %8s %8s %7s\n", "image", "layout",
              "texmill", "k-means", "diff", "all lvls", "k-means", "diff");
  struct Vq {
    const char *name;
    Encoding encoding;
    int side;
    bool mipmaps;
  };
  const Vq vqs[] = {
      {"VQ", ENC_VQ, qualitySide, false},
      {"VQ, mipmaps", ENC_VQ, qualitySide, true},
      {"small VQ 128", ENC_SMALLVQ128, 64, false},
      {"small VQ 64, mipmaps", ENC_SMALLVQ64, 32, true},
      {"small VQ 32", ENC_SMALLVQ32, 32, false},
      {"small VQ 16", ENC_SMALLVQ16, 16, false},
  };
  double worst = 99;
  for (const Vq &vq : vqs) {
    // Codebook size for the reference k-means, taken from the encoding.
    const int entries = vq.encoding == ENC_VQ ? 256
                        : vq.encoding == ENC_SMALLVQ128 ? 128
                        : vq.encoding == ENC_SMALLVQ64 ? 64
                        : vq.encoding == ENC_SMALLVQ32 ? 32 : 16;
    for (Kind kind : kKinds) {
      // Quality images use seeds 1 to 5, the YUV section 11 to 15 and the timings 21 to 25, so
      // each section has its own images.
      const Image image = MakeImage(kind, vq.side, 1 + static_cast<uint32_t>(kind));
      const Encoded e = EncodeAndDecode(image, vq.side, PIXEL_RGB565, vq.encoding, vq.mipmaps);
      const std::vector<Image> targets = TargetLevels(image, vq.side, vq.mipmaps);
      // A level count different from the target's is treated as a failure, which also covers an
      // empty target list from TargetLevels.
      if (e.result != PVR_OK || e.levels.size() != targets.size()) {
        std::printf("   %s %s: failed with %d\n", Name(kind), vq.name, e.result);
        status = 1;
        continue;
      }
      // Both sides cluster the blocks of every level into one codebook.
      std::vector<std::vector<Block>> levelBlocks;
      std::vector<Block> all;
      for (size_t i = 0; i < targets.size(); ++i) {
        levelBlocks.push_back(Blocks(targets[i].data(), vq.side >> i));
        all.insert(all.end(), levelBlocks.back().begin(), levelBlocks.back().end());
      }
      Error ours0, oursAll, best0, bestAll;
      for (size_t i = 0; i < targets.size(); ++i) {
        const Error level = BlockError(levelBlocks[i],
                                       Blocks(e.levels[i].data(), vq.side >> i),
                                       (vq.side >> i) == 1);
        if (i == 0) ours0 = level;
        oursAll.Add(level);
      }
      // The reference keeps the best of one or three seeds, chosen by total error over all levels,
      // and best0 is level 0 of that same seed.
      for (uint32_t seed = 1; seed <= (quick ? 1u : 3u); ++seed) {
        const std::vector<Block> codebook = ReferenceCodebook(
            all, std::min<int>(entries, static_cast<int>(all.size())), seed);
        Error level0, levels;
        for (size_t i = 0; i < targets.size(); ++i) {
          const Error level =
              CodebookError(levelBlocks[i], (vq.side >> i) == 1, codebook);
          if (i == 0) level0 = level;
          levels.Add(level);
        }
        if (seed == 1 || levels.sum < bestAll.sum) {
          best0 = level0;
          bestAll = levels;
        }
      }
      const double diff0 = ours0.Psnr() - best0.Psnr();
      const double diffAll = oursAll.Psnr() - bestAll.Psnr();
      // A positive difference means the library beats the reference; worst keeps the least
      // favourable, using all levels for mipmapped cases and level 0 otherwise.
      worst = std::min(worst, vq.mipmaps ? diffAll : diff0);
      std::printf("   %-10s %-21s %8.2f %8.2f %+7.2f", Name(kind), vq.name,
                  ours0.Psnr(), best0.Psnr(), diff0);
      if (vq.mipmaps)
        std::printf(" | %8.2f %8.2f %+7.2f", oursAll.Psnr(), bestAll.Psnr(), diffAll);
      std::printf("\n");
    }
  }
  std::printf("   worst difference (all levels where mipmapped): %+.2f dB\n\n",
              worst);

  std::printf("2. YUV422 quality, %dx%d rectangle, PSNR of red, green, blue "
              "in dB\n", qualitySide, qualitySide);
  std::printf("   %-10s %8s %9s %8s\n", "image", "texmill", "textbook", "diff");
  for (Kind kind : kKinds) {
    const Image image = MakeImage(kind, qualitySide, 11 + static_cast<uint32_t>(kind));
    const Encoded e = EncodeAndDecode(image, qualitySide, PIXEL_YUV422, ENC_RECTANGLE, false);
    // The textbook file is decoded by the same library reader and is computed even when the
    // library's own encode fails.
    const double textbook = DecodedPsnr(TextbookYuvFile(image, qualitySide), image);
    if (e.result != PVR_OK) {
      status = 1;
      continue;
    }
    // PSNR over red, green and blue only.
    const double ours = Psnr(image, e.levels[0].data(), false);
    std::printf("   %-10s %8.2f %9.2f %+8.2f\n", Name(kind), ours, textbook, ours - textbook);
  }

  std::printf("\n3. Encode time, %dx%d, thread CPU seconds (median of %d); "
              "pass: one full nearest pass of its 2x2 blocks over 256 entries\n",
              timingSide, timingSide, runs);
  std::printf("   %-10s %-18s %9s %9s %9s\n", "image", "encoding", "seconds",
              "pass", "x pass");
  struct Timed {
    const char *name;
    PixelFormat format;
    Encoding encoding;
    bool mipmaps;
  };
  const Timed timed[] = {
      {"VQ RGB565", PIXEL_RGB565, ENC_VQ, false},
      {"VQ RGB565 mip", PIXEL_RGB565, ENC_VQ, true},
      {"VQ ARGB4444", PIXEL_ARGB4444, ENC_VQ, false},
      {"VQ YUV422", PIXEL_YUV422, ENC_VQ, false},
      {"YUV422 twiddled", PIXEL_YUV422, ENC_TWIDDLE, false},
      {"RGB565 twiddled", PIXEL_RGB565, ENC_TWIDDLE, false},
  };
  double slowestVq = 0;
  for (Kind kind : kKinds) {
    const Image image = MakeImage(kind, timingSide, 21 + static_cast<uint32_t>(kind));
    // The baseline pass uses level 0's 2 x 2 blocks against 256 entries, the codebook size of
    // ENC_VQ.
    const double pass = NearestPassSeconds(Blocks(image.data(), timingSide), 256);
    for (const Timed &t : timed) {
      std::vector<double> seconds;
      for (int r = 0; r < runs; ++r) {
        const Encoded e = EncodeAndDecode(image, timingSide, t.format, t.encoding, t.mipmaps);
        // A failed encode sets the exit status, but its time still goes into the median.
        if (e.result != PVR_OK) status = 1;
        seconds.push_back(e.seconds);
      }
      const double s = bench::Median(seconds);
      // slowestVq covers every ENC_VQ row, whatever its pixel format or mipmapping.
      if (t.encoding == ENC_VQ) slowestVq = std::max(slowestVq, s);
      std::printf("   %-10s %-18s %9.3f %9.3f %9.2f\n", Name(kind), t.name, s, pass,
                  s / pass);
    }
  }
  std::printf("   slowest VQ encode: %.3f s (target at most 3 s at 1024x1024)\n",
              slowestVq);
  // Nonzero when any encode or decode failed in any section.
  return status;
}

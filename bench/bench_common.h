// Shared pieces of the benchmarks: image-like test content, PVR texture
// construction through the fixture writer, a baseline PNG writer that calls
// libpng directly, and small timing and statistics helpers.
#ifndef TEXMILL_BENCH_COMMON_H
#define TEXMILL_BENCH_COMMON_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <texmill/pvr.h>

#include "pvr_writer.h"

namespace bench {

struct Rgba {
  uint8_t r, g, b, a;
};

// Image-like content: smooth colour gradients, a low-frequency wave pattern
// and a soft radial alpha ramp, plus +-6 levels of pseudo-random noise per
// channel. It compresses like a photograph or a painted texture would (not
// like random noise, which would make the PNG step dominate everything).
std::vector<Rgba> MakeImage(int width, int height, uint32_t seed);

// Row-major 16-bit texels of the image in one pixel format.
std::vector<uint16_t> EncodeTexels(const std::vector<Rgba> &image, int width,
                                   int height, PixelFormat format);

// What a benchmark texture looks like; the file is built by BuildPvr.
struct TextureShape {
  int width = 0;
  int height = 0;
  PixelFormat format = PIXEL_RGB565;
  Encoding encoding = ENC_TWIDDLE;  // ENC_SMALLVQ* picks type byte 0x10/0x11
  bool mipmaps = false;
  uint32_t seed = 1;
  uint32_t lengthField = 0;  // PVRT length field; 0: 8 + the data's size
};

// A complete PVR file (PVRT header and texel data block) for the shape.
pvrtest::Bytes BuildPvr(const TextureShape &shape);

// Deterministic xorshift generator for benchmark inputs.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  uint32_t state_;
};

// The comment the converter puts into every PNG; the baseline writes the same
// text so that both sides produce the same chunks.
extern const char kPngComment[];

// Writes an 8-bit RGB or RGBA PNG straight through libpng with the settings
// the converter uses (zlib level 9, libpng's default filters, one tEXt
// comment). The reference every end-to-end figure is compared with.
bool WriteBaselinePng(const char *path, int width, int height,
                      const unsigned char *pixels, bool hasAlpha,
                      const char *comment);

// Raw pixel file of the batch baseline: "TXRW", width, height, channels
// (little-endian 32-bit each), then the pixels.
bool WriteRawPixels(const std::string &path, int width, int height,
                    int channels, const unsigned char *pixels);

using Clock = std::chrono::steady_clock;
inline double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double Median(std::vector<double> values);

}  // namespace bench

#endif

// Internal interface of the texture library: the layers below the public
// reading entry points. Not installed; tests, benchmarks and fuzzers link the
// library's internal archive to reach these.
#ifndef TEXMILL_PVR_INTERNAL_H
#define TEXMILL_PVR_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "texmill/pvr.h"

namespace pvr {

// Codebook bytes of an encoding (0 outside the VQ family and outside 0..7).
int32_t CodebookBytes(Encoding encoding);
// True for ENC_VQ and the four small-VQ encodings.
bool IsVQ(Encoding encoding);
// Bytes one square mip level of this side takes in the texel block (after
// any codebook): one index per 2x2 block for VQ (one byte for side 1), two
// bytes per texel otherwise.
int64_t LevelBytes(Encoding encoding, int64_t side);
// True when the loaders have a layout for the encoding (1..7).
bool HasLayout(Encoding encoding);

// ---- Twiddled order --------------------------------------------------------
// The position of texel (x, y) in twiddled order interleaves the bits of
// both: y in the even bit positions, x in the odd ones.

// Spreads the low 16 bits of v to the even bit positions.
inline uint32_t SpreadBits(uint32_t v) {
  v &= 0xFFFFu;
  v = (v | (v << 8)) & 0x00FF00FFu;
  v = (v | (v << 4)) & 0x0F0F0F0Fu;
  v = (v | (v << 2)) & 0x33333333u;
  v = (v | (v << 1)) & 0x55555555u;
  return v;
}

inline uint32_t TwiddleIndex(uint32_t x, uint32_t y) {
  return SpreadBits(y) | (SpreadBits(x) << 1);
}

// Steps the x part (odd bit positions) or the y part (even ones) of an
// interleaved index by one.
constexpr uint32_t kXBits = 0xAAAAAAAAu;
inline uint32_t NextX(uint32_t xBits) { return (xBits - kXBits) & kXBits; }
constexpr uint32_t kYBits = 0x55555555u;
inline uint32_t NextY(uint32_t yBits) { return (yBits - kYBits) & kYBits; }

// ---- Detwiddling and VQ decoding -----------------------------------------
// Each routine writes exactly the side x side square (or width x height
// rectangle) that starts at dst, with a row stride of `stride` texels, and
// leaves every other texel of the destination alone. Sides are powers of two.
// Texels are 16-bit values in host order.

// dst[y * stride + x] = src[T(x, y)], T interleaving y into the even bits.
void DetwiddleSquare(const uint16_t *src, uint16_t *dst, int stride,
                     unsigned side);
// Sequence of min(w, h)-sided twiddled squares along the longer side.
void DetwiddleRect(const uint16_t *src, uint16_t *dst, int stride,
                   int width, int height);
// codebook: 8-byte entries of four little-endian texels (w0 at (0,0), w1 at
// (0,1), w2 at (1,0), w3 at (1,1)); the caller guarantees that every entry an
// index byte can name (up to 256) is readable. indices: (side/2)^2 bytes in
// twiddle order, one byte for side 1.
void DecodeVQ(const unsigned char *codebook, const unsigned char *indices,
              uint16_t *dst, int stride, unsigned side);

// ---- Texel loading ---------------------------------------------------------
// Texel LevelArray: entry i receives level i (0 = largest) as linear 16-bit
// texels from malloc. See the public header for levelsWanted.

// Reads the levels of a texture whose texel data block starts at the
// stream's position and declares dataSize bytes. Only the PvrDataSize bytes
// the levels occupy are read; the stream is left past the declared block, or
// at the stream's end when the block runs past it.
PvrResult DecodeLevels(FILE *stream, int32_t width, int32_t height,
                       Encoding encoding, int32_t levelCount,
                       int32_t dataSize, uint16_t **levels,
                       int32_t *levelsWanted);
PvrResult LoadTexels(FILE *stream, int32_t *width, int32_t *height,
                     PixelFormat *pixelFormat, uint16_t **levels,
                     int32_t *levelsWanted);
PvrResult LoadRawTexels(FILE *stream, int32_t width, int32_t height,
                        PixelFormat pixelFormat, Encoding encoding,
                        unsigned char hasMipmaps, uint16_t **levels,
                        int32_t *levelsWanted);

// ---- Pixel conversion --------------------------------------------------------
// Level i measures (width >> i) x (height >> i). Output buffers come from
// malloc; on PVR_ERR_MEMORY nothing this call allocated survives.
PvrResult ToRGB(int32_t width, int32_t height, PixelFormat pixelFormat,
                uint16_t *const *texelLevels, unsigned char **rgbLevels,
                unsigned char **alphaLevels, int32_t count);
PvrResult ToRGBA(int32_t width, int32_t height, PixelFormat pixelFormat,
                 uint16_t *const *texelLevels, unsigned char **rgbaLevels,
                 int32_t count);

}  // namespace pvr

#endif

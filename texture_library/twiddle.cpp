// Undoing the twiddled (bit-interleaved) order and vector quantisation.
//
// In a twiddled square, texel (x, y) is stored at T(x, y): bit k of y goes to
// bit 2k of the index and bit k of x to bit 2k + 1. The low six bits of T
// therefore address an 8 x 8 tile and the bits above them the tile itself, so
// a square of side 8 or more is undone tile by tile: each tile is 64
// contiguous source texels that land in 8 short destination rows. Tiles are
// visited in destination order, with the tile index advanced by adding to the
// interleaved x bits directly, so no index is ever recomputed from scratch.
// Where SSE2 is available (every x86-64 machine) squares of side 4 or more
// go through 128-bit loads and stores instead; see DetwiddleBlocks.
#include <cstring>

#if defined(__SSE2__) && !defined(TEXMILL_PVR_NO_SSE2)
#include <emmintrin.h>
#endif

#include "pvr_internal.h"

namespace {

using pvr::NextX;
using pvr::NextY;
using pvr::SpreadBits;
using pvr::TwiddleIndex;

// Source offsets of the eight texels of row 0 of an 8 x 8 tile: T(x, 0).
constexpr unsigned kRowOffset[8] = {0, 2, 8, 10, 32, 34, 40, 42};
// T(0, y): where each row of a tile starts.
constexpr unsigned kRowStart[8] = {0, 1, 4, 5, 16, 17, 20, 21};

inline void CopyTile(const uint16_t *tile, uint16_t *out, ptrdiff_t stride) {
  for (int row = 0; row < 8; ++row) {
    const uint16_t *in = tile + kRowStart[row];
    uint16_t *dst = out + row * stride;
    dst[0] = in[kRowOffset[0]];
    dst[1] = in[kRowOffset[1]];
    dst[2] = in[kRowOffset[2]];
    dst[3] = in[kRowOffset[3]];
    dst[4] = in[kRowOffset[4]];
    dst[5] = in[kRowOffset[5]];
    dst[6] = in[kRowOffset[6]];
    dst[7] = in[kRowOffset[7]];
  }
}

#if defined(__SSE2__) && !defined(TEXMILL_PVR_NO_SSE2)
// With SSE2 a square is undone in 4 x 4 blocks: 16 consecutive source
// texels, two 128-bit loads, regrouped into rows. Two blocks that sit side
// by side are 32 texels apart, so each pair of them gives four 16-byte rows.
//
// Source lanes 0..7 hold columns 0-1 of rows 0-3, lanes 8..15 columns 2-3.
// `upper` receives rows 0 and 1, `lower` rows 2 and 3, 4 texels each.
inline void Block4x4(const uint16_t *src, __m128i *upper, __m128i *lower) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 8));
  // [0 1 2 3 4 5 6 7] -> [0 2 1 3 4 6 5 7]: each row's two texels together.
  a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, _MM_SHUFFLE(3, 1, 2, 0)),
                          _MM_SHUFFLE(3, 1, 2, 0));
  b = _mm_shufflehi_epi16(_mm_shufflelo_epi16(b, _MM_SHUFFLE(3, 1, 2, 0)),
                          _MM_SHUFFLE(3, 1, 2, 0));
  *upper = _mm_unpacklo_epi32(a, b);  // row 0: 0 2 8 10, row 1: 1 3 9 11
  *lower = _mm_unpackhi_epi32(a, b);  // row 2: 4 6 12 14, row 3: 5 7 13 15
}

inline void StoreRows(uint16_t *out, ptrdiff_t pitch, __m128i row01,
                      __m128i row23) {
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out), row01);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out + pitch),
                   _mm_unpackhi_epi64(row01, row01));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 2 * pitch), row23);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 3 * pitch),
                   _mm_unpackhi_epi64(row23, row23));
}

void DetwiddleBlocks(const uint16_t *src, uint16_t *dst, ptrdiff_t pitch,
                     unsigned side) {
  const unsigned blocks = side / 4;
  if (blocks == 1) {
    __m128i upper, lower;
    Block4x4(src, &upper, &lower);
    StoreRows(dst, pitch, upper, lower);
    return;
  }
  uint32_t yBits = 0;
  for (unsigned by = 0; by < blocks; ++by, yBits = NextY(yBits)) {
    uint16_t *row = dst + static_cast<ptrdiff_t>(by) * 4 * pitch;
    uint32_t xBits = 0;
    for (unsigned bx = 0; bx < blocks; bx += 2) {
      const uint16_t *s = src + static_cast<size_t>(yBits | xBits) * 16;
      __m128i upper0, lower0, upper1, lower1;
      Block4x4(s, &upper0, &lower0);
      Block4x4(s + 32, &upper1, &lower1);
      uint16_t *o = row + bx * 4;
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o),
                       _mm_unpacklo_epi64(upper0, upper1));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + pitch),
                       _mm_unpackhi_epi64(upper0, upper1));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 2 * pitch),
                       _mm_unpacklo_epi64(lower0, lower1));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 3 * pitch),
                       _mm_unpackhi_epi64(lower0, lower1));
      xBits = NextX(NextX(xBits));
    }
  }
}
#endif

}  // namespace

void pvr::DetwiddleSquare(const uint16_t *src, uint16_t *dst, int stride,
                          unsigned side) {
  const ptrdiff_t pitch = stride;
#if defined(__SSE2__) && !defined(TEXMILL_PVR_NO_SSE2)
  if (side >= 4) {
    DetwiddleBlocks(src, dst, pitch, side);
    return;
  }
#endif
  if (side < 8) {
    for (unsigned y = 0; y < side; ++y)
      for (unsigned x = 0; x < side; ++x)
        dst[y * pitch + x] = src[TwiddleIndex(x, y)];
    return;
  }
  const unsigned tiles = side / 8;
  uint32_t yBits = 0;
  for (unsigned ty = 0; ty < tiles; ++ty, yBits = NextY(yBits)) {
    uint16_t *out = dst + static_cast<ptrdiff_t>(ty) * 8 * pitch;
    uint32_t xBits = 0;
    for (unsigned tx = 0; tx < tiles; ++tx, xBits = NextX(xBits)) {
      const size_t tile = static_cast<size_t>(yBits | xBits) * 64;
      CopyTile(src + tile, out + tx * 8, pitch);
    }
  }
}

void pvr::DetwiddleRect(const uint16_t *src, uint16_t *dst, int stride,
                        int width, int height) {
  // Squares of the shorter side, one after another along the longer side.
  const int side = width < height ? width : height;
  const int blocks = (width < height ? height : width) / side;
  const size_t squareTexels = static_cast<size_t>(side) * side;
  const ptrdiff_t step =
      width > height ? side : static_cast<ptrdiff_t>(side) * stride;
  for (int k = 0; k < blocks; ++k)
    pvr::DetwiddleSquare(src + k * squareTexels, dst + k * step, stride,
                         static_cast<unsigned>(side));
}

void pvr::DecodeVQ(const unsigned char *codebook, const unsigned char *indices,
                   uint16_t *dst, int stride, unsigned side) {
  auto texel = [codebook](unsigned entry, unsigned which) {
    const unsigned char *p = codebook + 8 * entry + 2 * which;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  };
  if (side == 1) {
    dst[0] = texel(indices[0], 0);
    return;
  }
  // Each entry covers a 2 x 2 block: w0 w2 on the upper row, w1 w3 below.
  // The pairs are unpacked once so that a block is two 32-bit stores.
  uint16_t upper[256][2];
  uint16_t lower[256][2];
  for (unsigned e = 0; e < 256; ++e) {
    upper[e][0] = texel(e, 0);
    upper[e][1] = texel(e, 2);
    lower[e][0] = texel(e, 1);
    lower[e][1] = texel(e, 3);
  }
  const ptrdiff_t pitch = stride;
  const unsigned blocks = side / 2;
  uint32_t yBits = 0;
  for (unsigned by = 0; by < blocks; ++by, yBits = NextY(yBits)) {
    uint16_t *row0 = dst + static_cast<ptrdiff_t>(by) * 2 * pitch;
    uint16_t *row1 = row0 + pitch;
    uint32_t xBits = 0;
    for (unsigned bx = 0; bx < blocks; ++bx, xBits = NextX(xBits)) {
      const unsigned entry = indices[yBits | xBits];
      std::memcpy(row0 + 2 * bx, upper[entry], sizeof upper[entry]);
      std::memcpy(row1 + 2 * bx, lower[entry], sizeof lower[entry]);
    }
  }
}

// Twiddled order for the encoder: where each texel of a row-major level, and
// each block of a VQ level, is stored. The position of (x, y) interleaves
// the bits of both, y in the even bits and x in the odd ones; a row's
// positions are the x part of every column plus the row's y part, so each
// part is worked out once per column or row.
#include "encode_internal.h"

namespace {

// The bits of v moved to the even positions (bit k to bit 2k).
uint32_t EvenBits(uint32_t v) {
  uint32_t out = 0;
  for (int bit = 0; bit < 16; ++bit) out |= ((v >> bit) & 1u) << (2 * bit);
  return out;
}

}  // namespace

namespace pvr {

uint32_t TwiddledPosition(uint32_t x, uint32_t y) {
  return EvenBits(y) | EvenBits(x) << 1;
}

void TwiddleTexels(const uint16_t *linear, int32_t width, int32_t height,
                   uint16_t *twiddled) {
  // Squares of the shorter side, one after another along the longer side.
  // Inside a square the x part steps from column to column by adding one in
  // the odd bits only (the carry runs through the even bits set to 1).
  constexpr uint32_t kOddBits = 0xAAAAAAAAu;
  const int32_t side = width < height ? width : height;
  const size_t square = static_cast<size_t>(side) * side;
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t rowBits = EvenBits(static_cast<uint32_t>(y % side));
    uint16_t *out = twiddled + (width < height ? (y / side) * square : 0);
    const uint16_t *in = linear + static_cast<size_t>(y) * width;
    for (int32_t x0 = 0; x0 < width; x0 += side, out += square) {
      uint32_t columnBits = 0;
      for (int32_t x = 0; x < side; ++x) {
        out[rowBits | columnBits] = in[x0 + x];
        columnBits = ((columnBits | ~kOddBits) + 1) & kOddBits;
      }
    }
  }
}

}  // namespace pvr

// Twiddled order for the encoder: where each texel of a row-major level is
// stored. A row's positions are the x part of every column plus the row's y
// part, so each part is worked out once per column or row.
#include "encode_internal.h"
#include "pvr_internal.h"

namespace pvr {

void TwiddleTexels(const uint16_t *linear, int32_t width, int32_t height,
                   uint16_t *twiddled) {
  // Squares of the shorter side, one after another along the longer side.
  // Inside a square the x part steps from column to column by NextX.
  const int32_t side = width < height ? width : height;
  const size_t square = static_cast<size_t>(side) * side;
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t rowBits = SpreadBits(static_cast<uint32_t>(y % side));
    uint16_t *out = twiddled + (width < height ? (y / side) * square : 0);
    const uint16_t *in = linear + static_cast<size_t>(y) * width;
    for (int32_t x0 = 0; x0 < width; x0 += side, out += square) {
      uint32_t columnBits = 0;
      for (int32_t x = 0; x < side; ++x) {
        out[rowBits | columnBits] = in[x0 + x];
        columnBits = NextX(columnBits);
      }
    }
  }
}

}  // namespace pvr

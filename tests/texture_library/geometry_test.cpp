// Level counts, texel-data sizes and the layouts each encoding accepts.
#include <gtest/gtest.h>

#include <climits>

#include "texmill/pvr.h"

namespace {

// Worked cases: 640 = 5 * 2^7 has seven trailing zero bits, so eight levels; 24 = 3 * 8 gives
// four; odd widths such as 7 and 65535 give one, and 0 also gives one.
TEST(LevelCount, TrailingZeroBitsPlusOne) {
  const struct { int32_t width, levels; } cases[] = {
      {0, 1},   {1, 1},   {2, 2},     {7, 1},      {8, 4},     {24, 4},
      {256, 9}, {640, 8}, {1024, 11}, {32768, 16}, {65535, 1}, {65536, 17},
  };
  for (const auto &c : cases)
    EXPECT_EQ(PvrLevelCount(c.width), c.levels) << "width " << c.width;
}

// One size row; bytes is the expected PvrDataSize result, or -1 where the size is refused.
struct SizeCase {
  int32_t width, height;
  Encoding encoding;
  bool mipmapped;
  int32_t bytes;
};

// Each row is checked for format values 0 to 6 and must not change, so the size depends only on
// shape, encoding and mip flag. VQ 256x256 is a 2048-byte codebook plus one index per 2x2 block,
// 128*128 = 16384, giving 18432. Mipmapped, it has indices 128^2 down to 1^2 for the levels down
// to 2x2, plus one for the 1x1 level: 21846, giving 23894. Mipmapped twiddle is 2 bytes per texel
// over 256^2 down to 1^2, plus 2 leading bytes: 174762 + 2. A mipmapped 8x8 rectangle has no
// leading bytes, so it stays at 170.
TEST(DataSize, WorkedSizesForEveryPixelFormat) {
  const SizeCase cases[] = {
      {256, 256, ENC_VQ, false, 18432},
      {256, 256, ENC_VQ, true, 23894},
      {128, 128, ENC_VQ, true, 7510},
      {256, 256, ENC_TWIDDLE, false, 131072},
      {256, 256, ENC_TWIDDLE, true, 174764},
      {8, 8, ENC_TWIDDLE, true, 172},
      {8, 8, ENC_RECTANGLE, true, 170},
      {2, 2, ENC_TWIDDLE, true, 12},
      {1, 1, ENC_TWIDDLE, true, 2},  // one level: no skipped bytes
      {640, 480, ENC_RECTANGLE, false, 614400},
      {16, 16, ENC_SMALLVQ16, false, 192},
      {16, 16, ENC_SMALLVQ16, true, 214},
      {32, 32, ENC_SMALLVQ32, false, 512},
      {32, 32, ENC_SMALLVQ64, true, 854},
      {64, 64, ENC_SMALLVQ128, false, 2048},
      {2, 2, ENC_VQ, true, 2050},
      {1, 1, ENC_VQ, false, 2049},
      {1, 1, ENC_SMALLVQ16, false, 129},
      {1, 1, ENC_VQ, true, 2049},
      // The height plays no part in a mipmapped layout.
      {64, 32, ENC_TWIDDLE, true, 10924},
      {64, 64, ENC_TWIDDLE, true, 10924},
      {64, 32, ENC_TWIDDLE, false, 4096},
      {8, 8, ENC_RECTANGLE, false, 128},
      {3, 5, ENC_RECTANGLE, false, 30},
      // Widths that are not powers of two: trailing zero bits decide.
      {24, 24, ENC_RECTANGLE, true, 170},  // four levels: 1, 2, 4, 8
      {7, 3, ENC_TWIDDLE, true, 42},
      {0, 16, ENC_TWIDDLE, false, 0},
      {16, 16, ENC_UNKNOWN, false, 512},
      {16, 16, 8, false, 512},
  };
  // Single-level sizes are width x height x 2 whatever the side: 3x5 gives 30, and 7x3 mipmapped,
  // having one level, gives 42. Encodings such as 8 are sized the same way, so 16x16 gives 512.
  for (const auto &c : cases) {
    for (PixelFormat format = 0; format <= 6; ++format)
      EXPECT_EQ(PvrDataSize(c.width, c.height, format, c.encoding,
                            c.mipmapped ? 1 : 0),
                c.bytes)
          << c.width << "x" << c.height << " encoding " << c.encoding
          << (c.mipmapped ? " mipmapped" : "") << " format " << format;
  }
  // Any non-zero flag byte means mipmapped.
  EXPECT_EQ(PvrDataSize(8, 8, PIXEL_RGB565, ENC_TWIDDLE, 0x80), 172);
}

// Negative sides and totals past INT32_MAX give -1. A 32768x32768 rectangle is 2^30 texels times 2
// = 2^31 bytes, one past the limit, while 32767x32768 gives 2147418112 and still fits.
TEST(DataSize, RefusesNegativeSidesAndSizesBeyondInt32) {
  const SizeCase cases[] = {
      {-1, 16, ENC_RECTANGLE, false, -1},
      {16, -1, ENC_RECTANGLE, false, -1},
      {-16, -16, ENC_VQ, false, -1},
      {-2, -2, ENC_TWIDDLE, false, -1},
      {16, -16, ENC_TWIDDLE, true, -1},
      {65535, 65535, ENC_RECTANGLE, false, -1},
      {32768, 32768, ENC_RECTANGLE, false, -1},  // exactly 2^31
      {32768, 32768, ENC_TWIDDLE, true, -1},
      {INT32_MAX, 1, ENC_RECTANGLE, false, -1},
      {INT32_MAX, INT32_MAX, ENC_VQ, false, -1},
      // Largest sizes that still fit.
      {32767, 32768, ENC_RECTANGLE, false, 2147418112},
      {32768, 16384, ENC_TWIDDLE, false, 1073741824},
      {32768, 32768, ENC_VQ, false, 2048 + 16384 * 16384},
      {65535, 16384, ENC_RECTANGLE, false, 2147450880},
  };
  for (const auto &c : cases)
    EXPECT_EQ(PvrDataSize(c.width, c.height, PIXEL_RGB565, c.encoding,
                          c.mipmapped ? 1 : 0),
              c.bytes)
        << c.width << "x" << c.height << " encoding " << c.encoding
        << (c.mipmapped ? " mipmapped" : "");
}

// The rows show these rules. A mipmapped rectangle needs a square power-of-two side. Twiddle needs
// power-of-two sides and, when mipmapped with more than one level, a width at least the height. VQ
// needs a square power-of-two side. Other encoding values such as 8, -1 and 1000 accept any
// positive size that fits. A mipmapped 32768x1 twiddle is refused because its top level alone is
// 32768^2 * 2 = 2^31 bytes.
TEST(CheckGeometry, AcceptedLayouts) {
  const struct {
    Encoding encoding;
    bool mipmapped;
    int32_t width, height;
    bool accepted;
  } cases[] = {
      {ENC_RECTANGLE, false, 640, 480, true},
      {ENC_RECTANGLE, true, 640, 480, false},
      {ENC_RECTANGLE, false, 1, 1, true},
      {ENC_RECTANGLE, false, 3, 7, true},
      {ENC_RECTANGLE, true, 16, 16, true},
      {ENC_RECTANGLE, true, 16, 8, false},
      {ENC_RECTANGLE, true, 24, 24, false},
      {ENC_RECTANGLE, true, 1, 1, true},
      {ENC_TWIDDLE, false, 64, 32, true},
      {ENC_TWIDDLE, true, 64, 32, true},
      {ENC_TWIDDLE, false, 32, 64, true},
      {ENC_TWIDDLE, true, 32, 64, false},  // taller than wide with mip levels
      {ENC_TWIDDLE, true, 1, 2, true},     // one level: not mipmapped
      {ENC_TWIDDLE, false, 1, 1, true},
      {ENC_TWIDDLE, false, 1, 1024, true},
      {ENC_TWIDDLE, false, 24, 24, false},
      {ENC_TWIDDLE, false, 16, 24, false},
      {ENC_TWIDDLE, true, 16, 16, true},
      {ENC_VQ, false, 64, 32, false},
      {ENC_VQ, true, 64, 32, false},
      {ENC_VQ, false, 1, 1, true},
      {ENC_VQ, true, 256, 256, true},
      {ENC_VQ, false, 24, 24, false},
      {ENC_SMALLVQ16, false, 128, 128, true},
      {ENC_SMALLVQ32, true, 32, 32, true},
      {ENC_SMALLVQ64, false, 8, 16, false},
      {ENC_SMALLVQ128, true, 64, 64, true},
      {8, false, 3, 5, true},
      {8, true, 3, 5, true},
      {-1, false, 16, 16, true},
      {1000, false, 1, 1, true},
      {8, false, 0, 5, false},
      {8, false, 5, -1, false},
      // Sizes whose data or largest level does not fit a signed 32-bit count.
      {ENC_RECTANGLE, false, 65535, 65535, false},
      {ENC_RECTANGLE, false, 32768, 32768, false},
      {ENC_RECTANGLE, false, 32767, 32768, true},
      {ENC_RECTANGLE, false, 65535, 16384, true},
      {ENC_RECTANGLE, false, 65535, 16385, false},
      {ENC_VQ, false, 32768, 32768, false},
      {ENC_SMALLVQ16, true, 32768, 32768, false},
      {ENC_TWIDDLE, false, 32768, 32768, false},
      {ENC_TWIDDLE, false, 32768, 16384, true},
      {ENC_TWIDDLE, true, 32768, 1, false},  // its levels are 32768 squares
      {ENC_TWIDDLE, true, 16384, 1, true},
      {ENC_RECTANGLE, true, 32768, 32768, false},
      {8, false, 65535, 65535, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(PvrCheckGeometry(c.encoding, c.mipmapped ? 1 : 0, c.width,
                               c.height) != 0,
              c.accepted)
        << c.width << "x" << c.height << " encoding " << c.encoding
        << (c.mipmapped ? " mipmapped" : "");
}

// Every encoding from -1 to 9, with either mip flag, refuses a zero or negative side. ENC_UNKNOWN
// is refused even for sizes the unlisted values accept.
TEST(CheckGeometry, RefusesZeroOrNegativeSidesAndUnknownEncoding) {
  const int32_t sides[][2] = {{0, 16}, {16, 0}, {0, 0}, {-16, 16}, {16, -16}};
  for (Encoding encoding = -1; encoding <= 9; ++encoding)
    for (unsigned char mip = 0; mip <= 1; ++mip)
      for (const auto &s : sides)
        EXPECT_FALSE(PvrCheckGeometry(encoding, mip, s[0], s[1]))
            << s[0] << "x" << s[1] << " encoding " << encoding;
  const int32_t sizes[][2] = {{1, 1}, {16, 16}, {640, 480}, {64, 32}};
  for (unsigned char mip = 0; mip <= 1; ++mip)
    for (const auto &s : sizes)
      EXPECT_FALSE(PvrCheckGeometry(ENC_UNKNOWN, mip, s[0], s[1]))
          << s[0] << "x" << s[1];
}

}  // namespace

// Detwiddling of square and rectangular levels and VQ decoding, checked
// against worked layouts and against the bit-interleave formula directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

using Texels = std::vector<uint16_t>;

// Fills the padding around the output, so that any write outside the rectangle shows up as a
// changed value.
constexpr uint16_t kSentinel = 0xBEEF;

// Each source texel holds its own index, wrapping after 65535, so the output shows which source
// index landed at each position.
Texels Iota(size_t count, uint16_t first = 0) {
  Texels out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint16_t>(first + i);
  return out;
}

// Runs the rectangle routine into a buffer with `pad` extra columns and
// `pad` extra rows of sentinels; returns the written rectangle row-major and
// checks that nothing around it changed.
Texels DetwiddleRect(const Texels &src, int width, int height, int pad) {
  // A stride wider than the width checks that rows are placed by the stride and not by the width.
  const int stride = width + pad;
  Texels dst(static_cast<size_t>(stride) * (height + pad), kSentinel);
  pvr::DetwiddleRect(src.data(), dst.data(), stride, width, height);
  Texels out;
  out.reserve(static_cast<size_t>(width) * height);
  size_t touched = 0;
  // Scans the whole padded buffer: in-rectangle texels are collected row-major, and every changed
  // texel outside it is counted.
  for (int y = 0; y < height + pad; ++y)
    for (int x = 0; x < stride; ++x) {
      const uint16_t v = dst[static_cast<size_t>(y) * stride + x];
      if (x < width && y < height) out.push_back(v);
      else touched += v != kSentinel;
    }
  EXPECT_EQ(touched, 0u) << width << "x" << height << " stride " << stride;
  return out;
}

TEST(Detwiddle, WorkedLayouts) {
  const struct {
    int width, height;
    // In the 4x4 case, (x=1, y=0) holds 2 and (x=0, y=1) holds 1: x bits go to the odd positions
    // of the index and y bits to the even ones. In 8x2, the 2x2 squares follow one another along
    // x, so (x=2, y=0) holds 4.
    Texels rows;  // source index found at each position, row by row
  } cases[] = {
      {1, 1, {0}},
      {4, 4, {0, 2, 8, 10, 1, 3, 9, 11, 4, 6, 12, 14, 5, 7, 13, 15}},
      {8, 2, {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
      {2, 4, {0, 2, 1, 3, 4, 6, 5, 7}},
      {1, 4, {0, 1, 2, 3}},
      {4, 1, {0, 1, 2, 3}},
      {2, 1, {0, 1}},
      {1, 2, {0, 1}},
  };
  for (const auto &c : cases) {
    const Texels src = Iota(c.rows.size());
    for (int pad : {0, 3})
      EXPECT_EQ(DetwiddleRect(src, c.width, c.height, pad), c.rows)
          << c.width << "x" << c.height << " pad " << pad;
    // The square routine is checked only for square cases, with two pad columns and one pad row.
    if (c.width == c.height) {
      const int stride = c.width + 2;
      Texels dst(static_cast<size_t>(stride) * (c.height + 1), kSentinel);
      pvr::DetwiddleSquare(src.data(), dst.data(), stride, c.width);
      for (int y = 0; y <= c.height; ++y)
        for (int x = 0; x < stride; ++x) {
          const uint16_t want = x < c.width && y < c.height
                                    ? c.rows[y * c.width + x]
                                    : kSentinel;
          EXPECT_EQ(dst[y * stride + x], want) << c.width << " (" << x << ", " << y << ")";
        }
    }
  }
}

// Every power-of-two pair up to 1024 x 1024: each destination texel must
// hold the source texel the interleave formula names. Source texels carry
// their index in two passes (low 16 bits, then bits 8 and up), since one
// 16-bit value cannot tell a million texels apart.
TEST(Detwiddle, MatchesInterleaveFormulaForEveryPowerOfTwoPair) {
  for (int wb = 0; wb <= 10; ++wb)
    for (int hb = 0; hb <= 10; ++hb) {
      const int width = 1 << wb, height = 1 << hb;
      // The level is cut into squares of side m along its longer side, and each square is twiddled
      // on its own.
      const int m = width < height ? width : height;
      const size_t count = static_cast<size_t>(width) * height;
      const int stride = width + 1;
      // One pass carries the low 16 bits of the index and the other carries bits 8 and up, so 2^20
      // texels can be told apart. For example, index 70000 reads as 4464 in the first pass and 273
      // in the second.
      for (int shift : {0, 8}) {
        Texels src(count);
        for (size_t i = 0; i < count; ++i)
          src[i] = static_cast<uint16_t>(i >> shift);
        Texels rect(static_cast<size_t>(stride) * height, kSentinel);
        pvr::DetwiddleRect(src.data(), rect.data(), stride, width, height);
        Texels square;
        if (width == height) {
          square.assign(rect.size(), kSentinel);
          pvr::DetwiddleSquare(src.data(), square.data(), stride, width);
        }
        size_t wrong = 0, wrongSquare = 0, padTouched = 0;
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            // For example, with 8x2, m is 2, and x=5, y=1 lies in block 2, so the index is 2*4 +
            // Twiddle(1,1) = 11. That matches row 1 of the 8x2 worked layout.
            const int block = width > height ? x / m : y / m;
            const size_t index = static_cast<size_t>(block) * m * m +
                                 pvrref::Twiddle(x % m, y % m);
            const uint16_t want = static_cast<uint16_t>(index >> shift);
            wrong += rect[static_cast<size_t>(y) * stride + x] != want;
            if (!square.empty())
              wrongSquare += square[static_cast<size_t>(y) * stride + x] != want;
          }
          // The stride is width + 1, so one pad column per row is checked; there are no pad rows
          // here.
          padTouched += rect[static_cast<size_t>(y) * stride + width] != kSentinel;
          if (!square.empty())
            padTouched += square[static_cast<size_t>(y) * stride + width] != kSentinel;
        }
        EXPECT_EQ(wrong, 0u) << "rect " << width << "x" << height << " shift " << shift;
        EXPECT_EQ(wrongSquare, 0u) << "square " << width << " shift " << shift;
        EXPECT_EQ(padTouched, 0u) << width << "x" << height;
      }
    }
}

// Codebook of 256 entries whose texel j of entry e is 4e + j + 1.
pvrtest::Bytes CountingCodebook() {
  // Values run from 1 to 1024 and are distinct across all entries, so each decoded texel names
  // both its entry and its position within the entry.
  Texels texels;
  for (int e = 0; e < 256; ++e)
    for (int j = 0; j < 4; ++j) texels.push_back(static_cast<uint16_t>(4 * e + j + 1));
  return pvrtest::TexelBytes(texels);
}

uint16_t W(int entry, int j) { return static_cast<uint16_t>(4 * entry + j + 1); }

Texels DecodeVQ(const pvrtest::Bytes &codebook, const pvrtest::Bytes &indices,
                int side, int pad) {
  const int stride = side + pad;
  Texels dst(static_cast<size_t>(stride) * (side + pad), kSentinel);
  // Each index byte selects one codebook entry for a 2x2 block of output texels.
  pvr::DecodeVQ(codebook.data(), indices.data(), dst.data(), stride, side);
  Texels out;
  size_t touched = 0;
  for (int y = 0; y < side + pad; ++y)
    for (int x = 0; x < stride; ++x) {
      const uint16_t v = dst[static_cast<size_t>(y) * stride + x];
      if (x < side && y < side) out.push_back(v);
      else touched += v != kSentinel;
    }
  EXPECT_EQ(touched, 0u) << "side " << side << " stride " << stride;
  return out;
}

TEST(DecodeVQ, WorkedLevels) {
  const pvrtest::Bytes codebook = CountingCodebook();
  const int e0 = 7, e1 = 200, e2 = 0, e3 = 255;
  const struct {
    int side;
    pvrtest::Bytes indices;
    Texels rows;
  } cases[] = {
      {1, {42}, {W(42, 0)}},
      {2, {42}, {W(42, 0), W(42, 2), W(42, 1), W(42, 3)}},
      {4,
       {e0, e1, e2, e3},
       {W(e0, 0), W(e0, 2), W(e2, 0), W(e2, 2),
        W(e0, 1), W(e0, 3), W(e2, 1), W(e2, 3),
        W(e1, 0), W(e1, 2), W(e3, 0), W(e3, 2),
        W(e1, 1), W(e1, 3), W(e3, 1), W(e3, 3)}},
  };
  for (const auto &c : cases)
    for (int pad : {0, 2})
      EXPECT_EQ(DecodeVQ(codebook, c.indices, c.side, pad), c.rows)
          << "side " << c.side << " pad " << pad;
}

TEST(DecodeVQ, RandomLevelsMatchReference) {
  for (int side = 4; side <= 512; side *= 2) {
    // 2048 bytes is 256 entries of four 16-bit texels, seeded by the side.
    const pvrtest::Bytes codebook = pvrtest::PseudoRandomBytes(2048, side);
    // One index per 2x2 block; for example, side 8 needs 16 indices.
    const size_t indexCount = static_cast<size_t>(side / 2) * (side / 2);
    const pvrtest::Bytes indices = pvrtest::PseudoRandomBytes(indexCount, side + 1);
    const Texels want = pvrref::DecodeVQLevel(codebook, indices, side);
    EXPECT_EQ(DecodeVQ(codebook, indices, side, 0), want) << "side " << side;
    // The padded run must match the same reference, which checks that the stride is honoured.
    EXPECT_EQ(DecodeVQ(codebook, indices, side, 5), want) << "side " << side;
  }
}

}  // namespace

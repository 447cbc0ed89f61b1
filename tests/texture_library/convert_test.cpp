// Pixel conversion of linear texel levels to RGB, RGB plus alpha, and RGBA.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using pvrtest::Bytes;
using pvrtest::LevelArray;
using Texels = std::vector<uint16_t>;

// Holds the outcome of the three conversion routes for one texture. A byte vector is filled only
// when its route returned PVR_OK, so a caller must check the result before indexing it.
struct Converted {
  PvrResult rgbResult, rgbOnlyResult, rgbaResult;
  // Per level, rgb and rgbOnly hold 3 bytes per pixel, alpha holds 1 and rgba holds 4.
  std::vector<Bytes> rgb, alpha, rgbOnly, rgba;
};

// Converts `levels` (level i measuring (width >> i) x (height >> i)) by all
// three routes and collects the delivered bytes.
Converted ConvertAll(int width, int height, PixelFormat format,
                     const std::vector<Texels> &levels) {
  const int count = static_cast<int>(levels.size());
  // Each level in its own exactly sized heap buffer, so that a read past a
  // level is caught under the address sanitizer.
  std::vector<std::unique_ptr<uint16_t[]>> owned;
  // Raw pointers into `owned`, one per level. This array is what the conversion functions take as
  // their list of level inputs.
  std::vector<uint16_t *> texels;
  for (const Texels &level : levels) {
    // An empty level still gets a one-element buffer, so every entry of `texels` points at an
    // allocation.
    owned.emplace_back(new uint16_t[level.size() + (level.empty() ? 1 : 0)]);
    std::copy(level.begin(), level.end(), owned.back().get());
    texels.push_back(owned.back().get());
  }
  Converted out;
  // Deliver is called only for a route that returned PVR_OK, and Bytes is read only for those
  // routes.
  LevelArray<unsigned char> rgb(count), alpha(count), rgbOnly(count), rgba(count);
  out.rgbResult = pvr::ToRGB(width, height, format, texels.data(), rgb.data(),
                             alpha.data(), count);
  // The same call as above with a null alpha array. Callers expect this RGB-only route to give the
  // same RGB bytes as the route with alpha.
  out.rgbOnlyResult = pvr::ToRGB(width, height, format, texels.data(),
                                 rgbOnly.data(), nullptr, count);
  out.rgbaResult = pvr::ToRGBA(width, height, format, texels.data(), rgba.data(), count);
  if (out.rgbResult == PVR_OK) { rgb.Deliver(count); alpha.Deliver(count); }
  if (out.rgbOnlyResult == PVR_OK) rgbOnly.Deliver(count);
  if (out.rgbaResult == PVR_OK) rgba.Deliver(count);
  for (int i = 0; i < count; ++i) {
    // Pixels in level i, using truncating shifts. For an 8 x 2 texture, level 1 has 4 x 1 = 4
    // pixels and level 2 has 2 x 0 = 0, so a zero-height level yields empty byte vectors.
    const size_t n = static_cast<size_t>(width >> i) * (height >> i);
    if (out.rgbResult == PVR_OK) {
      out.rgb.push_back(rgb.Bytes(i, 3 * n));
      out.alpha.push_back(alpha.Bytes(i, n));
    }
    if (out.rgbOnlyResult == PVR_OK) out.rgbOnly.push_back(rgbOnly.Bytes(i, 3 * n));
    if (out.rgbaResult == PVR_OK) out.rgba.push_back(rgba.Bytes(i, 4 * n));
  }
  return out;
}

// Expects all three routes to give the reference's pixels.
void ExpectReference(int width, int height, PixelFormat format,
                     const std::vector<Texels> &levels, const std::string &what) {
  // These ASSERTs stop the test before got.rgba and the others are indexed, because the vectors
  // are empty when a route failed.
  const Converted got = ConvertAll(width, height, format, levels);
  ASSERT_EQ(got.rgbResult, PVR_OK) << what;
  ASSERT_EQ(got.rgbOnlyResult, PVR_OK) << what;
  ASSERT_EQ(got.rgbaResult, PVR_OK) << what;
  for (size_t i = 0; i < levels.size(); ++i) {
    // The reference converts each level on its own, at the halved size that ConvertAll uses.
    const pvrref::PixelLevel want = pvrref::ConvertLevel(
        format, levels[i], width >> i, height >> i);
    EXPECT_EQ(got.rgba[i], want.rgba) << what << " level " << i;
    EXPECT_EQ(got.rgb[i], want.Rgb()) << what << " level " << i;
    EXPECT_EQ(got.alpha[i], want.Alpha()) << what << " level " << i;
    EXPECT_EQ(got.rgbOnly[i], want.Rgb()) << what << " level " << i;
  }
}

// Each row is a one-pixel texture. The expected channels fit code * 255 / max, truncated. RGB565
// 0x8410 has red code 16, giving 16 * 255 / 31 = 131.6, so 131, and green code 32, giving 32 * 255
// / 63 = 129.5, so 129. ARGB4444 alpha 8 gives 8 * 17 = 136. Bump rows show the high byte as grey
// with alpha 255.
TEST(Convert, ExpansionExamples) {
  const struct {
    PixelFormat format;
    uint16_t texel;
    uint8_t r, g, b, a;
  } cases[] = {
      {PIXEL_RGB565, 0xFFFF, 255, 255, 255, 255},
      {PIXEL_RGB565, 0xF800, 255, 0, 0, 255},
      {PIXEL_RGB565, 0x07E0, 0, 255, 0, 255},
      {PIXEL_RGB565, 0x001F, 0, 0, 255, 255},
      {PIXEL_RGB565, 0x8410, 131, 129, 131, 255},
      {PIXEL_RGB565, 0x2204, 32, 64, 32, 255},  // 5-bit 4 and 6-bit 16
      {PIXEL_ARGB1555, 0x7FFF, 255, 255, 255, 0},
      {PIXEL_ARGB1555, 0x8000, 0, 0, 0, 255},
      {PIXEL_ARGB1555, 0x0421, 8, 8, 8, 0},
      {PIXEL_ARGB1555, 0x9084, 32, 32, 32, 255},
      {PIXEL_ARGB4444, 0x8421, 68, 34, 17, 136},
      {PIXEL_ARGB4444, 0x0FFF, 255, 255, 255, 0},
      {PIXEL_BUMP, 0x12FF, 18, 18, 18, 255},
      {PIXEL_BUMP, 0xFF00, 255, 255, 255, 255},
      {PIXEL_BUMP, 0x00FF, 0, 0, 0, 255},
  };
  for (const auto &c : cases) {
    const std::string what = "format " + std::to_string(c.format) + " texel " +
                             std::to_string(c.texel);
    // One level holding one texel.
    const Converted got = ConvertAll(1, 1, c.format, {{c.texel}});
    ASSERT_EQ(got.rgbResult, PVR_OK) << what;
    ASSERT_EQ(got.rgbaResult, PVR_OK) << what;
    EXPECT_EQ(got.rgba[0], (Bytes{c.r, c.g, c.b, c.a})) << what;
    EXPECT_EQ(got.rgb[0], (Bytes{c.r, c.g, c.b})) << what;
    EXPECT_EQ(got.alpha[0], (Bytes{c.a})) << what;
    EXPECT_EQ(got.rgbOnly[0], (Bytes{c.r, c.g, c.b})) << what;
  }
}

// Every 16-bit value of every per-texel format, once in one large level and
// once spread over small ones.
TEST(Convert, EveryTexelValueMatchesReference) {
  // Every possible 16-bit texel value, in order.
  Texels all(65536);
  for (size_t v = 0; v < all.size(); ++v) all[v] = static_cast<uint16_t>(v);
  for (PixelFormat format : {PIXEL_RGB565, PIXEL_ARGB1555, PIXEL_ARGB4444, PIXEL_BUMP}) {
    const std::string what = "format " + std::to_string(format);
    // 256 x 256 is exactly 65536 texels, so each value appears once in one level.
    ExpectReference(256, 256, format, {all}, what);
    // Sixteen slices of 4096 texels, each converted as a separate 64 x 64 texture.
    for (size_t from = 0; from < all.size(); from += 4096)
      ExpectReference(64, 64, format, {Texels(all.begin() + from, all.begin() + from + 4096)},
                      what + " from " + std::to_string(from));
  }
}

TEST(Convert, YuvExamples) {
  // U = V = 128: grey at every luma.
  Texels grey(256);
  // The high byte is luma. The low byte is read as U in even texels and V in odd ones, so 128 sets
  // both chroma values to 128.
  for (int y = 0; y < 256; ++y) grey[y] = static_cast<uint16_t>(y << 8 | 128);
  const Converted greys = ConvertAll(256, 1, PIXEL_YUV422, {grey});
  ASSERT_EQ(greys.rgbaResult, PVR_OK);
  for (int y = 0; y < 256; ++y)
    EXPECT_EQ(Bytes(greys.rgba[0].begin() + 4 * y, greys.rgba[0].begin() + 4 * y + 4),
              (Bytes{uint8_t(y), uint8_t(y), uint8_t(y), 255}))
        << "Y " << y;

  // All-zero Y, U and V give the pixel 0, 133, 0, 255 for both texels of the pair.
  const Converted zero = ConvertAll(2, 1, PIXEL_YUV422, {{0x0000, 0x0000}});
  ASSERT_EQ(zero.rgbaResult, PVR_OK);
  EXPECT_EQ(zero.rgba[0], (Bytes{0, 133, 0, 255, 0, 133, 0, 255}));

  // Y 100, U 50 in the first texel, V 200 in the second.
  const Converted pair = ConvertAll(2, 1, PIXEL_YUV422, {{0x6432, 0x00C8}});
  // Only the first pixel's RGB is compared: Y 100 with U 50 and V 200 gives 203, 76, 0.
  ASSERT_EQ(pair.rgbResult, PVR_OK);
  EXPECT_EQ(Bytes(pair.rgb[0].begin(), pair.rgb[0].begin() + 3), (Bytes{203, 76, 0}));
  EXPECT_EQ(pair.alpha[0], (Bytes{255, 255}));
}

// Every luma, U and V: for each U 65536 texels in pairs whose first texel
// carries U and an even luma, the second V and the next luma; converted as
// one 256 x 256 level and as four 128 x 128 levels.
TEST(Convert, YuvEveryLumaAndChroma) {
  Texels level(65536);
  Bytes want(4 * level.size());
  for (int u = 0; u < 256; ++u) {
    for (size_t pair = 0; pair < 32768; ++pair) {
      // Pair 300, for example, gets V = 300 & 255 = 44 and Y = (300 >> 8) * 2 = 2. Together the
      // pairs cover every V with every even luma, and their second texels cover every odd luma.
      const unsigned v = pair & 255, y = (pair >> 8) * 2;
      level[2 * pair] = static_cast<uint16_t>(y << 8 | u);
      level[2 * pair + 1] = static_cast<uint16_t>((y + 1) << 8 | v);
    }
    for (size_t k = 0; k < level.size(); ++k) {
      // `first` is k rounded down to even, so first + 1 is the pair's second texel, which carries
      // V. The luma comes from texel k itself.
      const size_t first = k & ~size_t{1};
      pvrref::YuvToRgb(level[k] >> 8, u, level[first + 1] & 0xFF, &want[4 * k]);
      want[4 * k + 3] = 255;
    }
    // Side 256 converts the whole array as one level. Side 128 converts four consecutive
    // 16384-texel slices.
    for (int side : {256, 128}) {
      const size_t n = static_cast<size_t>(side) * side;
      // Counts mismatches across every slice of one side. Only the first five are reported in
      // detail, and the ASSERT below then stops the test.
      size_t wrong = 0;
      for (size_t from = 0; from < level.size(); from += n) {
        // One-level arrays built by hand. The rgba entry starts as null and, after conversion, is
        // released with std::free below.
        uint16_t *texels[1] = {level.data() + from};
        unsigned char *rgba[1] = {nullptr};
        ASSERT_EQ(pvr::ToRGBA(side, side, PIXEL_YUV422, texels, rgba, 1), PVR_OK);
        for (size_t k = 0; k < n; ++k) {
          const unsigned char *got = rgba[0] + 4 * k;
          const uint8_t *w = &want[4 * (from + k)];
          if (std::equal(got, got + 4, w)) continue;
          if (++wrong <= 5)
            ADD_FAILURE() << "Y " << (level[from + k] >> 8) << " U " << u << " V "
                          << (level[((from + k) | 1)] & 0xFF) << " side " << side
                          << ": got " << int(got[0]) << "," << int(got[1]) << ","
                          << int(got[2]) << "," << int(got[3]) << " want " << int(w[0])
                          << "," << int(w[1]) << "," << int(w[2]) << ",255";
        }
        std::free(rgba[0]);
      }
      ASSERT_EQ(wrong, 0u) << "U " << u << " side " << side;
    }
  }
}

TEST(Convert, YuvPairsAcrossRowsAndOddCounts) {
  const Texels random = [] {
    // The bytes are combined low byte first into 183 * 183 texels. Each size below takes a prefix
    // of them.
    const Bytes b = pvrtest::PseudoRandomBytes(2 * 183 * 183, 11);
    Texels t(183 * 183);
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8);
    return t;
  }();
  // Odd widths such as 7 x 3 make texel pairs, taken in linear order, span the end of a row. Odd
  // totals such as 3 x 3 = 9 leave one texel without a partner.
  const struct { int width, height; } sizes[] = {
      {16, 4}, {7, 3}, {3, 3}, {5, 1}, {3, 1}, {2, 5}, {183, 183}, {182, 181}};
  for (const auto &s : sizes) {
    const Texels level(random.begin(), random.begin() + s.width * s.height);
    ExpectReference(s.width, s.height, PIXEL_YUV422, {level},
                    std::to_string(s.width) + "x" + std::to_string(s.height));
  }
  // The unpaired last texel of a 3 x 3 level is its own pair's second texel.
  const Texels odd = {0x1020, 0x3040, 0x5060, 0x7080, 0x90A0, 0xB0C0, 0xD0E0, 0xF000, 0x8C37};
  const Converted got = ConvertAll(3, 3, PIXEL_YUV422, {odd});
  ASSERT_EQ(got.rgbaResult, PVR_OK);
  uint8_t last[3];
  // Texel 8 (0x8C37) has no partner, so its low byte 0x37 serves as both U and V. Its pixel starts
  // at byte 4 * 8 = 32.
  pvrref::YuvToRgb(0x8C, 0x37, 0x37, last);
  EXPECT_EQ(Bytes(got.rgba[0].begin() + 32, got.rgba[0].end()),
            (Bytes{last[0], last[1], last[2], 255}));
}

TEST(Convert, YuvWidthOneIsBlack) {
  // With width 1, every pixel is opaque black whatever the texel holds, at both heights.
  for (int height : {1, 3}) {
    const Texels level = {0x6432, 0xFF80, 0x1234};
    const Converted got = ConvertAll(1, height, PIXEL_YUV422,
                                     {Texels(level.begin(), level.begin() + height)});
    ASSERT_EQ(got.rgbaResult, PVR_OK);
    for (int k = 0; k < height; ++k) {
      EXPECT_EQ(Bytes(got.rgba[0].begin() + 4 * k, got.rgba[0].begin() + 4 * k + 4),
                (Bytes{0, 0, 0, 255})) << height;
      EXPECT_EQ(got.alpha[0][k], 255);
    }
  }
}

TEST(Convert, LevelsHalveEachStep) {
  const Bytes b = pvrtest::PseudoRandomBytes(2 * 64, 12);
  // Builds `count` texels from the random bytes, starting at texel `from`. level(16, 0), level(4,
  // 0) and so on are therefore prefixes of level(64, 0).
  auto level = [&](size_t count, size_t from) {
    Texels t(count);
    for (size_t i = 0; i < count; ++i)
      t[i] = static_cast<uint16_t>(b[2 * (from + i)] | b[2 * (from + i) + 1] << 8);
    return t;
  };
  // Steps through every format value from PIXEL_RGB565 up to PIXEL_BUMP, so YUV422 is included.
  for (PixelFormat format = PIXEL_RGB565; format <= PIXEL_BUMP; ++format) {
    const std::string what = "format " + std::to_string(format);
    // 4 x 4: 16, 4 and 1 pixels (RGB 48, 12, 3 bytes; RGBA 64, 16, 4).
    ExpectReference(4, 4, format, {level(16, 0), level(4, 16), level(1, 20)}, what);
    // 8 x 2 from square levels: the top rows of 8 x 8 and 4 x 4 are read,
    // the third level measures 2 x 0.
    const Converted wide = ConvertAll(8, 2, format, {level(64, 0), level(16, 0), level(4, 0)});
    ASSERT_EQ(wide.rgbaResult, PVR_OK) << what;
    ASSERT_EQ(wide.rgbResult, PVR_OK) << what;
    // Level 0 of 8 x 2 reads only the first 16 of the 64 texels supplied. Level 1 (4 x 1) reads
    // the first 4 of 16, and level 2 (2 x 0) is not compared.
    EXPECT_EQ(wide.rgba[0], pvrref::ConvertLevel(format, level(16, 0), 8, 2).rgba) << what;
    EXPECT_EQ(wide.rgba[1], pvrref::ConvertLevel(format, level(4, 0), 4, 1).rgba) << what;
    EXPECT_EQ(wide.rgb[1], pvrref::ConvertLevel(format, level(4, 0), 4, 1).Rgb()) << what;
  }
}

TEST(Convert, OpaqueFormatsHaveFullAlpha) {
  const Bytes b = pvrtest::PseudoRandomBytes(2 * 32, 13);
  Texels level(32);
  for (size_t i = 0; i < level.size(); ++i) level[i] = static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8);
  // For these formats the alpha output is 255 for each of the 32 pixels, whatever the texel values
  // are.
  for (PixelFormat format : {PIXEL_RGB565, PIXEL_YUV422, PIXEL_BUMP}) {
    const Converted got = ConvertAll(8, 4, format, {level});
    ASSERT_EQ(got.rgbResult, PVR_OK);
    EXPECT_EQ(got.alpha[0], Bytes(32, 255)) << format;
  }
}

TEST(Convert, CountZeroConvertsNothing) {
  uint16_t texel = 0x1234;
  uint16_t *levels[1] = {&texel};
  // A zero or negative level count returns PVR_OK and leaves each output slot holding the
  // Untouched marker.
  for (int32_t count : {0, -1}) {
    LevelArray<unsigned char> rgb(1), alpha(1), rgba(1);
    EXPECT_EQ(pvr::ToRGB(1, 1, PIXEL_RGB565, levels,
                         rgb.data(), alpha.data(), count),
              PVR_OK);
    EXPECT_EQ(pvr::ToRGBA(1, 1, PIXEL_RGB565, levels,
                          rgba.data(), count),
              PVR_OK);
    EXPECT_EQ(rgb[0], LevelArray<unsigned char>::Untouched());
    EXPECT_EQ(alpha[0], LevelArray<unsigned char>::Untouched());
    EXPECT_EQ(rgba[0], LevelArray<unsigned char>::Untouched());
  }
}

}  // namespace

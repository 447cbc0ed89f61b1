// What an encoding run makes of an image, called directly: the source and
// destination paths, the default pixel format and layout, and the check
// that reports without encoding, compared with the encoder itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "encode_batch.h"
#include "encode_format.h"
#include "test_support.h"

namespace texmill {
namespace {

// ExpandPngSource keeps a name ending in .png (any case) or holding a wildcard such as '?' as it
// is. Any other name, even one ending in .pvr, is taken as a directory and gets SEP "*.png"
// appended, so the empty name becomes SEP "*.png".
TEST(FrontEndEncodePaths, SourcePatternAndOutputPath) {
  EXPECT_EQ("x.png", ExpandPngSource("x.png"));
  EXPECT_EQ("x.PnG", ExpandPngSource("x.PnG"));
  EXPECT_EQ("dir" SEP "*.png", ExpandPngSource("dir"));
  EXPECT_EQ("x.pvr" SEP "*.png", ExpandPngSource("x.pvr"));
  EXPECT_EQ("dir/a?.pvr", ExpandPngSource("dir/a?.pvr"));
  EXPECT_EQ(SEP "*.png", ExpandPngSource(""));

  // Without a destination the output is the base name plus .pvr. A destination ending in a
  // separator is used as a prefix with no extra SEP. One ending in .pvr (any case) is the output
  // itself. Anything else, even x.png, is joined as a directory.
  ConversionJob job;
  EXPECT_EQ("a.pvr", PvrOutputPathFor(job, "a"));
  job.destinationGiven = true;
  job.destination = "out/";
  EXPECT_EQ("out/a.pvr", PvrOutputPathFor(job, "a"));
  job.destination = "One.PVR";
  EXPECT_EQ("One.PVR", PvrOutputPathFor(job, "a"));
  job.destination = "x.png";
  EXPECT_EQ("x.png" SEP "a.pvr", PvrOutputPathFor(job, "a"));
}

// Only alpha matters for the pixel format. All 255 gives RGB565, and only 0 or 255 gives ARGB1555.
// Any other value gives ARGB4444, so a single 254 in {255, 0, 254} or a single 1 is enough. Sides
// that are both powers of two (64x8, 1x1) twiddle; 24 or 3 makes a rectangle.
TEST(FrontEndEncodeFormat, Defaults) {
  // Every pixel gets the colour 9, 8, 7, so the alpha values are the only input that varies.
  const auto Alphas = [](std::vector<unsigned char> alphas) {
    std::vector<unsigned char> rgba;
    for (unsigned char a : alphas) rgba.insert(rgba.end(), {9, 8, 7, a});
    return rgba;
  };
  const struct {
    std::vector<unsigned char> alphas;
    PixelFormat format;
  } formats[] = {
      {{255, 255, 255}, PIXEL_RGB565},
      {{255, 0, 255}, PIXEL_ARGB1555},
      {{0, 0, 0}, PIXEL_ARGB1555},
      {{255, 0, 254}, PIXEL_ARGB4444},
      {{1, 255, 255}, PIXEL_ARGB4444},
  };
  for (const auto &c : formats) {
    const std::vector<unsigned char> rgba = Alphas(c.alphas);
    EXPECT_EQ(c.format, DefaultPixelFormat(rgba.data(), c.alphas.size()));
  }
  EXPECT_EQ(ENC_TWIDDLE, DefaultEncoding(64, 8));
  EXPECT_EQ(ENC_TWIDDLE, DefaultEncoding(1, 1));
  EXPECT_EQ(ENC_RECTANGLE, DefaultEncoding(64, 24));
  EXPECT_EQ(ENC_RECTANGLE, DefaultEncoding(3, 4));

  // Forced fields win; mipmaps only with -m.
  ForcedFormat forced;
  forced.pixelFormatForced = true;
  forced.pixelFormat = PIXEL_YUV422;
  forced.mipmapForced = true;
  forced.hasMipmaps = true;
  const std::vector<unsigned char> rgba = Alphas({0, 0, 0, 0});
  // All-transparent pixels would default to ARGB1555, but the forced YUV422 wins. The encoding is
  // not forced, so the 2x2 size still gives the default twiddle.
  const EncodeChoice choice = ChooseEncoding(forced, rgba.data(), 2, 2);
  EXPECT_EQ(PIXEL_YUV422, choice.pixelFormat);
  EXPECT_EQ(ENC_TWIDDLE, choice.encoding);
  EXPECT_TRUE(choice.hasMipmaps);
  EXPECT_EQ(2, EncodedLevelCount(choice, 2));
}

// -i reports "Unsupported format" exactly where encoding would fail.
TEST(FrontEndEncodeFormat, AcceptsExactlyWhatTheEncoderAccepts) {
  // The sides mix powers of two with 3 and 24, so the rectangle and twiddle restrictions are both
  // exercised.
  const int32_t sides[] = {1, 2, 3, 8, 16, 24, 32, 64};
  int accepted = 0;
  for (int32_t width : sides) {
    for (int32_t height : sides) {
      const std::vector<unsigned char> rgba(4 * width * height, 100);
      // One encoding past ENC_SMALLVQ128, along with the UNKNOWN values, checks that out-of-range
      // values are refused the same way by both functions.
      for (PixelFormat format = PIXEL_UNKNOWN; format <= PIXEL_BUMP; ++format) {
        for (Encoding encoding = ENC_UNKNOWN; encoding <= ENC_SMALLVQ128 + 1;
             ++encoding) {
          for (bool mipmaps : {false, true}) {
            const EncodeChoice choice = {format, encoding, mipmaps};
            unsigned char *data = nullptr;
            size_t size = 0;
            const PvrResult result =
                PvrEncode(rgba.data(), width, height, format, encoding,
                          mipmaps, nullptr, &data, &size);
            std::free(data);
            // For every combination, the check used by -i must predict PvrEncode's result exactly.
            EXPECT_EQ(result == PVR_OK, EncoderAccepts(choice, width, height))
                << width << "x" << height << " format " << format
                << " encoding " << encoding << " mipmaps " << mipmaps;
            if (result == PVR_OK) ++accepted;
          }
        }
      }
    }
  }
  // This keeps the test from passing when both functions reject everything.
  EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace texmill

// Tests of ReadPng: PNGs of every colour type, bit depth and interlacing,
// written by libpng through the fixture writer, must read as the pixels the
// fixture says they show; damaged, cut, oversized and non-regular inputs are
// refused without crashing, hanging or allocating for what they only claim.
#include "png_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "png_fixture.h"

namespace {

namespace fs = std::filesystem;
using pngtest::Bytes;
using pngtest::PngSpec;

// Reads PNG bytes from a memory stream; the image's buffer is freed and its
// pixels returned in pixels.
PngReadResult ReadBytes(const Bytes &bytes, const PngReadLimits &limits,
                        PngImage *image, Bytes *pixels = nullptr) {
  std::FILE *stream = fmemopen(const_cast<uint8_t *>(bytes.data()),
                               bytes.size(), "rb");
  if (stream == nullptr) return PngReadResult::kUnreadable;
  const PngReadResult result = ReadPngFromFile(stream, limits, image);
  std::fclose(stream);
  if (pixels != nullptr && image->rgba != nullptr)
    pixels->assign(image->rgba, image->rgba + 4 * size_t{static_cast<uint32_t>(
                                                      image->width)} *
                                                  static_cast<uint32_t>(image->height));
  std::free(image->rgba);
  image->rgba = nullptr;
  return result;
}

uint32_t Crc(const uint8_t *data, size_t length) {
  return static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(length)));
}

void StoreBE32(uint8_t *p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

// A PNG whose IHDR states other sides (its CRC made right again); the image
// data stays that of the original.
Bytes WithSides(Bytes png, uint32_t width, uint32_t height) {
  StoreBE32(&png[16], width);
  StoreBE32(&png[20], height);
  StoreBE32(&png[29], Crc(&png[12], 17));
  return png;
}

TEST(PngReader, EveryColourTypeBitDepthAndInterlacing) {
  struct Kind {
    int colorType;
    std::vector<int> depths;
  };
  const Kind kinds[] = {
      {pngtest::kGrey, {1, 2, 4, 8, 16}},
      {pngtest::kRgb, {8, 16}},
      {pngtest::kPalette, {1, 2, 4, 8}},
      {pngtest::kGreyAlpha, {8, 16}},
      {pngtest::kRgba, {8, 16}},
  };
  uint32_t seed = 1;
  for (const Kind &kind : kinds) {
    for (int depth : kind.depths) {
      for (bool interlaced : {false, true}) {
        // Odd sides: partial bytes at the row ends, passes of every size.
        const PngSpec spec =
            pngtest::RandomSpec(kind.colorType, depth, 13, 11, interlaced, seed++);
        SCOPED_TRACE("colour type " + std::to_string(kind.colorType) + ", " +
                     std::to_string(depth) + " bits" +
                     (interlaced ? ", interlaced" : ""));
        PngImage image;
        Bytes pixels;
        ASSERT_EQ(ReadBytes(pngtest::EncodePng(spec), PngReadLimits(), &image,
                            &pixels),
                  PngReadResult::kOk);
        EXPECT_EQ(image.width, 13);
        EXPECT_EQ(image.height, 11);
        EXPECT_TRUE(pixels == pngtest::ExpectedRgba(spec));
      }
    }
  }
}

// Every 16-bit value becomes the nearest 8-bit one.
TEST(PngReader, SixteenBitSamplesRoundToNearest) {
  PngSpec spec;
  spec.width = 256;
  spec.height = 256;
  spec.colorType = pngtest::kGrey;
  spec.bitDepth = 16;
  for (uint32_t v = 0; v < 65536; ++v) spec.samples.push_back(static_cast<uint16_t>(v));
  PngImage image;
  Bytes pixels;
  ASSERT_EQ(ReadBytes(pngtest::EncodePng(spec), PngReadLimits(), &image, &pixels),
            PngReadResult::kOk);
  EXPECT_TRUE(pixels == pngtest::ExpectedRgba(spec));
}

TEST(PngReader, DamagedFilesAreRefused) {
  const Bytes good = pngtest::EncodePng(pngtest::RandomSpec(pngtest::kRgba, 8, 40, 30, false, 7));
  ASSERT_GT(good.size(), 100u);
  Bytes badHeaderCrc = good;
  badHeaderCrc[29] ^= 1;
  Bytes badDataCrc = good;
  badDataCrc[good.size() - 13] ^= 1;  // the last IDAT chunk's CRC
  const Bytes cases[] = {
      {},
      {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'},
      Bytes(good.begin(), good.begin() + 8),         // signature only
      Bytes(good.begin(), good.begin() + 40),        // cut in the header
      Bytes(good.begin(), good.begin() + good.size() / 2),  // cut in the data
      badHeaderCrc,
      badDataCrc,
      WithSides(good, 0, 30),
      WithSides(good, 40, 31),  // more rows than the data holds
  };
  for (const Bytes &bytes : cases) {
    SCOPED_TRACE(std::to_string(bytes.size()) + " bytes");
    PngImage image;
    EXPECT_EQ(ReadBytes(bytes, PngReadLimits(), &image), PngReadResult::kUnreadable);
    EXPECT_EQ(image.rgba, nullptr);
  }
  // Only the image data must be whole: a file cut after it still reads.
  PngImage image;
  EXPECT_EQ(ReadBytes(Bytes(good.begin(), good.end() - 12), PngReadLimits(), &image),
            PngReadResult::kOk);
}

TEST(PngReader, LimitsAndClaimedSizes) {
  const Bytes png = pngtest::EncodePng(pngtest::RandomSpec(pngtest::kRgb, 8, 10, 10, false, 3));
  struct Case {
    uint32_t maxSide;
    uint64_t maxPixels;
    PngReadResult result;
  };
  const Case cases[] = {
      {10, 100, PngReadResult::kOk},
      {9, 100, PngReadResult::kTooLarge},
      {10, 99, PngReadResult::kTooLarge},
  };
  for (const Case &c : cases) {
    PngReadLimits limits;
    limits.maxSide = c.maxSide;
    limits.maxPixels = c.maxPixels;
    PngImage image;
    EXPECT_EQ(ReadBytes(png, limits, &image), c.result) << c.maxSide << " " << c.maxPixels;
    EXPECT_EQ(image.width, 10);  // known also when too large
  }

  // A small file claiming 60000 x 60000 pixels: too large for the default
  // limits, and without them refused as too short for its image before its
  // pixels are allocated (no libpng message: no row was read).
  const Bytes claimed = WithSides(png, 60000, 60000);
  PngImage image;
  EXPECT_EQ(ReadBytes(claimed, PngReadLimits(), &image), PngReadResult::kTooLarge);
  PngReadLimits none;
  none.maxPixels = UINT64_MAX;
  EXPECT_EQ(ReadBytes(claimed, none, &image), PngReadResult::kUnreadable);
  EXPECT_EQ(image.message, "");
}

TEST(PngReader, OnlyRegularFilesAreOpened) {
  const fs::path dir = fs::temp_directory_path() /
                       ("texmill-png-reader-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "a.png";
  ASSERT_TRUE(pngtest::WritePngFile(file, pngtest::RandomSpec(pngtest::kRgba, 8, 3, 2, false, 1)));
  const fs::path fifo = dir / "fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  PngImage image;
  ASSERT_EQ(ReadPng(file.c_str(), PngReadLimits(), &image), PngReadResult::kOk);
  std::free(image.rgba);
  // The FIFO has no writer: opening it as a file would wait for ever.
  for (const fs::path &path : {fifo, dir, dir / "missing.png"})
    EXPECT_EQ(ReadPng(path.c_str(), PngReadLimits(), &image), PngReadResult::kUnreadable) << path;
  fs::remove_all(dir);
}

}  // namespace

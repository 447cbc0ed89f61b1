// Test support: writes PNG files of every colour type, bit depth and
// interlacing with libpng's write API, and says which 8-bit RGBA pixels a
// reader must see in them. Used for the PNG inputs of the encoding tests
// and the seed corpus of the PNG fuzz harness.
#ifndef TEXMILL_TESTS_PNG_FIXTURE_H
#define TEXMILL_TESTS_PNG_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace pngtest {

using Bytes = std::vector<uint8_t>;

// PNG colour types, as in the IHDR chunk.
enum ColorType : int {
  kGrey = 0,
  kRgb = 2,
  kPalette = 3,
  kGreyAlpha = 4,
  kRgba = 6,
};

struct PngSpec {
  uint32_t width = 0;
  uint32_t height = 0;
  int colorType = kRgba;
  int bitDepth = 8;
  bool interlaced = false;
  // The samples as stored, row-major, Channels(colorType) a pixel, each
  // below 2^bitDepth; palette indices for kPalette.
  std::vector<uint16_t> samples;
  std::vector<uint8_t> palette;       // PLTE: red, green, blue an entry
  std::vector<uint8_t> paletteAlpha;  // tRNS of a palette image
  // tRNS of a grey image (transparentColor[0]) or an RGB image.
  bool hasTransparentColor = false;
  uint16_t transparentColor[3] = {0, 0, 0};
};

int Channels(int colorType);

// Pseudo-random samples (and palette entries and alphas) for a spec; a
// palette has 2^bitDepth entries at most and alphas for its first half, and
// grey and RGB images get a tRNS colour that the first pixel has.
PngSpec RandomSpec(int colorType, int bitDepth, uint32_t width,
                   uint32_t height, bool interlaced, uint32_t seed);

// An 8-bit RGBA image of these pixels.
PngSpec RgbaSpec(uint32_t width, uint32_t height, const Bytes &rgba);

// The 8-bit RGBA pixels the image shows, taken as stored (no gamma):
// samples of fewer than 8 bits scaled by bit replication, 16-bit samples
// scaled to 8 bits with rounding, alpha from the alpha channel or tRNS.
Bytes ExpectedRgba(const PngSpec &spec);

// The PNG file for spec, written by libpng; empty when libpng refused.
Bytes EncodePng(const PngSpec &spec);
// EncodePng written to path; false when it could not be.
bool WritePngFile(const std::string &path, const PngSpec &spec);

}  // namespace pngtest

#endif

// Test support: a slow, direct reference decoder for PVR texel data.
//
// It shares no code with the texture library: every texel position is worked
// out from the bit-interleave formula itself, every level offset from the
// block layout, every channel from the expansion rules, so that the library's
// output can be compared against something built independently. Values of
// pixel formats and encodings are the plain numbers of the public enums
// (pixel formats 1..5: RGB565, ARGB1555, ARGB4444, YUV422, bump; encodings
// 1..7: rectangle, twiddle, VQ, small VQ 16/32/64/128).
#ifndef TEXMILL_TESTS_REFERENCE_DECODER_H
#define TEXMILL_TESTS_REFERENCE_DECODER_H

#include <cstdint>
#include <vector>

namespace pvrref {

using Bytes = std::vector<uint8_t>;
using Texels = std::vector<uint16_t>;

// What a caller knows about a texture: its sides, texel format, layout and
// whether mip levels are stored.
struct Texture {
  int width = 0;
  int height = 0;
  int pixelFormat = 0;
  int encoding = 0;
  bool mipmapped = false;
};

// Twiddled index of (x, y): bit k of y goes to bit 2k, bit k of x to 2k + 1.
uint32_t Twiddle(uint32_t x, uint32_t y);

// Codebook bytes of an encoding (0 outside 3..7).
int CodebookBytes(int encoding);
bool IsVQ(int encoding);

// Stored levels: trailing zero bits of the width plus one when mipmapped,
// else 1.
int LevelCount(const Texture &texture);

// Bytes the block needs for the codebook, the skipped bytes and every level.
int64_t NeededBytes(const Texture &texture);

// One stored texel level: side x side for a mip level, width x height for
// the single level, row-major.
struct TexelLevel {
  int width = 0;
  int height = 0;
  Texels texels;
};

// Lays out every stored level of the block, largest first. A VQ index whose
// 8-byte entry (block start + 8 * index) lies wholly inside the block reads
// it from there; any other entry gives texels of value 0. Returns false when
// the block is shorter than its levels need.
bool DecodeTexels(const Texture &texture, const Bytes &block,
                  std::vector<TexelLevel> *levels);

// Level-by-level twiddle and VQ layouts on their own (row-major results).
Texels DetwiddleLevel(const Texels &source, int width, int height);
Texels DecodeVQLevel(const Bytes &codebook, const Bytes &indices, int side);

// One converted pixel level: (width >> i) x (height >> i) pixels, RGBA.
struct PixelLevel {
  int width = 0;
  int height = 0;
  Bytes rgba;
  Bytes Rgb() const;
  Bytes Alpha() const;
};

// Expands one texel of a non-YUV format to red, green, blue, alpha.
void ExpandTexel(int pixelFormat, uint16_t value, uint8_t rgba[4]);
// The YUV422 colour of one texel from its luma and its pair's chroma.
void YuvToRgb(int y, int u, int v, uint8_t rgb[3]);

// Converts the first width * height texels of a level, row-major.
PixelLevel ConvertLevel(int pixelFormat, const Texels &texels, int width,
                        int height);

// Everything at once: the pixels of every stored level, level i converted
// over (width >> i) x (height >> i) texels. False when the block is short.
bool Decode(const Texture &texture, const Bytes &block,
            std::vector<PixelLevel> *levels);

}  // namespace pvrref

#endif

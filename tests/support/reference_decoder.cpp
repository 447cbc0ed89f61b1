/*
 * Decodes PVR texel blocks the slow, direct way. DecodeTexels checks the block length against
 * NeededBytes, then moves a cursor past the codebook and through each stored level, laying each
 * level out row-major by its encoding. ConvertLevel then turns each texel level into RGBA bytes by
 * pixel format, and Decode chains the two steps. Twiddle gives every interleaved position: in
 * twiddled levels, in VQ index bytes and within a codebook entry. Most helpers read without bounds
 * checks, so the length check comes before any read.
 */
#include "reference_decoder.h"

#include <cstring>
#include <stdexcept>

namespace pvrref {

namespace {

// Little-endian: the byte at offset is the low half. There is no bounds check, so callers keep
// offset + 1 inside the block.
uint16_t Load16(const Bytes &bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

float FloatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Rounds through float first, then clamps to 0..255 and rounds halves up by adding 0.5 and
// truncating: 127.5 gives 128, -3 gives 0 and 300 gives 255.
uint8_t ClampChannel(double exact) {
  const float c = static_cast<float>(exact);
  if (c < 0.0f) return 0;
  if (c > 255.0f) return 255;
  return static_cast<uint8_t>(static_cast<int>(static_cast<double>(c) + 0.5));
}

// Texel j (0..3) of codebook entry `entry`, read from the block when the
// whole 8-byte entry lies inside it.
uint16_t EntryTexel(const Bytes &block, size_t codebookStart, unsigned entry,
                    unsigned j) {
  // Each entry holds four 16-bit texels in 8 bytes: entry 3 of a codebook at 0 spans bytes 24..31.
  const size_t offset = codebookStart + 8u * entry;
  // An entry that reaches past the block's end decodes to 0 instead of being read out of range.
  if (offset + 8 > block.size()) return 0;
  return Load16(block, offset + 2 * j);
}

// Decodes a VQ level of the given side whose index bytes start at `indices`.
Texels VQFromBlock(const Bytes &block, size_t codebookStart, size_t indices,
                   int side) {
  Texels out(static_cast<size_t>(side) * side);
  // A 1 x 1 level has one index byte of its own and uses only texel 0 of its entry.
  if (side == 1) {
    out[0] = EntryTexel(block, codebookStart, block[indices], 0);
    return out;
  }
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // One index byte covers each 2 x 2 cell, at the cell's twiddled position, and the texel
      // inside the entry is twiddled too. For x = 3, y = 2 the index sits at Twiddle(1, 1) = 3 and
      // the texel is Twiddle(1, 0) = 2.
      const unsigned entry = block[indices + Twiddle(x / 2, y / 2)];
      out[static_cast<size_t>(y) * side + x] =
          EntryTexel(block, codebookStart, entry, Twiddle(x % 2, y % 2));
    }
  return out;
}

Texels TexelsAt(const Bytes &block, size_t offset, size_t count) {
  Texels out(count);
  for (size_t i = 0; i < count; ++i) out[i] = Load16(block, offset + 2 * i);
  return out;
}

}  // namespace

uint32_t Twiddle(uint32_t x, uint32_t y) {
  uint32_t index = 0;
  // Stops once no higher bit of x or y is set, and never goes past bit 15 of either. Example:
  // Twiddle(3, 2) sets bit 2 from y and bits 1 and 3 from x, giving 14.
  for (unsigned k = 0; k < 16 && ((x | y) >> k) != 0; ++k) {
    if (y & (1u << k)) index |= 1u << (2 * k);
    if (x & (1u << k)) index |= 1u << (2 * k + 1);
  }
  return index;
}

int CodebookBytes(int encoding) {
  switch (encoding) {
    // Eight bytes per entry: 2048 bytes is 256 entries, 128 is 16.
    case 3: return 2048;
    case 4: return 128;
    case 5: return 256;
    case 6: return 512;
    case 7: return 1024;
    default: return 0;
  }
}

bool IsVQ(int encoding) { return encoding >= 3 && encoding <= 7; }

int LevelCount(const Texture &texture) {
  // Width 0 is caught here because 0 % 2 is 0, so the loop below would never end.
  if (!texture.mipmapped || texture.width == 0) return 1;
  int count = 1;
  // Counts the width's trailing zero bits plus one: width 8 halves through 4, 2 and 1, giving 4
  // levels, while width 12 gives 3.
  for (int w = texture.width; w % 2 == 0; w /= 2) ++count;
  return count;
}

namespace {

int64_t LevelBytes(int encoding, int64_t width, int64_t height) {
  // A VQ level takes one index byte per 2 x 2 cell (8 x 8 takes 16), except 1 x 1, which still
  // takes one byte. Other encodings take two bytes per texel.
  if (IsVQ(encoding)) return width == 1 && height == 1 ? 1 : (width / 2) * (height / 2);
  return 2 * width * height;
}

}  // namespace

int64_t NeededBytes(const Texture &t) {
  const int levels = LevelCount(t);
  int64_t size = CodebookBytes(t.encoding);
  if (levels == 1) return size + LevelBytes(t.encoding, t.width, t.height);
  // Twiddled mip chains carry two bytes ahead of the 1 x 1 level, and DecodeTexels skips the same
  // two.
  if (t.encoding == 2) size += 2;
  // Mip levels count as squares of side 1, 2, 4, and so on, smallest first. An 8 x 8 VQ texture of
  // encoding 3 with mips needs 2048 + 1 + 1 + 4 + 16 = 2070 bytes.
  for (int j = 0; j < levels; ++j) size += LevelBytes(t.encoding, 1 << j, 1 << j);
  return size;
}

Texels DetwiddleLevel(const Texels &source, int width, int height) {
  // A rectangle is a row of m x m squares along its longer side, each twiddled on its own and
  // stored one after another. For 8 x 4, texel (5, 1) lies in square 1 and reads source[16 + 3] =
  // source[19].
  const int m = width < height ? width : height;
  Texels out(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int square = width > height ? x / m : y / m;
      const size_t index = static_cast<size_t>(square) * m * m + Twiddle(x % m, y % m);
      out[static_cast<size_t>(y) * width + x] = source[index];
    }
  return out;
}

Texels DecodeVQLevel(const Bytes &codebook, const Bytes &indices, int side) {
  Bytes block = codebook;
  // Codebook and indices share one buffer, so entry offsets are checked against both together.
  block.insert(block.end(), indices.begin(), indices.end());
  return VQFromBlock(block, 0, codebook.size(), side);
}

bool DecodeTexels(const Texture &t, const Bytes &block,
                  std::vector<TexelLevel> *levels) {
  // Cleared first, so a false return leaves no levels.
  levels->clear();
  // This check comes first because the level readers below index the block without bounds checks
  // of their own.
  if (NeededBytes(t) > static_cast<int64_t>(block.size())) return false;
  const size_t codebook = 0;
  size_t cursor = CodebookBytes(t.encoding);
  const int count = LevelCount(t);

  // Decodes the level at cursor and then moves cursor past it, so calls must follow storage order.
  auto decode = [&](int width, int height) {
    TexelLevel level;
    level.width = width;
    level.height = height;
    const size_t texels = static_cast<size_t>(width) * height;
    if (t.encoding == 1) {
      level.texels = TexelsAt(block, cursor, texels);
    } else if (t.encoding == 2) {
      level.texels = DetwiddleLevel(TexelsAt(block, cursor, texels), width, height);
    } else if (IsVQ(t.encoding)) {
      // These throws escape to the caller; a false return means only that the block is short.
      if (width != height) throw std::logic_error("VQ levels are square");
      level.texels = VQFromBlock(block, codebook, cursor, width);
    } else {
      throw std::logic_error("no layout for this encoding");
    }
    cursor += static_cast<size_t>(LevelBytes(t.encoding, width, height));
    return level;
  };

  if (count == 1) {
    levels->push_back(decode(t.width, t.height));
    return true;
  }
  if (t.encoding == 2) cursor += 2;
  levels->resize(count);
  // Levels are stored smallest first, from 1 x 1 upward; writing each one at count - 1 - j leaves
  // the largest at index 0.
  for (int j = 0; j < count; ++j) (*levels)[count - 1 - j] = decode(1 << j, 1 << j);
  return true;
}

Bytes PixelLevel::Rgb() const {
  Bytes out;
  // Takes the first three bytes of each full group of four and drops any trailing partial group.
  for (size_t k = 0; k + 3 < rgba.size(); k += 4)
    out.insert(out.end(), {rgba[k], rgba[k + 1], rgba[k + 2]});
  return out;
}

Bytes PixelLevel::Alpha() const {
  Bytes out;
  for (size_t k = 3; k < rgba.size(); k += 4) out.push_back(rgba[k]);
  return out;
}

void ExpandTexel(int pixelFormat, uint16_t v, uint8_t rgba[4]) {
  unsigned r = 0, g = 0, b = 0, a = 255;
  switch (pixelFormat) {
    case 1:  // RGB565
      // Integer scaling truncates: a 5-bit 16 gives 16 * 255 / 31 = 131, while 31 gives exactly
      // 255.
      r = ((v >> 11) & 31) * 255 / 31;
      g = ((v >> 5) & 63) * 255 / 63;
      b = (v & 31) * 255 / 31;
      break;
    case 2:  // ARGB1555
      a = (v & 0x8000) ? 255 : 0;
      r = ((v >> 10) & 31) * 255 / 31;
      g = ((v >> 5) & 31) * 255 / 31;
      b = (v & 31) * 255 / 31;
      break;
    case 3:  // ARGB4444
      // Multiplying by 17 maps 4 bits exactly onto 0..255, so 15 becomes 255.
      a = ((v >> 12) & 15) * 17;
      r = ((v >> 8) & 15) * 17;
      g = ((v >> 4) & 15) * 17;
      b = (v & 15) * 17;
      break;
    case 5:  // bump
      r = g = b = v >> 8;
      break;
    default:
      // YUV422 (4) would land here; ConvertLevel handles it before ever calling this.
      throw std::logic_error("ExpandTexel: not a per-texel format");
  }
  rgba[0] = static_cast<uint8_t>(r);
  rgba[1] = static_cast<uint8_t>(g);
  rgba[2] = static_cast<uint8_t>(b);
  rgba[3] = static_cast<uint8_t>(a);
}

void YuvToRgb(int y, int u, int v, uint8_t rgb[3]) {
  // Coefficients are exact float bit patterns, widened to double.
  static const double kRedV = FloatFromBits(0x3FB467D3);
  static const double kRedU = FloatFromBits(0x3C67E38A);
  static const double kRedOffset = FloatFromBits(0x4332980C);
  static const double kGreenU = FloatFromBits(0x3EAFE498);
  static const double kGreenV = FloatFromBits(0x3F32DB81);
  static const double kGreenOffset = FloatFromBits(0x430566E7);
  static const double kBlueU = FloatFromBits(0x3FE1DC6D);
  static const double kBlueV = FloatFromBits(0x3BE3AC35);
  static const double kBlueOffset = FloatFromBits(0x4360F8C1);
  const double Y = y, U = u, V = v;

  // Each channel is summed as separate double steps in a fixed order; reordering them can change
  // the last bits and so the rounded channel.
  double vr = V * kRedV;
  double ur = U * kRedU;
  double red = vr - ur;
  red = red + Y;
  red = red - kRedOffset;

  double ug = U * kGreenU;
  double vg = V * kGreenV;
  double chroma = ug + vg;
  double green = Y - chroma;
  green = green + kGreenOffset;

  double ub = U * kBlueU;
  double vb = V * kBlueV;
  double blue = ub - vb;
  blue = blue + Y;
  blue = blue - kBlueOffset;

  rgb[0] = ClampChannel(red);
  rgb[1] = ClampChannel(green);
  rgb[2] = ClampChannel(blue);
}

PixelLevel ConvertLevel(int pixelFormat, const Texels &texels, int width,
                        int height) {
  PixelLevel level;
  level.width = width;
  level.height = height;
  const size_t n = static_cast<size_t>(width) * height;
  if (n > texels.size()) throw std::logic_error("level holds too few texels");
  level.rgba.resize(4 * n);
  for (size_t k = 0; k < n; ++k) {
    uint8_t *out = &level.rgba[4 * k];
    if (pixelFormat != 4) {
      ExpandTexel(pixelFormat, texels[k], out);
      continue;
    }
    // YUV pixels are opaque. A level one texel wide has no pairs, so its pixels come out black.
    out[3] = 255;
    if (width == 1) {
      out[0] = out[1] = out[2] = 0;
      continue;
    }
    // Texels pair by row-major index. For k = 5, texel 4 pairs with texel 5: U comes from texel
    // 4's low byte, V from texel 5's low byte, and Y from texel 5's high byte.
    const size_t first = k - k % 2;
    // The unpaired last texel of an odd count is its own pair's second texel.
    const size_t second = first + 1 < n ? first + 1 : k;
    YuvToRgb(texels[k] >> 8, texels[first] & 0xFF, texels[second] & 0xFF, out);
  }
  return level;
}

bool Decode(const Texture &t, const Bytes &block,
            std::vector<PixelLevel> *levels) {
  levels->clear();
  std::vector<TexelLevel> texels;
  if (!DecodeTexels(t, block, &texels)) return false;
  // Level i is converted at the header sides shifted right by i, which matches DecodeTexels
  // putting the largest level first.
  for (size_t i = 0; i < texels.size(); ++i)
    levels->push_back(ConvertLevel(t.pixelFormat, texels[i].texels, t.width >> i,
                                   t.height >> i));
  return true;
}

}  // namespace pvrref

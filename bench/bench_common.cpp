/*
 * Builds benchmark inputs and reference outputs. MakeImage synthesises a deterministic RGBA
 * picture, and EncodeTexels turns it into 16-bit texels. BuildPvr assembles a whole PVR file: it
 * generates the top level and halves it into mip levels. It then either vector-quantises every
 * level against one codebook sampled from the largest level, or encodes each level's texels and
 * optionally twiddles them, writing the smallest level first. WriteBaselinePng and WriteRawPixels
 * write the comparison files, and Median reduces timing samples.
 */
#include "bench_common.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

// Must match the text the converter writes into its PNGs, or the baseline's tEXt chunk, and so its
// bytes, differ.
const char kPngComment[] =
    "File created by Texmill 1.01 - Texture converter (PowerVR/Dreamcast)";

namespace {

// Clamps to 0..255 and rounds to nearest by adding 0.5 before truncation: 127.6 gives 128, -3
// gives 0, 300 gives 255.
uint8_t ClampByte(double v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5);
}

// BT.601 weights scaled to sum to 1000, so the integer result stays within 0..255; pure red 255
// gives 299*255/1000 = 76.
int Luma(const Rgba &p) { return (299 * p.r + 587 * p.g + 114 * p.b) / 1000; }

// Packs a pixel by dropping each channel's low bits; RGB565 of (255,128,64) is 31<<11 | 32<<5 | 8
// = 0xFC08, and ARGB1555 keeps one alpha bit, set when alpha is at least 128.
uint16_t EncodePixel(const Rgba &p, PixelFormat format) {
  switch (format) {
    case PIXEL_RGB565:
      return static_cast<uint16_t>((p.r >> 3) << 11 | (p.g >> 2) << 5 |
                                   p.b >> 3);
    case PIXEL_ARGB1555:
      return static_cast<uint16_t>((p.a >= 128) << 15 | (p.r >> 3) << 10 |
                                   (p.g >> 3) << 5 | p.b >> 3);
    case PIXEL_ARGB4444:
      return static_cast<uint16_t>((p.a >> 4) << 12 | (p.r >> 4) << 8 |
                                   (p.g >> 4) << 4 | p.b >> 4);
    case PIXEL_BUMP:
      // Multiplying by 257 copies the 8-bit luma into both bytes, so luma 0x40 becomes 0x4040.
      return static_cast<uint16_t>(Luma(p) * 257);
    // PIXEL_YUV422 lands here; both callers route it through EncodeYuvPair instead, since its
    // chroma spans two pixels.
    default:
      return 0;
  }
}

// YUV422 texels of a pair of pixels: each keeps its luma, the first carries
// the pair's U, the second its V.
void EncodeYuvPair(const Rgba &a, const Rgba &b, uint16_t *first,
                   uint16_t *second) {
  // Chroma comes from the pair's averaged colour, so the two texels share one U and one V.
  const double r = (a.r + b.r) / 2.0, g = (a.g + b.g) / 2.0,
               bl = (a.b + b.b) / 2.0;
  // BT.601 chroma offset by 128; each row of coefficients sums to zero, so any grey (r = g = b)
  // gives 128 for both U and V.
  const uint8_t u = ClampByte(-0.169 * r - 0.331 * g + 0.5 * bl + 128);
  const uint8_t v = ClampByte(0.5 * r - 0.419 * g - 0.081 * bl + 128);
  *first = static_cast<uint16_t>(Luma(a) << 8 | u);
  *second = static_cast<uint16_t>(Luma(b) << 8 | v);
}

// Box-filters 2x2 source pixels into each output pixel with truncating averages. Each output
// dimension is half the input but never below 1, and source coordinates clamp to the last row or
// column. So a 1x4 image gives 1x2, and each output pixel averages two copies each of two source
// pixels.
std::vector<Rgba> HalveImage(const std::vector<Rgba> &image, int width,
                             int height) {
  const int w = std::max(width / 2, 1), h = std::max(height / 2, 1);
  std::vector<Rgba> out(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned sum[4] = {0, 0, 0, 0};
      int n = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const int sx = std::min(2 * x + dx, width - 1);
          const int sy = std::min(2 * y + dy, height - 1);
          const Rgba &p = image[static_cast<size_t>(sy) * width + sx];
          sum[0] += p.r;
          sum[1] += p.g;
          sum[2] += p.b;
          sum[3] += p.a;
          ++n;
        }
      }
      out[static_cast<size_t>(y) * w + x] = {
          static_cast<uint8_t>(sum[0] / n), static_cast<uint8_t>(sum[1] / n),
          static_cast<uint8_t>(sum[2] / n), static_cast<uint8_t>(sum[3] / n)};
    }
  }
  return out;
}

// A 2 x 2 block in codebook order: (0,0), (0,1), (1,0), (1,1).
struct Block {
  // Column by column: entries 0 and 1 are the left column's top and bottom, entries 2 and 3 the
  // right column's.
  Rgba p[4];
  int key;  // mean luma, the sort key of the codebook
};

// Reads the block at block coordinates (bx, by) of a square image of the given side. Each
// coordinate clamps to side - 1, so with side 1 all four entries hold the one pixel.
Block BlockAt(const std::vector<Rgba> &image, int side, int bx, int by) {
  Block b;
  const int x = 2 * bx, y = 2 * by;
  auto at = [&](int px, int py) {
    return image[static_cast<size_t>(std::min(py, side - 1)) * side +
                 std::min(px, side - 1)];
  };
  b.p[0] = at(x, y);
  b.p[1] = at(x, y + 1);
  b.p[2] = at(x + 1, y);
  b.p[3] = at(x + 1, y + 1);
  b.key = (Luma(b.p[0]) + Luma(b.p[1]) + Luma(b.p[2]) + Luma(b.p[3])) / 4;
  return b;
}

// Sum of squared differences over four pixels and four channels; at most 16 * 255^2 = 1,040,400,
// which fits an int.
int Distance(const Block &a, const Block &b) {
  int d = 0;
  for (int i = 0; i < 4; ++i) {
    const int dr = a.p[i].r - b.p[i].r, dg = a.p[i].g - b.p[i].g,
              db = a.p[i].b - b.p[i].b, da = a.p[i].a - b.p[i].a;
    d += dr * dr + dg * dg + db * db + da * da;
  }
  return d;
}

// A small, deterministic vector quantiser: the codebook is a sample of the
// largest level's blocks sorted by brightness, and every block takes the
// closest entry among those of similar brightness. Crude, but the decoded
// image keeps the look of the source, which is what the PNG step needs.
class Quantiser {
 public:
  // Draws entries block positions from the seeded generator, column then row, over the largest
  // level's block grid, so a given seed always gives the same codebook. Duplicate blocks can be
  // drawn and are kept. Sorting by key is what makes Nearest's lower_bound search valid.
  Quantiser(const std::vector<Rgba> &image, int side, int entries,
            uint32_t seed) {
    Random random(seed);
    // Number of block columns; the max with 1 keeps the modulus nonzero when side is 1.
    const int blocks = std::max(side / 2, 1);
    for (int e = 0; e < entries; ++e) {
      const int bx = static_cast<int>(random.Next() % blocks);
      const int by = static_cast<int>(random.Next() % blocks);
      book_.push_back(BlockAt(image, side, bx, by));
    }
    std::sort(book_.begin(), book_.end(),
              [](const Block &a, const Block &b) { return a.key < b.key; });
  }

  // Finds the first entry whose key is not below the block's, then scans the 32 positions from 16
  // before it to 15 after it, clipped to the codebook. Only a strictly smaller distance replaces
  // the starting candidate. For example, with 256 entries and a centre of 250, it scans 234..255.
  // The position fits a uint8_t because CodebookEntries gives at most 256 entries.
  uint8_t Nearest(const Block &block) const {
    const auto pos = std::lower_bound(
        book_.begin(), book_.end(), block.key,
        [](const Block &b, int key) { return b.key < key; });
    const ptrdiff_t centre = pos - book_.begin();
    const ptrdiff_t lo = std::max<ptrdiff_t>(0, centre - 16);
    const ptrdiff_t hi =
        std::min<ptrdiff_t>(static_cast<ptrdiff_t>(book_.size()), centre + 16);
    // lower_bound returns end when every key is below the block's, so the starting candidate is
    // clamped to the last entry.
    ptrdiff_t best = std::min<ptrdiff_t>(centre, book_.size() - 1);
    int bestDistance = Distance(block, book_[best]);
    for (ptrdiff_t i = lo; i < hi; ++i) {
      const int d = Distance(block, book_[i]);
      if (d < bestDistance) bestDistance = d, best = i;
    }
    return static_cast<uint8_t>(best);
  }

  // Each entry becomes four little-endian 16-bit texels in block order, 8 bytes per entry, so 256
  // entries take 2048 bytes.
  void AppendCodebook(pvrtest::Bytes &out, PixelFormat format) const {
    for (const Block &b : book_) {
      uint16_t w[4];
      // YUV422 shares chroma between horizontal neighbours, which in block order are entries 0 and
      // 2 (top row) and 1 and 3 (bottom row).
      if (format == PIXEL_YUV422) {
        // Decoded rows pair w0 with w2 and w1 with w3.
        EncodeYuvPair(b.p[0], b.p[2], &w[0], &w[2]);
        EncodeYuvPair(b.p[1], b.p[3], &w[1], &w[3]);
      } else {
        for (int i = 0; i < 4; ++i) w[i] = EncodePixel(b.p[i], format);
      }
      for (uint16_t t : w) pvrtest::AppendLE16(out, t);
    }
  }

 private:
  // Ascending by key after construction; the indices Nearest returns are positions in this order.
  std::vector<Block> book_;
};

// Zero means the encoding has no codebook, which BuildPvr takes as the signal to write plain
// texels.
int CodebookEntries(Encoding encoding) {
  switch (encoding) {
    case ENC_VQ: return 256;
    case ENC_SMALLVQ16: return 16;
    case ENC_SMALLVQ32: return 32;
    case ENC_SMALLVQ64: return 64;
    case ENC_SMALLVQ128: return 128;
    default: return 0;
  }
}

// Anything not listed, PIXEL_BUMP included, maps to the bump byte.
uint8_t PixelByte(PixelFormat format) {
  switch (format) {
    case PIXEL_ARGB1555: return pvrtest::kByteARGB1555;
    case PIXEL_RGB565: return pvrtest::kByteRGB565;
    case PIXEL_ARGB4444: return pvrtest::kByteARGB4444;
    case PIXEL_YUV422: return pvrtest::kByteYUV422;
    default: return pvrtest::kByteBump;
  }
}

// The rectangle type ignores mipmaps, and every small-VQ size shares one pair of type bytes.
uint8_t TypeByte(Encoding encoding, bool mipmaps) {
  switch (encoding) {
    case ENC_RECTANGLE: return pvrtest::kTypeRectangle;
    case ENC_TWIDDLE:
      return mipmaps ? pvrtest::kTypeTwiddleMip : pvrtest::kTypeTwiddle;
    case ENC_VQ: return mipmaps ? pvrtest::kTypeVQMip : pvrtest::kTypeVQ;
    default: return mipmaps ? pvrtest::kTypeSmallVQMip : pvrtest::kTypeSmallVQ;
  }
}

}  // namespace

// Each channel mixes a gradient, a wave whose phase depends on the seed, and -6..6 of noise taken
// from one generator draw per pixel. Alpha is 255 at the centre and falls to about 0 at the
// corners, since 255 - 360 * 0.707 is near 0. The same size and seed always give the same image.
std::vector<Rgba> MakeImage(int width, int height, uint32_t seed) {
  std::vector<Rgba> image(static_cast<size_t>(width) * height);
  Random random(seed);
  // (seed % 17) * 0.37 yields phases from 0 to 5.92 radians; seed 3 gives 1.11.
  const double phase = (seed % 17) * 0.37;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double fx = static_cast<double>(x) / width;
      const double fy = static_cast<double>(y) / height;
      const double wave = std::sin(fx * 7.0 + phase) * std::cos(fy * 5.0 - phase);
      const double dx = fx - 0.5, dy = fy - 0.5;
      const double radius = std::sqrt(dx * dx + dy * dy);
      const uint32_t noise = random.Next();
      auto jitter = [&](int shift) {
        // Each channel uses a different byte of the draw; the value % 13 - 6 lies in -6..6.
        return static_cast<int>((noise >> shift) % 13) - 6;
      };
      image[static_cast<size_t>(y) * width + x] = {
          ClampByte(40 + 150 * fx + 40 * wave + jitter(0)),
          ClampByte(60 + 120 * fy - 30 * wave + jitter(8)),
          ClampByte(200 - 120 * fx * fy + 50 * wave + jitter(16)),
          ClampByte(255 - 360 * radius + jitter(24))};
    }
  }
  return image;
}

// Row-major. YUV422 pairs consecutive texels k and k+1; when the total count is odd, the last
// texel keeps its luma and gets neutral chroma 128.
std::vector<uint16_t> EncodeTexels(const std::vector<Rgba> &image, int width,
                                   int height, PixelFormat format) {
  const size_t n = static_cast<size_t>(width) * height;
  std::vector<uint16_t> texels(n);
  if (format == PIXEL_YUV422) {
    for (size_t k = 0; k + 1 < n; k += 2)
      EncodeYuvPair(image[k], image[k + 1], &texels[k], &texels[k + 1]);
    if (n % 2) texels[n - 1] = static_cast<uint16_t>(Luma(image[n - 1]) << 8 | 128);
  } else {
    for (size_t k = 0; k < n; ++k) texels[k] = EncodePixel(image[k], format);
  }
  return texels;
}

pvrtest::Bytes BuildPvr(const TextureShape &shape) {
  pvrtest::PvrFile file;
  file.pixelByte = PixelByte(shape.format);
  file.typeByte = TypeByte(shape.encoding, shape.mipmaps);
  file.width = static_cast<uint16_t>(shape.width);
  file.height = static_cast<uint16_t>(shape.height);
  // Only a nonzero value replaces the PvrFile default for the length field.
  if (shape.lengthField) file.lengthField = shape.lengthField;

  // Levels from the largest down; mip levels are squares taken from the width.
  std::vector<std::vector<Rgba>> levels;
  std::vector<int> widths, heights;
  levels.push_back(MakeImage(shape.width, shape.height, shape.seed));
  widths.push_back(shape.width);
  heights.push_back(shape.height);
  if (shape.mipmaps) {
    // Halving stops once the width reaches 1, so a 1024-wide texture gets 11 levels. Heights halve
    // in step, which tracks the widths only for square shapes.
    while (widths.back() > 1) {
      levels.push_back(HalveImage(levels.back(), widths.back(), heights.back()));
      widths.push_back(widths.back() / 2);
      heights.push_back(heights.back() / 2);
    }
  }

  pvrtest::Bytes &data = file.data;
  const int entries = CodebookEntries(shape.encoding);
  if (entries > 0) {
    const Quantiser quantiser(levels[0], shape.width, entries, shape.seed);
    quantiser.AppendCodebook(data, shape.format);
    // i-- > 0 visits levels.size() - 1 down to 0 without the unsigned test wrapping.
    for (size_t i = levels.size(); i-- > 0;) {  // smallest level first
      const int side = widths[i];
      // A 1x1 level is stored as one index; BlockAt with side 1 fills the block with its single
      // pixel.
      if (side == 1) {
        data.push_back(quantiser.Nearest(BlockAt(levels[i], 1, 0, 0)));
        continue;
      }
      // One index per 2x2 block, placed at its twiddled position, so a level of side s takes
      // (s/2)^2 bytes; side 1024 takes 262144.
      const int blocks = side / 2;
      std::vector<uint8_t> indices(static_cast<size_t>(blocks) * blocks);
      for (int by = 0; by < blocks; ++by)
        for (int bx = 0; bx < blocks; ++bx)
          indices[pvrtest::TwiddleIndex(bx, by)] =
              quantiser.Nearest(BlockAt(levels[i], side, bx, by));
      data.insert(data.end(), indices.begin(), indices.end());
    }
  } else {
    // Mipmapped twiddled data starts with two zero bytes ahead of the smallest level.
    if (shape.mipmaps && shape.encoding == ENC_TWIDDLE) {
      data.push_back(0);
      data.push_back(0);
    }
    // Each level is encoded row-major and reordered by Twiddle for twiddled encodings, then
    // appended as bytes, smallest level first.
    for (size_t i = levels.size(); i-- > 0;) {
      std::vector<uint16_t> texels =
          EncodeTexels(levels[i], widths[i], heights[i], shape.format);
      if (shape.encoding == ENC_TWIDDLE)
        texels = pvrtest::Twiddle(texels, widths[i], heights[i]);
      const pvrtest::Bytes bytes = pvrtest::TexelBytes(texels);
      data.insert(data.end(), bytes.begin(), bytes.end());
    }
  }
  return pvrtest::Build(file);
}

// Returns false if the file cannot be opened, if libpng's structures cannot be created, or if
// libpng raises an error while writing; otherwise it returns whether fclose succeeded.
bool WriteBaselinePng(const char *path, int width, int height,
                      const unsigned char *pixels, bool hasAlpha,
                      const char *comment) {
  FILE *file = std::fopen(path, "wb");
  if (!file) return false;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  // libpng's error handler jumps back here, so a failure during writing frees both structures,
  // closes the file and returns false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width),
               static_cast<png_uint_32>(height), 8,
               hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_text text;
  // Zeroed so the png_text fields not set below hold zero.
  std::memset(&text, 0, sizeof text);
  if (comment) {
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char *>("Comment");
    text.text = const_cast<char *>(comment);
    text.text_length = std::strlen(comment);
    png_set_text(png, info, &text, 1);
  }
  // Level 9 with libpng's default filters, the settings the header names for the converter; any
  // other settings would change the compressed bytes compared with the converter's.
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  // Rows are tightly packed at 3 bytes per pixel for RGB and 4 for RGBA, so a 640-wide RGBA row is
  // 2560 bytes.
  const size_t stride = static_cast<size_t>(width) * (hasAlpha ? 4 : 3);
  for (int r = 0; r < height; ++r)
    png_write_row(png, pixels + static_cast<size_t>(r) * stride);
  png_free_data(png, info, PNG_FREE_TEXT, -1);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // A failing fclose, which can happen while flushing the last buffered bytes, also counts as
  // failure.
  return std::fclose(file) == 0;
}

// A 16-byte header followed by width * height * channels bytes (12288 for 64x64 RGB). The call
// succeeds only if both writes and the close succeed.
bool WriteRawPixels(const std::string &path, int width, int height,
                    int channels, const unsigned char *pixels) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  pvrtest::Bytes header = {'T', 'X', 'R', 'W'};
  pvrtest::AppendLE32(header, static_cast<uint32_t>(width));
  pvrtest::AppendLE32(header, static_cast<uint32_t>(height));
  pvrtest::AppendLE32(header, static_cast<uint32_t>(channels));
  const size_t bytes = static_cast<size_t>(width) * height * channels;
  const bool ok = std::fwrite(header.data(), header.size(), 1, file) == 1 &&
                  std::fwrite(pixels, bytes, 1, file) == 1;
  return std::fclose(file) == 0 && ok;
}

// Takes its argument by value, so sorting leaves the caller's vector alone. An empty vector gives
// 0, and an even count gives the mean of the middle two: {4,1,3,2} gives 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace bench

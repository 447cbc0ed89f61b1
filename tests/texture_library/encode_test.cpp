// The encoder: refusals that match the reader's, the file it writes, and the
// round trips that make it the decoder's inverse (decoded textures encode
// back to the same pixels; images with few distinct blocks survive VQ).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>

#include "encode_internal.h"
#include "test_util.h"

namespace {

using pvrtest::Bytes;

struct Shape {
  const char *name;
  int width, height;
  Encoding encoding;
  bool mipmapped;
};
void PrintTo(const Shape &shape, std::ostream *out) { *out << shape.name; }

// Every layout the header can state.
const Shape kShapes[] = {
    {"rect_8x8", 8, 8, ENC_RECTANGLE, false},
    {"rect_7x5", 7, 5, ENC_RECTANGLE, false},
    {"rect_1x3", 1, 3, ENC_RECTANGLE, false},
    {"twiddle_16x16", 16, 16, ENC_TWIDDLE, false},
    {"twiddle_32x8", 32, 8, ENC_TWIDDLE, false},
    {"twiddle_4x16", 4, 16, ENC_TWIDDLE, false},
    {"twiddle_16x16_mip", 16, 16, ENC_TWIDDLE, true},
    {"twiddle_32x8_mip", 32, 8, ENC_TWIDDLE, true},
    {"twiddle_1x1_mip", 1, 1, ENC_TWIDDLE, true},
    {"vq_32x32", 32, 32, ENC_VQ, false},
    {"vq_1x1", 1, 1, ENC_VQ, false},
    {"vq_64x64_mip", 64, 64, ENC_VQ, true},
    {"vq_2x2_mip", 2, 2, ENC_VQ, true},
    {"smallvq16_16x16", 16, 16, ENC_SMALLVQ16, false},
    {"smallvq16_16x16_mip", 16, 16, ENC_SMALLVQ16, true},
    {"smallvq32_32x32", 32, 32, ENC_SMALLVQ32, false},
    {"smallvq64_32x32_mip", 32, 32, ENC_SMALLVQ64, true},
    {"smallvq128_64x64", 64, 64, ENC_SMALLVQ128, false},
};

int Entries(Encoding encoding) { return pvr::CodebookBytes(encoding) / 8; }

// A texture of random texels (random codebook and indices for VQ) written
// by the fixture writer.
Bytes RandomTexture(const Shape &s, PixelFormat format, uint32_t seed) {
  pvrtest::PvrFile file;
  file.pixelByte = pvrtest::PixelByteFor(format);
  file.typeByte = static_cast<uint8_t>(
      pvrtest::TypeByteFor(s.encoding, s.mipmapped, s.width));
  file.width = static_cast<uint16_t>(s.width);
  file.height = static_cast<uint16_t>(s.height);
  const int32_t size = PvrDataSize(s.width, s.height, format, s.encoding,
                                   s.mipmapped);
  file.data = pvrtest::PseudoRandomBytes(static_cast<size_t>(size), seed);
  if (pvr::IsVQ(s.encoding)) {
    for (size_t i = pvr::CodebookBytes(s.encoding); i < file.data.size(); ++i)
      file.data[i] = static_cast<uint8_t>(file.data[i] % Entries(s.encoding));
  }
  return pvrtest::Build(file);
}

// Every level of a file, as RGBA.
struct Decoded {
  PvrResult result = -1;
  int32_t width = 0, height = 0;
  std::vector<Bytes> levels;
};

Decoded ReadAll(const Bytes &file) {
  Decoded d;
  pvrtest::Stream stream(file);
  pvrtest::LevelArray<unsigned char> rgba(32);
  int32_t wanted = 32;
  d.result = PvrReadRGBAFromFile(stream.get(), &d.width, &d.height,
                                 rgba.data(), &wanted);
  if (d.result != PVR_OK) return d;
  rgba.Deliver(wanted);
  for (int i = 0; i < wanted; ++i)
    d.levels.push_back(rgba.Bytes(
        i, size_t{4} * (d.width >> i) * static_cast<size_t>(d.height >> i)));
  return d;
}

struct Encoded {
  PvrResult result = -1;
  Bytes file;
};

Encoded Encode(const Bytes &rgba, int width, int height, PixelFormat format,
               Encoding encoding, bool mipmapped,
               const uint32_t *globalIndex = nullptr) {
  Encoded e;
  unsigned char *data = reinterpret_cast<unsigned char *>(1);
  size_t size = 1;
  e.result = PvrEncode(rgba.data(), width, height, format, encoding,
                       mipmapped, globalIndex, &data, &size);
  if (e.result == PVR_OK) {
    e.file.assign(data, data + size);
    std::free(data);
  } else {
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
  }
  return e;
}

// The texel data block: everything after the PVRT header.
Bytes DataBlock(const Bytes &file) {
  for (size_t i = 0; i + 16 <= file.size(); ++i)
    if (std::memcmp(file.data() + i, "PVRT", 4) == 0)
      return Bytes(file.begin() + static_cast<long>(i) + 16, file.end());
  return {};
}

// An 8-bit RGBA image of pseudo-random pixels.
Bytes RandomPixels(int width, int height, uint32_t seed) {
  return pvrtest::PseudoRandomBytes(size_t{4} * width * height, seed);
}

// ---- The pixel rule --------------------------------------------------------

// Every texel value of the RGB and ARGB formats, decoded by the reader,
// encodes back to itself.
TEST(EncodePixels, DecodedTexelsEncodeToThemselves) {
  for (PixelFormat format : {PIXEL_RGB565, PIXEL_ARGB1555, PIXEL_ARGB4444}) {
    std::vector<uint16_t> texels(65536);
    for (uint32_t v = 0; v < 65536; ++v) texels[v] = static_cast<uint16_t>(v);
    uint16_t *levels[1] = {texels.data()};
    unsigned char *rgba[1] = {nullptr};
    ASSERT_EQ(pvr::ToRGBA(256, 256, format, levels, rgba, 1), PVR_OK);
    std::vector<uint16_t> again(65536);
    pvr::EncodeTexels(format, rgba[0], 65536, again.data());
    std::free(rgba[0]);
    EXPECT_EQ(again, texels) << "format " << format;
  }
}

// Each channel takes the code whose decoded value is nearest, the lower code
// on a tie: checked for every 8-bit input against every code, both decoded
// by the reader.
TEST(EncodePixels, NearestDecodedValueTiesToLowerCode) {
  struct Channel {
    PixelFormat format;
    int channel;  // 0 red .. 3 alpha
    int shift, bits;
  };
  const Channel channels[] = {
      {PIXEL_RGB565, 0, 11, 5}, {PIXEL_RGB565, 1, 5, 6},
      {PIXEL_ARGB1555, 2, 0, 5}, {PIXEL_ARGB1555, 3, 15, 1},
      {PIXEL_ARGB4444, 1, 4, 4}, {PIXEL_ARGB4444, 3, 12, 4},
  };
  for (const Channel &ch : channels) {
    const int codes = 1 << ch.bits;
    std::vector<uint16_t> texels(codes);
    for (int c = 0; c < codes; ++c) texels[c] = static_cast<uint16_t>(c << ch.shift);
    uint16_t *levels[1] = {texels.data()};
    unsigned char *rgba[1] = {nullptr};
    ASSERT_EQ(pvr::ToRGBA(codes, 1, ch.format, levels, rgba, 1), PVR_OK);
    std::vector<int> decoded(codes);
    for (int c = 0; c < codes; ++c) decoded[c] = rgba[0][4 * c + ch.channel];
    std::free(rgba[0]);
    for (int v = 0; v < 256; ++v) {
      unsigned char pixel[4] = {0, 0, 0, 0};
      pixel[ch.channel] = static_cast<unsigned char>(v);
      uint16_t texel;
      pvr::EncodeTexels(ch.format, pixel, 1, &texel);
      const int chosen = (texel >> ch.shift) & (codes - 1);
      for (int c = 0; c < codes; ++c) {
        const int other = std::abs(decoded[c] - v);
        const int mine = std::abs(decoded[chosen] - v);
        ASSERT_TRUE(mine < other || (mine == other && chosen <= c))
            << "format " << ch.format << " channel " << ch.channel
            << " value " << v << " chose " << chosen << " over " << c;
      }
    }
  }
}

// The encoder's copy of the YUV422 arithmetic is the reader's, for every Y,
// U and V.
TEST(EncodePixels, YuvArithmeticMatchesTheReader) {
  std::vector<uint16_t> texels(2 * 256 * 256);
  for (int u = 0; u < 256; ++u) {
    for (int v = 0; v < 256; ++v)
      for (int y = 0; y < 256; ++y) {
        texels[2 * (v * 256 + y)] = static_cast<uint16_t>(y << 8 | u);
        texels[2 * (v * 256 + y) + 1] = static_cast<uint16_t>((255 - y) << 8 | v);
      }
    uint16_t *levels[1] = {texels.data()};
    unsigned char *rgb[1] = {nullptr};
    ASSERT_EQ(pvr::ToRGB(2, 256 * 256, PIXEL_YUV422, levels, rgb, nullptr, 1),
              PVR_OK);
    pvr::MallocPtr<unsigned char> owned(rgb[0]);
    for (int v = 0; v < 256; ++v)
      for (int y = 0; y < 256; ++y)
        for (int second = 0; second < 2; ++second) {
          unsigned char mine[3];
          pvr::DecodeYuv(second ? 255 - y : y, u, v, mine);
          const unsigned char *theirs = rgb[0] + 3 * (2 * (v * 256 + y) + second);
          ASSERT_EQ(std::memcmp(mine, theirs, 3), 0)
              << "y " << y << " u " << u << " v " << v;
        }
  }
}

// ---- Round trips -------------------------------------------------------------

class RoundTrip
    : public ::testing::TestWithParam<std::tuple<Shape, PixelFormat>> {};

// A texture decoded and encoded again in its own format and layout decodes
// to the same level 0; rectangle and twiddled data without mipmaps come
// back byte for byte, and the header says what it said.
TEST_P(RoundTrip, Level0Survives) {
  const Shape &s = std::get<0>(GetParam());
  const PixelFormat format = std::get<1>(GetParam());
  const Bytes original = RandomTexture(s, format, 7);
  const Decoded before = ReadAll(original);
  ASSERT_EQ(before.result, PVR_OK);

  const uint32_t index = 0xC0FFEE;
  const Encoded encoded = Encode(before.levels[0], s.width, s.height, format,
                                 s.encoding, s.mipmapped, &index);
  ASSERT_EQ(encoded.result, PVR_OK);
  pvrtest::Info info;
  pvrtest::Stream stream(encoded.file);
  ASSERT_EQ(pvrtest::GetInfoFromFile(stream.get(), &info), PVR_OK);
  EXPECT_EQ(info.width, s.width);
  EXPECT_EQ(info.height, s.height);
  EXPECT_EQ(info.pixelFormat, format);
  EXPECT_EQ(info.encoding, s.encoding);
  EXPECT_EQ(info.levelCount, s.mipmapped ? PvrLevelCount(s.width) : 1);
  EXPECT_EQ(info.globalIndex, index);
  EXPECT_EQ(info.dataSize, static_cast<int32_t>(DataBlock(original).size()));

  const Decoded after = ReadAll(encoded.file);
  ASSERT_EQ(after.result, PVR_OK);
  ASSERT_EQ(after.levels.size(), before.levels.size());
  if (format != PIXEL_YUV422) {
    EXPECT_EQ(after.levels[0], before.levels[0]);
    if (!s.mipmapped && !pvr::IsVQ(s.encoding)) {
      EXPECT_EQ(DataBlock(encoded.file), DataBlock(original));
    }
    return;
  }
  // YUV422: at least 99.9 % of the pixels exact, none off by more than 1
  // (a 1-wide level shows black whatever it holds).
  const Bytes &a = before.levels[0], &b = after.levels[0];
  size_t inexact = 0;
  for (size_t k = 0; k < a.size(); k += 4) {
    bool same = true;
    for (int c = 0; c < 3; ++c) {
      ASSERT_LE(std::abs(a[k + c] - b[k + c]), 1) << "pixel " << k / 4;
      same &= a[k + c] == b[k + c];
    }
    inexact += !same;
  }
  EXPECT_LE(inexact * 1000, a.size() / 4) << inexact << " inexact pixels";
}

std::string RoundTripName(
    const ::testing::TestParamInfo<RoundTrip::ParamType> &info) {
  static const char *const kFormat[] = {"", "rgb565", "argb1555", "argb4444",
                                        "yuv422"};
  return std::string(std::get<0>(info.param).name) + "_" +
         kFormat[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(
    EveryLayout, RoundTrip,
    ::testing::Combine(::testing::ValuesIn(kShapes),
                       ::testing::Values(PIXEL_RGB565, PIXEL_ARGB1555,
                                         PIXEL_ARGB4444, PIXEL_YUV422)),
    RoundTripName);

// Random YUV422 texels of a large level: the chroma of most pairs drives
// some channel into clamping, the hard case for the pair search.
TEST(EncodeYuv, DecodedRandomTexelsEncodeBack) {
  const Shape s = {"rect_256x255", 256, 255, ENC_RECTANGLE, false};
  const Decoded before = ReadAll(RandomTexture(s, PIXEL_YUV422, 3));
  ASSERT_EQ(before.result, PVR_OK);
  const Encoded encoded = Encode(before.levels[0], s.width, s.height,
                                 PIXEL_YUV422, s.encoding, false);
  ASSERT_EQ(encoded.result, PVR_OK);
  const Decoded after = ReadAll(encoded.file);
  ASSERT_EQ(after.result, PVR_OK);
  size_t inexact = 0, pixels = before.levels[0].size() / 4;
  for (size_t k = 0; k < pixels; ++k) {
    const unsigned char *a = &before.levels[0][4 * k], *b = &after.levels[0][4 * k];
    for (int c = 0; c < 3; ++c) ASSERT_LE(std::abs(a[c] - b[c]), 1);
    inexact += std::memcmp(a, b, 3) != 0;
  }
  EXPECT_LE(inexact * 1000, pixels) << inexact << " of " << pixels;
}

// ---- VQ -------------------------------------------------------------------

// Pixels made of `distinct` different 2 x 2 blocks of arbitrary colours,
// spread over a side x side image.
Bytes FewBlocks(int side, int distinct, uint32_t seed) {
  const Bytes blocks = pvrtest::PseudoRandomBytes(size_t{16} * distinct, seed);
  const Bytes choice = pvrtest::PseudoRandomBytes(static_cast<size_t>(side) * side / 4, seed + 1);
  Bytes rgba(size_t{4} * side * side);
  for (int by = 0; by < side / 2; ++by)
    for (int bx = 0; bx < side / 2; ++bx) {
      // Every block used at least once, the rest at random.
      const int b = by * (side / 2) + bx;
      const int which = b < distinct ? b : choice[b] % distinct;
      for (int t = 0; t < 4; ++t) {
        const size_t x = 2 * bx + t % 2, y = 2 * by + t / 2;
        std::memcpy(&rgba[4 * (y * side + x)], &blocks[16 * which + 4 * t], 4);
      }
    }
  return rgba;
}

// With no more distinct blocks than entries the VQ texture shows what the
// same pixels show as a rectangle texture: each texel the nearest. With
// mipmaps this holds for level 0.
TEST(EncodeVQ, FewBlocksAreExact) {
  const Shape shapes[] = {
      {"vq", 64, 64, ENC_VQ, false},
      {"vq_mip", 64, 64, ENC_VQ, true},
      {"smallvq16", 16, 16, ENC_SMALLVQ16, false},
      {"smallvq16_mip", 16, 16, ENC_SMALLVQ16, true},
      {"smallvq32", 32, 32, ENC_SMALLVQ32, false},
      {"smallvq64_mip", 32, 32, ENC_SMALLVQ64, true},
      {"smallvq128", 64, 64, ENC_SMALLVQ128, false},
  };
  for (const Shape &s : shapes) {
    for (PixelFormat format :
         {PIXEL_RGB565, PIXEL_ARGB1555, PIXEL_ARGB4444, PIXEL_YUV422}) {
      SCOPED_TRACE(std::string(s.name) + " format " + std::to_string(format));
      const Bytes rgba = FewBlocks(s.width, Entries(s.encoding), 11);
      const Decoded vq = ReadAll(
          Encode(rgba, s.width, s.height, format, s.encoding, s.mipmapped).file);
      const Decoded rect = ReadAll(
          Encode(rgba, s.width, s.height, format, ENC_RECTANGLE, false).file);
      ASSERT_EQ(vq.result, PVR_OK);
      ASSERT_EQ(rect.result, PVR_OK);
      EXPECT_EQ(vq.levels[0], rect.levels[0]);
    }
  }
}

double Psnr(const Bytes &a, const Bytes &b, int channels) {
  double sum = 0;
  size_t count = 0;
  for (size_t k = 0; k < a.size(); k += 4)
    for (int c = 0; c < channels; ++c, ++count) {
      const double d = static_cast<double>(a[k + c]) - b[k + c];
      sum += d * d;
    }
  return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * count / sum);
}

// Clusters that the codebook can resolve: 256 base blocks, each seen with
// small variations. A working clustering finds the bases; a broken one
// (stuck centroids, wrong assignment) falls far below.
TEST(EncodeVQ, ClustersAroundTheBlocksThatMatter) {
  const int side = 128;
  Bytes rgba = FewBlocks(side, 256, 5);
  const Bytes noise = pvrtest::PseudoRandomBytes(rgba.size(), 6);
  for (size_t k = 0; k < rgba.size(); ++k)
    if (k % 4 != 3)
      rgba[k] = static_cast<uint8_t>(std::min(255, std::max(0, rgba[k] + noise[k] % 5 - 2)));
  const Decoded vq =
      ReadAll(Encode(rgba, side, side, PIXEL_RGB565, ENC_VQ, false).file);
  const Decoded rect =
      ReadAll(Encode(rgba, side, side, PIXEL_RGB565, ENC_RECTANGLE, false).file);
  ASSERT_EQ(vq.result, PVR_OK);
  // Within a little of what RGB565 alone gives.
  EXPECT_GT(Psnr(rgba, vq.levels[0], 3), Psnr(rgba, rect.levels[0], 3) - 3.0);
}

// ---- Mip levels ---------------------------------------------------------------

TEST(EncodeMipmaps, BoxFilterInLinearLightWeightedByAlpha) {
  // Level 0 of 2 x 2: black and white checks (linear mean 0.5 is sRGB 188),
  // then transparent red beside opaque blue (the red lends no colour).
  struct Case {
    unsigned char level0[16];
    unsigned char expected[4];
  };
  const Case cases[] = {
      {{0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255},
       {188, 188, 188, 255}},
      {{255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 255, 255},
       {0, 0, 255, 128}},
      {{255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0},
       {188, 188, 0, 0}},  // all transparent: plain mean
  };
  for (const Case &c : cases) {
    pvr::Array<unsigned char> levels[2];
    ASSERT_TRUE(levels[0].Allocate(16));
    std::memcpy(levels[0].data(), c.level0, 16);
    ASSERT_EQ(pvr::BuildMipLevels(levels, 2, 2), PVR_OK);
    EXPECT_EQ(Bytes(levels[1].data(), levels[1].data() + 4),
              Bytes(c.expected, c.expected + 4));
  }
}

// Every level of a mipmapped texture is stored, quantised like level 0: a
// uniform colour stays the same colour all the way down.
TEST(EncodeMipmaps, EveryLevelStored) {
  for (Encoding encoding : {ENC_TWIDDLE, ENC_VQ}) {
    Bytes rgba(4 * 16 * 16);
    for (size_t k = 0; k < rgba.size(); k += 4) {
      rgba[k] = 200;
      rgba[k + 1] = 100;
      rgba[k + 2] = 50;
      rgba[k + 3] = 255;
    }
    const Decoded d =
        ReadAll(Encode(rgba, 16, 16, PIXEL_ARGB4444, encoding, true).file);
    ASSERT_EQ(d.result, PVR_OK);
    ASSERT_EQ(d.levels.size(), 5u);
    for (const Bytes &level : d.levels)
      for (size_t k = 0; k < level.size(); k += 4)
        ASSERT_EQ(Bytes(&level[k], &level[k] + 4), (Bytes{204, 102, 51, 255}));
  }
}

// ---- Refusals and the file ------------------------------------------------------

// Over a grid of descriptions, the encoder refuses exactly what has no
// readable header, and what it writes the reader reads.
TEST(EncodeFile, RefusesWhatTheReaderRefuses) {
  const int sides[] = {1, 2, 8, 16, 24, 32, 64};
  for (int encoding = 0; encoding <= 8; ++encoding)
    for (bool mip : {false, true})
      for (int w : sides)
        for (int h : sides) {
          SCOPED_TRACE("encoding " + std::to_string(encoding) + " mip " +
                       std::to_string(mip) + " " + std::to_string(w) + "x" +
                       std::to_string(h));
          const int type = encoding >= 1 && encoding <= 7
                               ? pvrtest::TypeByteFor(encoding, mip, w)
                               : -1;
          // A one-level mipmapped rectangle is stored as a plain one.
          const bool readable =
              (type >= 0 && PvrCheckGeometry(encoding, mip, w, h)) ||
              (encoding == ENC_RECTANGLE && mip && w == 1);
          const Encoded e =
              Encode(RandomPixels(w, h, 1), w, h, PIXEL_RGB565, encoding, mip);
          if (!readable) {
            EXPECT_EQ(e.result, PVR_ERR_UNSUPPORTED);
            continue;
          }
          ASSERT_EQ(e.result, PVR_OK);
          const Decoded d = ReadAll(e.file);
          EXPECT_EQ(d.result, PVR_OK);
          EXPECT_EQ(d.width, w);
          EXPECT_EQ(d.height, h);
        }
}

TEST(EncodeFile, RefusedArguments) {
  const Bytes rgba = RandomPixels(8, 8, 2);
  unsigned char *data = nullptr;
  size_t size = 0;
  struct Case {
    const char *name;
    int32_t width, height;
    PixelFormat format;
    PvrResult expected;
  };
  const Case cases[] = {
      {"bump map", 8, 8, PIXEL_BUMP, PVR_ERR_UNSUPPORTED},
      {"format 0", 8, 8, PIXEL_UNKNOWN, PVR_ERR_UNSUPPORTED},
      {"format 6", 8, 8, 6, PVR_ERR_UNSUPPORTED},
      {"negative width", -8, 8, PIXEL_RGB565, PVR_ERR_UNSUPPORTED},
      {"height 0", 8, 0, PIXEL_RGB565, PVR_ERR_UNSUPPORTED},
      {"width 65536", 65536, 1, PIXEL_RGB565, PVR_ERR_UNSUPPORTED},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PvrEncode(rgba.data(), c.width, c.height, c.format,
                        ENC_RECTANGLE, 0, nullptr, &data, &size),
              c.expected)
        << c.name;
  EXPECT_EQ(PvrEncode(nullptr, 8, 8, PIXEL_RGB565, ENC_TWIDDLE, 0, nullptr,
                      &data, &size),
            PVR_ERR_ARGUMENT);
  EXPECT_EQ(PvrEncode(rgba.data(), 8, 8, PIXEL_RGB565, ENC_TWIDDLE, 0, nullptr,
                      nullptr, &size),
            PVR_ERR_ARGUMENT);
  EXPECT_EQ(PvrEncode(rgba.data(), 8, 8, PIXEL_RGB565, ENC_TWIDDLE, 0, nullptr,
                      &data, nullptr),
            PVR_ERR_ARGUMENT);
  EXPECT_EQ(PvrEncodeToFile(nullptr, rgba.data(), 8, 8, PIXEL_RGB565,
                            ENC_TWIDDLE, 0, nullptr),
            PVR_ERR_ARGUMENT);
}

// The stream form writes the bytes of the memory form where the stream
// stands; without a global index there is no GBIX chunk; a stream that
// takes no bytes is a failure.
TEST(EncodeFile, StreamFormAndHeader) {
  const Bytes rgba = RandomPixels(16, 8, 4);
  const Encoded memory =
      Encode(rgba, 16, 8, PIXEL_ARGB1555, ENC_TWIDDLE, false);
  ASSERT_EQ(memory.result, PVR_OK);
  ASSERT_EQ(memory.file.size(), 16u + 16 * 8 * 2);
  EXPECT_EQ(Bytes(memory.file.begin(), memory.file.begin() + 16),
            (Bytes{'P', 'V', 'R', 'T', 0x08, 0x01, 0, 0, 0, 0x01, 0, 0, 16, 0, 8,
                   0}));

  pvrtest::Stream stream(Bytes{'x', 'y'}, 2);
  ASSERT_EQ(PvrEncodeToFile(stream.get(), rgba.data(), 16, 8, PIXEL_ARGB1555,
                            ENC_TWIDDLE, 0, nullptr),
            PVR_OK);
  EXPECT_EQ(stream.Tell(), static_cast<long>(2 + memory.file.size()));
  std::fflush(stream.get());
  std::rewind(stream.get());
  Bytes written(2 + memory.file.size());
  ASSERT_EQ(std::fread(written.data(), 1, written.size(), stream.get()),
            written.size());
  EXPECT_EQ(Bytes(written.begin() + 2, written.end()), memory.file);

  const pvrtest::TempFile file("readonly.pvr", Bytes{});
  FILE *readOnly = std::fopen(file.path(), "rb");
  ASSERT_NE(readOnly, nullptr);
  EXPECT_EQ(PvrEncodeToFile(readOnly, rgba.data(), 16, 8, PIXEL_ARGB1555,
                            ENC_TWIDDLE, 0, nullptr),
            PVR_ERR_WRITE);
  std::fclose(readOnly);
}

}  // namespace

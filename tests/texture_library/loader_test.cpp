// Texel loading: block layout of every encoding, level selection, the
// caller-described front door, and every way a block can be missing or bad.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using pvrtest::Bytes;
using pvrtest::LevelArray;
using pvrtest::PvrFile;
using Texels = std::vector<uint16_t>;

// A block whose texel at byte offset o (o even) has the value 0x1000 + o/2.
Bytes CountingTexels(size_t bytes) {
  // An odd trailing byte is dropped, since a block of n bytes holds n/2 texels.
  Texels texels(bytes / 2);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint16_t>(0x1000 + i);
  return pvrtest::TexelBytes(texels);
}
// Expected value of the texel at a byte offset within a CountingTexels block; At(44) is 0x1000 +
// 22.
uint16_t At(size_t offset) { return static_cast<uint16_t>(0x1000 + offset / 2); }

// Codebook whose texel j of entry e is 4e + j + 1.
Bytes CountingCodebook(int entries) {
  // Each entry is four texels, 8 bytes, so 256 entries make the 2048-byte VQ codebook and 16
  // entries make the 128-byte one used for small VQ 16.
  Texels texels;
  for (int e = 0; e < entries; ++e)
    for (int j = 0; j < 4; ++j) texels.push_back(static_cast<uint16_t>(4 * e + j + 1));
  return pvrtest::TexelBytes(texels);
}
// Expected texel j of codebook entry entry; W(10, 0) is 41.
uint16_t W(int entry, int j) { return static_cast<uint16_t>(4 * entry + j + 1); }

// The pixel format is fixed at RGB565: these tests compare raw 16-bit texels, so only the shape,
// encoding and mip flag matter.
pvrref::Texture Describe(int width, int height, Encoding encoding, bool mip) {
  pvrref::Texture t;
  t.width = width;
  t.height = height;
  t.pixelFormat = PIXEL_RGB565;
  t.encoding = encoding;
  t.mipmapped = mip;
  return t;
}

// Texels of level i as the loader stores it: side x side for a mip level,
// width x height for the single level.
size_t LevelTexels(const pvrref::Texture &t, int level) {
  // A mipmapped texture whose width gives one level, such as 7x3, is stored as width x height.
  // Otherwise level i has side width >> i, squared, ignoring the height; for example, level 2 of
  // 8x8 holds 2*2 = 4 texels.
  if (pvrref::LevelCount(t) == 1) return static_cast<size_t>(t.width) * t.height;
  const size_t side = static_cast<size_t>(t.width) >> level;
  return side * side;
}

// Checks that the delivered levels equal the reference's, frees them after
// the test (the array owns them once marked delivered).
void ExpectLevels(LevelArray<uint16_t> &levels, int32_t delivered,
                  const pvrref::Texture &t, const Bytes &block,
                  const std::string &what) {
  std::vector<pvrref::TexelLevel> want;
  ASSERT_TRUE(pvrref::DecodeTexels(t, block, &want)) << what;
  // Fewer levels than the reference's may be delivered when fewer were asked. Level i is compared
  // with reference level i, so index 0 is the largest.
  ASSERT_LE(delivered, static_cast<int32_t>(want.size())) << what;
  for (int i = 0; i < delivered; ++i) {
    ASSERT_NE(levels[i], nullptr) << what << " level " << i;
    EXPECT_EQ(pvrtest::TexelsOf(levels[i], LevelTexels(t, i)), want[i].texels)
        << what << " level " << i;
  }
}

// Each case is an 8x8 mipmapped block with known values, checked at chosen texels. Twiddle has two
// leading bytes, then 1x1 at byte 2, 2x2 at 4..11, 4x4 at 12..43 and 8x8 at 44..171. Each level is
// in twiddled order where y steps before x, so (0,1) precedes (1,0), and (4,0) of level 0 is texel
// 32 at byte 44 + 64 = 108. Rectangle has no leading bytes and row-major levels: 1x1 at 0, 2x2 at
// 2, 4x4 at 10, 8x8 at 42, where (0,1) is 42 + 16 = 58.
TEST(Loader, MipLevelsAtTheirOffsets) {
  struct Check {
    int level, x, y;
    uint16_t value;
  };
  // The VQ block is a 2048-byte codebook followed by 22 index bytes 10, 11 and so on. There is one
  // index each for the 1x1 and 2x2 levels, 4 for 4x4 and 16 for 8x8, in twiddled order, so level
  // 1's (0,2) takes the second of its indices, entry 13. Within an entry, texel j runs down before
  // across, as W(11, 1) at (0,1) shows.
  Bytes vqBlock = CountingCodebook(256);
  for (int k = 0; k < 22; ++k) vqBlock.push_back(static_cast<uint8_t>(10 + k));
  // Small VQ indices wrap at 16, the entry count: index byte k holds (k + 3) % 16, so the last of
  // the 22 bytes, k = 21, gives entry 8 for level 0's (7,7).
  Bytes smallVqBlock = CountingCodebook(16);
  for (int k = 0; k < 22; ++k) smallVqBlock.push_back(static_cast<uint8_t>((k + 3) % 16));
  const struct {
    std::string name;
    Encoding encoding;
    Bytes block;
    std::vector<Check> checks;
  } cases[] = {
      {"twiddle",
       ENC_TWIDDLE,
       CountingTexels(172),
       {{3, 0, 0, At(2)},
        {2, 0, 0, At(4)}, {2, 0, 1, At(6)}, {2, 1, 0, At(8)}, {2, 1, 1, At(10)},
        {1, 0, 0, At(12)}, {1, 1, 0, At(16)}, {1, 3, 3, At(42)},
        {0, 0, 0, At(44)}, {0, 0, 1, At(46)}, {0, 1, 0, At(48)},
        {0, 4, 0, At(108)}, {0, 7, 7, At(170)}}},
      {"rectangle",
       ENC_RECTANGLE,
       CountingTexels(170),
       {{3, 0, 0, At(0)},
        {2, 0, 0, At(2)}, {2, 1, 0, At(4)}, {2, 0, 1, At(6)},
        {1, 0, 0, At(10)}, {1, 3, 3, At(40)},
        {0, 0, 0, At(42)}, {0, 7, 0, At(56)}, {0, 0, 1, At(58)},
        {0, 7, 7, At(168)}}},
      {"vq",
       ENC_VQ,
       vqBlock,
       {{3, 0, 0, W(10, 0)},
        {2, 0, 0, W(11, 0)}, {2, 0, 1, W(11, 1)}, {2, 1, 0, W(11, 2)}, {2, 1, 1, W(11, 3)},
        {1, 0, 0, W(12, 0)}, {1, 0, 2, W(13, 0)}, {1, 2, 0, W(14, 0)}, {1, 3, 3, W(15, 3)},
        {0, 0, 0, W(16, 0)}, {0, 4, 0, W(24, 0)}, {0, 7, 7, W(31, 3)}}},
      {"small_vq_16",
       ENC_SMALLVQ16,
       smallVqBlock,
       {{3, 0, 0, W(3, 0)},
        {2, 1, 1, W(4, 3)},
        {1, 0, 0, W(5, 0)},
        {0, 0, 0, W(9, 0)}, {0, 7, 7, W(8, 3)}}},
  };
  for (const auto &c : cases) {
    const pvrref::Texture t = Describe(8, 8, c.encoding, true);
    ASSERT_EQ(static_cast<int64_t>(c.block.size()), pvrref::NeededBytes(t)) << c.name;
    // Asking for one level returns only the 8x8 level, yet the stream still ends after the whole
    // block; checks on the smaller levels are then skipped.
    for (int32_t asked : {10, 1}) {
      pvrtest::Stream stream(c.block);
      LevelArray<uint16_t> levels(10);
      int32_t wanted = asked;
      ASSERT_EQ(pvr::LoadRawTexels(stream.get(), 8, 8, PIXEL_RGB565, c.encoding,
                                   1, levels.data(), &wanted),
                PVR_OK)
          << c.name;
      // Ten is clamped to the four levels an 8x8 chain has: 8, 4, 2 and 1.
      ASSERT_EQ(wanted, asked == 1 ? 1 : 4) << c.name;
      // Marks the delivered entries as owned by the array so they are freed with it.
      levels.Deliver(wanted);
      EXPECT_EQ(stream.Tell(), static_cast<long>(c.block.size())) << c.name;
      // Entries past the delivered ones, up to the number asked, come back null.
      for (int i = wanted; i < asked; ++i)
        EXPECT_EQ(levels[i], nullptr) << c.name << " entry " << i;
      for (const Check &k : c.checks) {
        if (k.level >= wanted) continue;
        const int side = 8 >> k.level;
        EXPECT_EQ(levels[k.level][k.y * side + k.x], k.value)
            << c.name << " level " << k.level << " (" << k.x << ", " << k.y << ")";
      }
      ExpectLevels(levels, wanted, t, c.block, c.name);
    }
  }
}

// Every file built here declares ARGB4444, which the header loader reports back as PIXEL_ARGB4444.
PvrFile Header(uint8_t typeByte, uint16_t width, uint16_t height, Bytes data) {
  PvrFile file;
  file.pixelByte = pvrtest::kByteARGB4444;
  file.typeByte = typeByte;
  file.width = width;
  file.height = height;
  file.data = std::move(data);
  return file;
}

// A null levelsWanted delivers only the largest level. Otherwise the count is clamped to the
// levels present, entries from the delivered count up to the request are nulled, and later entries
// keep their marker. Asking for two of four levels into a 3-entry array therefore leaves entry 2
// untouched.
TEST(Loader, LevelsWantedClampsAndNullsEntries) {
  const Bytes mipBlock = pvrtest::PseudoRandomBytes(172, 1);
  const Bytes singleBlock = pvrtest::PseudoRandomBytes(128, 2);
  const struct {
    std::string name;
    uint8_t type;
    Bytes block;
    bool mip;
    int32_t asked;  // 0: a null levelsWanted
    int32_t delivered;
    size_t arraySize;
  } cases[] = {
      {"null_on_mipmapped", pvrtest::kTypeTwiddleMip, mipBlock, true, 0, 1, 1},
      {"ten_on_four_levels", pvrtest::kTypeTwiddleMip, mipBlock, true, 10, 4, 10},
      {"two_on_four_levels", pvrtest::kTypeTwiddleMip, mipBlock, true, 2, 2, 3},
      {"three_on_single_level", pvrtest::kTypeTwiddle, singleBlock, false, 3, 1, 4},
  };
  for (const auto &c : cases) {
    pvrtest::Stream stream(pvrtest::Build(Header(c.type, 8, 8, c.block)));
    LevelArray<uint16_t> levels(c.arraySize);
    int32_t wanted = c.asked;
    int32_t width = 0, height = 0;
    PixelFormat format = 0;
    ASSERT_EQ(pvr::LoadTexels(stream.get(), &width, &height, &format,
                              levels.data(), c.asked ? &wanted : nullptr),
              PVR_OK)
        << c.name;
    const int32_t delivered = c.asked ? wanted : 1;
    levels.Deliver(delivered);
    EXPECT_EQ(delivered, c.delivered) << c.name;
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 8);
    EXPECT_EQ(format, PIXEL_ARGB4444);
    // The whole 16-byte header and block are consumed whatever number of levels was delivered.
    EXPECT_EQ(stream.Tell(), static_cast<long>(16 + c.block.size())) << c.name;
    ExpectLevels(levels, delivered, Describe(8, 8, ENC_TWIDDLE, c.mip), c.block, c.name);
    // Entries up to the request are nulled, the rest of the array untouched.
    for (size_t i = delivered; i < c.arraySize; ++i)
      EXPECT_EQ(levels[i], static_cast<int32_t>(i) < c.asked
                               ? nullptr
                               : LevelArray<uint16_t>::Untouched())
          << c.name << " entry " << i;
  }
}

// A zero or negative level count, or each null pointer tried here, gives PVR_ERR_ARGUMENT before
// anything is read or written. The stream stays at 0, and the outputs, counts and first array
// entry keep their values. A null count pointer alone is allowed, as the previous test shows.
TEST(Loader, ArgumentFaultsTouchNothing) {
  pvrtest::Stream stream(pvrtest::Build(Header(pvrtest::kTypeTwiddle, 8, 8, Bytes(128))));
  LevelArray<uint16_t> levels(2);
  int32_t width = 5, height = 5, zero = 0, negative = -1, one = 1;
  PixelFormat format = 5;
  EXPECT_EQ(pvr::LoadTexels(stream.get(), &width, &height, &format, levels.data(), &zero),
            PVR_ERR_ARGUMENT);
  EXPECT_EQ(pvr::LoadTexels(stream.get(), &width, &height, &format, levels.data(), &negative),
            PVR_ERR_ARGUMENT);
  EXPECT_EQ(pvr::LoadTexels(nullptr, &width, &height, &format, levels.data(), &one), PVR_ERR_ARGUMENT);
  EXPECT_EQ(pvr::LoadTexels(stream.get(), nullptr, &height, &format, levels.data(), &one), PVR_ERR_ARGUMENT);
  EXPECT_EQ(pvr::LoadTexels(stream.get(), &width, nullptr, &format, levels.data(), &one), PVR_ERR_ARGUMENT);
  EXPECT_EQ(pvr::LoadTexels(stream.get(), &width, &height, nullptr, levels.data(), &one), PVR_ERR_ARGUMENT);
  EXPECT_EQ(pvr::LoadTexels(stream.get(), &width, &height, &format, nullptr, &one), PVR_ERR_ARGUMENT);
  EXPECT_EQ(pvr::LoadRawTexels(stream.get(), 8, 8, PIXEL_RGB565, ENC_TWIDDLE, 0, levels.data(), &zero),
            PVR_ERR_ARGUMENT);
  EXPECT_EQ(pvr::LoadRawTexels(nullptr, 8, 8, PIXEL_RGB565, ENC_TWIDDLE, 0, levels.data(), &one),
            PVR_ERR_ARGUMENT);
  EXPECT_EQ(pvr::LoadRawTexels(stream.get(), 8, 8, PIXEL_RGB565, ENC_TWIDDLE, 0, nullptr, &one),
            PVR_ERR_ARGUMENT);
  EXPECT_EQ(stream.Tell(), 0);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(zero, 0);
  EXPECT_EQ(negative, -1);
  EXPECT_EQ(levels[0], LevelArray<uint16_t>::Untouched());
}

// Each description is refused with PVR_ERR_UNSUPPORTED, and the stream, count and array are left
// alone. Encodings 8 and -1 are among them although PvrCheckGeometry accepts those values, so the
// loader refuses them by its own rule. The rest are the unknown pixel format or shapes the
// geometry rules refuse.
TEST(Loader, RefusedDescriptionsTouchNothing) {
  const struct {
    int32_t width, height;
    PixelFormat format;
    Encoding encoding;
    unsigned char mip;
  } cases[] = {
      {0, 8, PIXEL_RGB565, ENC_TWIDDLE, 0},
      {8, 0, PIXEL_RGB565, ENC_TWIDDLE, 0},
      {-8, 8, PIXEL_RGB565, ENC_RECTANGLE, 0},
      {8, 8, PIXEL_UNKNOWN, ENC_TWIDDLE, 0},
      {8, 8, PIXEL_RGB565, ENC_UNKNOWN, 0},
      {8, 8, PIXEL_RGB565, 8, 0},
      {8, 8, PIXEL_RGB565, -1, 0},
      {8, 8, PIXEL_RGB565, 8, 1},
      {24, 24, PIXEL_RGB565, ENC_TWIDDLE, 0},
      {16, 8, PIXEL_RGB565, ENC_VQ, 0},
      {16, 8, PIXEL_RGB565, ENC_RECTANGLE, 1},
      {8, 16, PIXEL_RGB565, ENC_TWIDDLE, 1},
      {65535, 65535, PIXEL_RGB565, ENC_RECTANGLE, 0},
  };
  for (const auto &c : cases) {
    pvrtest::Stream stream(pvrtest::PseudoRandomBytes(600, 3));
    LevelArray<uint16_t> levels(3);
    int32_t wanted = 3;
    EXPECT_EQ(pvr::LoadRawTexels(stream.get(), c.width, c.height, c.format,
                                 c.encoding, c.mip, levels.data(), &wanted),
              PVR_ERR_UNSUPPORTED)
        << c.width << "x" << c.height << " format " << c.format << " encoding "
        << c.encoding << " mip " << int(c.mip);
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_EQ(wanted, 3);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(levels[i], LevelArray<uint16_t>::Untouched());
  }
}

struct BlockFault {
  std::string name;
  Bytes stream;
  PvrResult result;
  long position;  // -1: not checked
};

// Every failing case must leave all five entries null. Stream positions show how far the read
// went: a 16-byte header, then the declared block.
TEST(Loader, MissingShortOrBadBlocks) {
  // When given, the length field is 8 more than the data size the loader takes from it: 8 + 171
  // declares 171 bytes, 8 declares none, and 0 or 7 declare -8 or -1, which fail with
  // PVR_ERR_MEMORY rather than a read error.
  auto file = [](uint8_t type, uint16_t w, uint16_t h, Bytes data,
                 std::optional<uint32_t> length, Bytes trailer = Bytes()) {
    PvrFile f = Header(type, w, h, std::move(data));
    f.lengthField = length;
    f.trailer = std::move(trailer);
    return pvrtest::Build(f);
  };
  const Bytes block = pvrtest::PseudoRandomBytes(172, 4);
  const Bytes full = file(pvrtest::kTypeTwiddleMip, 8, 8, block, std::nullopt);
  // Trailer bytes after a short declared block are not borrowed: the 29-byte 5x3 rectangle, one
  // byte short of 30, and the VQ block with only its 2048-byte codebook both fail although more
  // bytes follow. 0x80000007 declares 0x7FFFFFFF bytes; the read consumes the 100 present and
  // fails at 116.
  const BlockFault cases[] = {
      {"complete", full, PVR_OK, 16 + 172},
      {"ends_inside_block", Bytes(full.begin(), full.end() - 1), PVR_ERR_READ, 16 + 171},
      {"header_only", Bytes(full.begin(), full.begin() + 16), PVR_ERR_READ, 16},
      // The chunk length says 171 bytes: one short of what the levels need.
      {"block_shorter_than_levels",
       file(pvrtest::kTypeTwiddleMip, 8, 8, block, 8 + 171), PVR_ERR_READ, 16 + 171},
      {"single_level_block_short",
       file(pvrtest::kTypeRectangle, 5, 3, Bytes(29, 1), std::nullopt, Bytes(40, 2)),
       PVR_ERR_READ, -1},
      {"vq_block_without_indices",
       file(pvrtest::kTypeVQ, 16, 16, Bytes(2048, 1), std::nullopt, Bytes(64, 2)),
       PVR_ERR_READ, -1},
      // A longer block than needed: levels come from its start, the stream
      // ends up past the whole block.
      {"block_longer_than_levels",
       file(pvrtest::kTypeTwiddleMip, 8, 8, block, 8 + 172 + 30, Bytes(40, 2)),
       PVR_OK, 16 + 202},
      {"claims_2_gib_on_tiny_stream",
       file(pvrtest::kTypeTwiddle, 8, 8, Bytes(100, 1), 0x80000007u), PVR_ERR_READ, 116},
      {"data_size_zero", file(pvrtest::kTypeTwiddle, 8, 8, Bytes(128, 1), 8), PVR_ERR_READ, -1},
      {"data_size_minus_8", file(pvrtest::kTypeTwiddle, 8, 8, Bytes(128, 1), 0),
       PVR_ERR_MEMORY, -1},
      {"data_size_minus_1", file(pvrtest::kTypeTwiddle, 8, 8, Bytes(128, 1), 7),
       PVR_ERR_MEMORY, -1},
      {"no_header", Bytes(200, 0), PVR_ERR_READ, 0},
  };
  for (const auto &c : cases) {
    pvrtest::Stream stream(c.stream);
    LevelArray<uint16_t> levels(5);
    int32_t wanted = 5;
    int32_t width = 0, height = 0;
    PixelFormat format = 0;
    EXPECT_EQ(pvr::LoadTexels(stream.get(), &width, &height, &format,
                              levels.data(), &wanted),
              c.result)
        << c.name;
    if (c.result == PVR_OK) {
      levels.Deliver(wanted);
      ExpectLevels(levels, wanted, Describe(8, 8, ENC_TWIDDLE, true), block, c.name);
    } else {
      for (int i = 0; i < 5; ++i) EXPECT_EQ(levels[i], nullptr) << c.name << " entry " << i;
    }
    if (c.position >= 0) {
      EXPECT_EQ(stream.Tell(), c.position) << c.name;
    }
  }
}

// Each file has a 16-byte GBIX chunk before its header. A refused header still reports its width
// and height, and leaves the stream after the chunk, header and declared data, at 32 + data bytes.
TEST(Loader, RefusedHeaderSkipsItsData) {
  const struct {
    std::string name;
    uint8_t pixel, type;
    uint16_t width, height;
    size_t data;
  } cases[] = {
      {"pixel_byte_7", 7, pvrtest::kTypeTwiddle, 8, 8, 128},
      {"unknown_type", pvrtest::kByteRGB565, 0x07, 8, 8, 50},
      {"tall_mipmapped_twiddle", pvrtest::kByteRGB565, pvrtest::kTypeTwiddleMip, 8, 16, 172},
      {"non_square_vq", pvrtest::kByteRGB565, pvrtest::kTypeVQ, 16, 8, 2080},
  };
  for (const auto &c : cases) {
    PvrFile f = Header(c.type, c.width, c.height, Bytes(c.data, 0x11));
    f.pixelByte = c.pixel;
    f.gbix = true;
    f.trailer = Bytes(300, 0x22);
    pvrtest::Stream stream(pvrtest::Build(f));
    LevelArray<uint16_t> levels(2);
    int32_t wanted = 2, width = 0, height = 0;
    PixelFormat format = -1;
    EXPECT_EQ(pvr::LoadTexels(stream.get(), &width, &height, &format,
                              levels.data(), &wanted),
              PVR_ERR_UNSUPPORTED)
        << c.name;
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
    EXPECT_EQ(stream.Tell(), static_cast<long>(16 + 16 + c.data)) << c.name;
  }
  // With a negative data size the stream stays at the header's end rather
  // than moving back onto the same header.
  PvrFile negative = Header(pvrtest::kTypeTwiddle, 8, 8, Bytes(128, 0x11));
  negative.pixelByte = 7;
  negative.lengthField = 0;
  pvrtest::Stream stream(pvrtest::Build(negative));
  LevelArray<uint16_t> levels(1);
  int32_t width = 0, height = 0;
  PixelFormat format = 0;
  EXPECT_EQ(pvr::LoadTexels(stream.get(), &width, &height, &format, levels.data(), nullptr),
            PVR_ERR_UNSUPPORTED);
  EXPECT_EQ(stream.Tell(), 16);
}

// LoadRawTexels is told the shape, a 4x4 rectangle of 32 bytes, and takes the block from the
// current position. It first steps over a header or GBIX chunk found there, even one whose pixel
// byte it refuses. On a short stream it fails with the position at the end of the bytes present,
// 11 or 31.
TEST(Loader, CallerDescribedBlockPlacement) {
  const Bytes block = pvrtest::PseudoRandomBytes(32, 5);  // 4x4 rectangle
  PvrFile other = Header(pvrtest::kTypeVQ, 64, 64, block);
  other.pixelByte = 9;  // a header the probe refuses: still stepped over
  const Bytes gbix = [] {
    Bytes b = {'G', 'B', 'I', 'X'};
    pvrtest::AppendLE32(b, 8);
    pvrtest::AppendLE32(b, 1);
    pvrtest::AppendLE32(b, 0);
    return b;
  }();
  auto concat = [](Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    std::string name;
    Bytes stream;
    long entry;
    PvrResult result;
    long blockStart;
  } cases[] = {
      {"headerless", concat(block, Bytes(10, 0)), 0, PVR_OK, 0},
      {"headerless_from_entry", concat(concat(Bytes(7, 'j'), block), Bytes(10, 0)), 7, PVR_OK, 7},
      {"after_another_formats_header", concat(pvrtest::Build(other), Bytes(4, 0)), 0, PVR_OK, 16},
      {"after_gbix_chunk", concat(gbix, block), 0, PVR_OK, 16},
      {"shorter_than_12_bytes", Bytes(block.begin(), block.begin() + 11), 0, PVR_ERR_READ, 11},
      {"short_block", Bytes(block.begin(), block.begin() + 31), 0, PVR_ERR_READ, 31},
  };
  for (const auto &c : cases) {
    // The second argument is the starting position, so the headerless_from_entry block is found at
    // 7, after seven filler bytes.
    pvrtest::Stream stream(c.stream, c.entry);
    LevelArray<uint16_t> levels(2);
    int32_t wanted = 2;
    EXPECT_EQ(pvr::LoadRawTexels(stream.get(), 4, 4, PIXEL_BUMP, ENC_RECTANGLE,
                                 0, levels.data(), &wanted),
              c.result)
        << c.name;
    if (c.result == PVR_OK) {
      levels.Deliver(wanted);
      EXPECT_EQ(wanted, 1) << c.name;
      // A non-mipmapped texture has one level, so the second entry is nulled.
      EXPECT_EQ(levels[1], nullptr) << c.name;
      const Bytes read(c.stream.begin() + c.blockStart, c.stream.begin() + c.blockStart + 32);
      EXPECT_EQ(pvrtest::TexelBytes(pvrtest::TexelsOf(levels[0], 16)), read) << c.name;
      EXPECT_EQ(stream.Tell(), c.blockStart + 32) << c.name;
    } else {
      EXPECT_EQ(levels[0], nullptr) << c.name;
      EXPECT_EQ(stream.Tell(), c.blockStart) << c.name;
    }
  }
}

// An index whose 8-byte entry lies inside the bytes the levels occupy reads
// the entry from there, even past the codebook; an entry beyond them gives
// texel 0, also when the declared block goes on (those bytes are not read).
TEST(Loader, VQEntriesPastTheCodebook) {
  // Sixteen 8-byte codebook entries fill bytes 0..127 and the 64 index bytes fill 128..191, so
  // entry e reads bytes 8e..8e+7. Entries 16..23 therefore land on the index bytes, and entry 24
  // would start at byte 192.
  Bytes indices(64, 0);
  indices[0] = 24;   // bytes 192..199: outside a 192-byte block
  indices[1] = 23;   // bytes 184..191: the last index bytes themselves
  indices[2] = 255;  // far outside
  indices[3] = 15;   // the codebook's last entry
  // The remaining indices point at entries 16..23, all inside the index bytes.
  for (int k = 4; k < 64; ++k) indices[k] = static_cast<uint8_t>(16 + k % 8);
  Bytes block = CountingCodebook(16);
  block.insert(block.end(), indices.begin(), indices.end());
  ASSERT_EQ(block.size(), 192u);

  // With 8 extra declared bytes, entry 24 would find data at 192..199, yet it still reads as 0.
  for (size_t extra : {size_t{0}, size_t{8}}) {
    Bytes data = block;
    data.insert(data.end(), extra, 0x77);  // declared bytes beyond the levels
    pvrtest::Stream stream(pvrtest::Build(Header(pvrtest::kTypeSmallVQ, 16, 16, data)));
    LevelArray<uint16_t> levels(1);
    int32_t width = 0, height = 0;
    PixelFormat format = 0;
    ASSERT_EQ(pvr::LoadTexels(stream.get(), &width, &height, &format,
                              levels.data(), nullptr),
              PVR_OK) << extra;
    levels.Deliver(1);
    const uint16_t *level = levels[0];
    // Index 0 covers (0..1, 0..1), index 1 (0..1, 2..3), index 2 (2..3, 0..1).
    EXPECT_EQ(level[0], 0) << extra;
    EXPECT_EQ(level[16 + 1], 0) << extra;
    const uint16_t tail[4] = {
        static_cast<uint16_t>(block[184] | block[185] << 8),
        static_cast<uint16_t>(block[186] | block[187] << 8),
        static_cast<uint16_t>(block[188] | block[189] << 8),
        static_cast<uint16_t>(block[190] | block[191] << 8)};
    EXPECT_EQ(level[2 * 16 + 0], tail[0]) << extra;
    EXPECT_EQ(level[3 * 16 + 0], tail[1]) << extra;
    EXPECT_EQ(level[2 * 16 + 1], tail[2]) << extra;
    EXPECT_EQ(level[3 * 16 + 1], tail[3]) << extra;
    // Index 2 (entry 255) covers (2..3, 0..1) and reads 0; index 3 (entry 15) covers (2..3, 2..3).
    EXPECT_EQ(level[2], 0) << extra;
    EXPECT_EQ(level[16 + 3], 0) << extra;
    EXPECT_EQ(level[2 * 16 + 2], W(15, 0)) << extra;
    // The stream ends after all declared data, extra bytes included.
    EXPECT_EQ(stream.Tell(), static_cast<long>(16 + data.size())) << extra;
    // The reference gets only the 192 needed bytes, so the loader's output must match it with or
    // without the extra bytes.
    ExpectLevels(levels, 1, Describe(16, 16, ENC_SMALLVQ16, false), block,
                 "extra " + std::to_string(extra));
  }
}

// A 4x4 twiddle has three levels (4, 2, 1), so asking for two is as wrong as asking for five on a
// 2x2 rectangle, which holds two.
TEST(Loader, DecodeLevelsRefusesALayoutItCannotHold) {
  // Shapes and level counts the public loaders never pass on: refused before
  // the stream is touched, instead of decoding past a buffer.
  struct Case {
    int32_t width, height;
    Encoding encoding;
    int32_t levelCount;
  } cases[] = {
      {2, 2, ENC_RECTANGLE, 5},  // more levels than the sides hold
      {4, 4, ENC_TWIDDLE, 2},    // fewer
      {8, 4, ENC_VQ, 1},         // VQ that is not square
      {4, 8, ENC_TWIDDLE, 3},    // mipmapped twiddle taller than wide
      {4, 4, ENC_TWIDDLE, 0},
      {0, 4, ENC_RECTANGLE, 1},
  };
  const Bytes block = pvrtest::PseudoRandomBytes(4096, 8);
  for (const Case &c : cases) {
    pvrtest::Stream stream(block, 0);
    LevelArray<uint16_t> levels(8);
    int32_t wanted = 8;
    EXPECT_EQ(pvr::DecodeLevels(stream.get(), c.width, c.height, c.encoding,
                                c.levelCount, 4096, levels.data(), &wanted),
              PVR_ERR_UNSUPPORTED)
        << c.width << "x" << c.height << " levels " << c.levelCount;
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_EQ(wanted, 8);
  }
}

// DecodeLevels is given the level count and block size directly and reads from wherever the stream
// stands: position 5 here, ending at 5 + 2050. A 2x2 mipmapped VQ block is the 2048-byte codebook
// plus one index each for the 2x2 and 1x1 levels, and the four levels asked are clamped to those
// two.
TEST(Loader, DecodeLevelsReadsFromTheCurrentPosition) {
  const Bytes block = pvrtest::PseudoRandomBytes(2050, 6);  // 2x2 VQ, mipmapped
  Bytes bytes(5 + block.size(), 0);
  std::copy(block.begin(), block.end(), bytes.begin() + 5);
  pvrtest::Stream stream(bytes, 5);
  LevelArray<uint16_t> levels(4);
  int32_t wanted = 4;
  ASSERT_EQ(pvr::DecodeLevels(stream.get(), 2, 2, ENC_VQ, 2, 2050, levels.data(), &wanted),
            PVR_OK);
  levels.Deliver(wanted);
  EXPECT_EQ(wanted, 2);
  EXPECT_EQ(stream.Tell(), 5 + 2050);
  ExpectLevels(levels, wanted, Describe(2, 2, ENC_VQ, true), block, "2x2 vq");
}

}  // namespace

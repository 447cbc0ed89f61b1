// The reading entry points: level selection, argument and open faults,
// refused headers, caller-described reads, and textures read one after
// another from one stream.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using pvrtest::Bytes;
using pvrtest::PvrFile;
using pvrtest::ReadOp;
using pvrtest::ReadOutcome;
using pvrtest::ReadRequest;

// The four reading forms: whole-texture RGB and RGBA, and the raw forms that take the texture's
// description from the caller instead of a header.
constexpr ReadOp kOps[] = {ReadOp::kRGB, ReadOp::kRGBA, ReadOp::kRawRGB, ReadOp::kRawRGBA};

// Fills only the fields the reference decoder and the raw-read requests use; everything else keeps
// pvrref::Texture's defaults.
pvrref::Texture Describe(int width, int height, PixelFormat format,
                         Encoding encoding, bool mip) {
  pvrref::Texture t;
  t.width = width;
  t.height = height;
  t.pixelFormat = format;
  t.encoding = encoding;
  t.mipmapped = mip;
  return t;
}

// Sets only pixel byte, type byte, size and texel data; callers change other PvrFile fields such
// as gbix, lengthField or trailer on the returned value before building it.
PvrFile Texture(uint8_t pixelByte, uint8_t typeByte, uint16_t width,
                uint16_t height, Bytes data) {
  PvrFile file;
  file.pixelByte = pixelByte;
  file.typeByte = typeByte;
  file.width = width;
  file.height = height;
  file.data = std::move(data);
  return file;
}

// Expects the delivered levels to be the reference's first levels.
void ExpectPixels(const ReadOutcome &got, ReadOp op, const pvrref::Texture &t,
                  const Bytes &block, const std::string &what) {
  // Reference levels decoded from the same texture description and data block the library was
  // given.
  std::vector<pvrref::PixelLevel> want;
  ASSERT_TRUE(pvrref::Decode(t, block, &want)) << what;
  // Asserted rather than expected, so the loop below never indexes `want` past its end when too
  // many levels come back.
  ASSERT_LE(got.delivered, static_cast<int32_t>(want.size())) << what;
  for (int i = 0; i < got.delivered; ++i) {
    // The RGBA forms fill one interleaved buffer per level; the RGB forms split each level into
    // colour and an optional alpha plane.
    if (pvrtest::HasRgba(op)) {
      EXPECT_EQ(got.rgba[i], want[i].rgba) << what << " level " << i;
    } else {
      EXPECT_EQ(got.rgb[i], want[i].Rgb()) << what << " level " << i;
      // Alpha levels are compared only when the outcome holds them, so runs that asked for no
      // alpha skip this.
      if (!got.alpha.empty()) {
        EXPECT_EQ(got.alpha[i], want[i].Alpha()) << what << " level " << i;
      }
    }
  }
}

// Each file is read through every form with varying requested level counts; delivered levels must
// equal the reference decoding, and array entries past them must stay untouched.
TEST(Read, LevelSelection) {
  // Pseudo-random texels are enough: the expected pixels come from the reference decoder, not from
  // fixed values.
  const Bytes vqBlock = pvrtest::PseudoRandomBytes(23894, 21);
  const pvrtest::TempFile vq("vq256.pvr",
      pvrtest::Build(Texture(pvrtest::kByteARGB4444, pvrtest::kTypeVQMip, 256, 256, vqBlock)));
  const pvrref::Texture vqTexture = Describe(256, 256, PIXEL_ARGB4444, ENC_VQ, true);
  const Bytes singleBlock = pvrtest::PseudoRandomBytes(128, 22);
  const pvrtest::TempFile single("single.pvr",
      pvrtest::Build(Texture(pvrtest::kByteARGB1555, pvrtest::kTypeTwiddle, 8, 8, singleBlock)));
  const pvrref::Texture singleTexture = Describe(8, 8, PIXEL_ARGB1555, ENC_TWIDDLE, false);

  // A 256x256 mipmapped texture has 9 levels (256, 128, …, 1), so asking for 20 or INT32_MAX
  // delivers 9; the unmipmapped 8x8 file delivers 1 even when 3 are asked. nullWanted passes no
  // level-count pointer, which yields one level.
  const struct {
    std::string name;
    const pvrtest::TempFile *file;
    const pvrref::Texture *texture;
    const Bytes *block;
    bool nullWanted;
    int32_t asked, delivered;
    size_t arraySize;  // 0: room for the request
  } cases[] = {
      {"vq_null", &vq, &vqTexture, &vqBlock, true, 1, 1, 0},
      {"vq_1", &vq, &vqTexture, &vqBlock, false, 1, 1, 0},
      {"vq_3", &vq, &vqTexture, &vqBlock, false, 3, 3, 0},
      {"vq_20", &vq, &vqTexture, &vqBlock, false, 20, 9, 0},
      // A request far beyond any level count: only the delivered entries
      // are written.
      {"vq_int32_max", &vq, &vqTexture, &vqBlock, false, INT32_MAX, 9, 12},
      {"single_3", &single, &singleTexture, &singleBlock, false, 3, 1, 0},
      {"single_null", &single, &singleTexture, &singleBlock, true, 1, 1, 0},
  };
  for (const auto &c : cases)
    for (ReadOp op : kOps)
      for (bool alpha : {true, false}) {
        // The RGBA forms have no separate alpha choice, so they run once, with alpha on.
        if (pvrtest::HasRgba(op) && !alpha) continue;
        const std::string what = c.name + " " + pvrtest::OpName(op) + (alpha ? "" : " no alpha");
        ReadRequest r;
        r.op = op;
        // The width, height, format, encoding and mipmap fields describe the texture to the raw
        // forms; the header forms report width and height, which are checked below.
        r.path = c.file->path();
        r.width = c.texture->width;
        r.height = c.texture->height;
        r.pixelFormat = c.texture->pixelFormat;
        r.encoding = c.texture->encoding;
        r.hasMipmaps = c.texture->mipmapped;
        r.alpha = alpha;
        r.nullLevelsWanted = c.nullWanted;
        r.levelsWanted = c.asked;
        r.arraySize = c.arraySize;
        const ReadOutcome got = pvrtest::Read(r);
        ASSERT_EQ(got.result, PVR_OK) << what;
        EXPECT_EQ(got.delivered, c.delivered) << what;
        // The count written back through the level-count pointer is checked only when a pointer
        // was passed.
        if (!c.nullWanted) {
          EXPECT_EQ(got.levelsWanted, c.delivered) << what;
        }
        EXPECT_TRUE(got.restUntouched) << what;
        // The raw forms take the dimensions as inputs, so only the header forms' reported size is
        // compared.
        if (!pvrtest::IsRaw(op)) {
          EXPECT_EQ(got.width, c.texture->width) << what;
          EXPECT_EQ(got.height, c.texture->height) << what;
        }
        ExpectPixels(got, op, *c.texture, *c.block, what);
      }
}

// A level count below one is refused before anything is touched: the path points at no file, so an
// open attempt would have returned PVR_ERR_OPEN instead, and the shared stream must stay at offset
// 0.
TEST(Read, LevelsWantedBelowOneOpensNothing) {
  const std::string missing = pvrtest::MissingPath();
  // A valid 8x8 RGB565 texture (8 * 8 * 2 = 128 texel bytes), so a read that did happen would
  // succeed and move the stream.
  pvrtest::Stream stream(pvrtest::Build(
      Texture(pvrtest::kByteRGB565, pvrtest::kTypeTwiddle, 8, 8, Bytes(128))));
  for (ReadOp op : kOps)
    for (int32_t wanted : {0, -1, INT32_MIN})
      for (bool file : {true, false}) {
        ReadRequest r;
        r.op = op;
        if (file) r.path = missing.c_str(); else r.stream = stream.get();
        r.width = r.height = 8;
        r.pixelFormat = PIXEL_RGB565;
        r.encoding = ENC_TWIDDLE;
        r.levelsWanted = wanted;
        r.arraySize = 1;
        const ReadOutcome got = pvrtest::Read(r);
        EXPECT_EQ(got.result, PVR_ERR_ARGUMENT) << pvrtest::OpName(op) << " " << wanted;
        // The caller's count comes back unchanged after the refusal.
        EXPECT_EQ(got.levelsWanted, wanted);
        // The stream is shared by every iteration, so a single stray read would also show up in
        // the checks of later iterations.
        EXPECT_EQ(stream.Tell(), 0);
      }
}

// Each entry point with one required pointer missing must give PVR_ERR_ARGUMENT; with a path that
// does not exist, that result shows the pointers are checked before opening.
TEST(Read, MissingRequiredPointerBeforeOpening) {
  const std::string missing = pvrtest::MissingPath();
  const char *path = missing.c_str();
  pvrtest::Stream stream(pvrtest::Build(
      Texture(pvrtest::kByteRGB565, pvrtest::kTypeTwiddle, 8, 8, Bytes(128))));
  FILE *s = stream.get();
  int32_t w = 0, h = 0, wanted = 1;
  unsigned char *levels[1] = {nullptr}, *alpha[1] = {nullptr};
  // The calls run in order while the array is initialised; they share the one stream and the
  // one-entry level arrays.
  const PvrResult results[] = {
      PvrReadRGB(nullptr, &w, &h, levels, alpha, &wanted),
      PvrReadRGB(path, nullptr, &h, levels, alpha, &wanted),
      PvrReadRGB(path, &w, nullptr, levels, alpha, &wanted),
      PvrReadRGB(path, &w, &h, nullptr, alpha, &wanted),
      PvrReadRGBFromFile(nullptr, &w, &h, levels, alpha, &wanted),
      PvrReadRGBFromFile(s, nullptr, &h, levels, alpha, &wanted),
      PvrReadRGBFromFile(s, &w, nullptr, levels, alpha, &wanted),
      PvrReadRGBFromFile(s, &w, &h, nullptr, alpha, &wanted),
      PvrReadRGBA(nullptr, &w, &h, levels, &wanted),
      PvrReadRGBA(path, nullptr, &h, levels, &wanted),
      PvrReadRGBA(path, &w, nullptr, levels, &wanted),
      PvrReadRGBA(path, &w, &h, nullptr, &wanted),
      PvrReadRGBAFromFile(nullptr, &w, &h, levels, &wanted),
      PvrReadRGBAFromFile(s, nullptr, &h, levels, &wanted),
      PvrReadRGBAFromFile(s, &w, nullptr, levels, &wanted),
      PvrReadRGBAFromFile(s, &w, &h, nullptr, &wanted),
      PvrReadRawRGB(nullptr, 8, 8, PIXEL_RGB565, ENC_TWIDDLE, 0, levels, alpha, &wanted),
      PvrReadRawRGB(path, 8, 8, PIXEL_RGB565, ENC_TWIDDLE, 0, nullptr, alpha, &wanted),
      PvrReadRawRGBFromFile(nullptr, 8, 8, PIXEL_RGB565, ENC_TWIDDLE, 0, levels, alpha, &wanted),
      PvrReadRawRGBFromFile(s, 8, 8, PIXEL_RGB565, ENC_TWIDDLE, 0, nullptr, alpha, &wanted),
      PvrReadRawRGBA(nullptr, 8, 8, PIXEL_RGB565, ENC_TWIDDLE, 0, levels, &wanted),
      PvrReadRawRGBA(path, 8, 8, PIXEL_RGB565, ENC_TWIDDLE, 0, nullptr, &wanted),
      PvrReadRawRGBAFromFile(nullptr, 8, 8, PIXEL_RGB565, ENC_TWIDDLE, 0, levels, &wanted),
      PvrReadRawRGBAFromFile(s, 8, 8, PIXEL_RGB565, ENC_TWIDDLE, 0, nullptr, &wanted),
  };
  // The index in the message names the failing call by its position in the array.
  for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i)
    EXPECT_EQ(results[i], PVR_ERR_ARGUMENT) << "call " << i;
  // None of the calls read from the stream or wrote a level pointer.
  EXPECT_EQ(stream.Tell(), 0);
  EXPECT_EQ(levels[0], nullptr);
  EXPECT_EQ(alpha[0], nullptr);
}

// Every form given a path that does not exist returns PVR_ERR_OPEN.
TEST(Read, MissingFileGivesOpen) {
  const std::string missing = pvrtest::MissingPath();
  for (ReadOp op : kOps)
    for (int32_t width : {8, 0}) {  // a zero width is only seen once opened
      // The header forms take no width, so the zero-width pass only runs for the raw forms.
      if (width == 0 && !pvrtest::IsRaw(op)) continue;
      ReadRequest r;
      r.op = op;
      r.path = missing.c_str();
      r.width = width;
      r.height = 8;
      r.pixelFormat = PIXEL_RGB565;
      r.encoding = ENC_TWIDDLE;
      EXPECT_EQ(pvrtest::Read(r).result, PVR_ERR_OPEN) << pvrtest::OpName(op) << " " << width;
    }
}

// Headers that parse but are refused, and streams too short to hold a header or its data: the
// result, the reported size, and where the stream form leaves the stream.
TEST(Read, HeaderDrivenFailures) {
  const struct {
    std::string name;
    Bytes bytes;
    PvrResult result;
    int32_t width, height;
    long position;  // of the stream form
  } cases[] = {
      {"pixel_byte_7",
       pvrtest::Build(Texture(7, pvrtest::kTypeTwiddle, 64, 32, Bytes(4096))), PVR_ERR_UNSUPPORTED,
       64, 32, 16 + 4096},
      {"tall_mipmapped_twiddle",
       pvrtest::Build(Texture(pvrtest::kByteRGB565, pvrtest::kTypeTwiddleMip, 32, 64, Bytes(2734))),
       PVR_ERR_UNSUPPORTED, 32, 64, 16 + 2734},
      {"refused_with_negative_data_size",
       [] {
         // Pixel byte 7 is refused, and a length field of 4 is smaller than the 8 bytes the length
         // counts for the chunk header, leaving −4 bytes of data; the stream then stops right
         // after the 16-byte header instead of skipping data.
         PvrFile f = Texture(7, pvrtest::kTypeTwiddle, 8, 8, Bytes(128));
         f.lengthField = 4;
         return pvrtest::Build(f);
       }(),
       PVR_ERR_UNSUPPORTED, 8, 8, 16},
      {"no_header", Bytes(100, 0x33), PVR_ERR_READ, 0, 0, 0},
      {"too_short", Bytes(11, 0x33), PVR_ERR_READ, 0, 0, 11},
      {"data_cut_short",
       [] {
         // A valid 8x8 RGB565 texture missing its last texel byte, so the header parses and the
         // size is reported while the data read fails at 16 + 127.
         Bytes b = pvrtest::Build(Texture(pvrtest::kByteRGB565, pvrtest::kTypeTwiddle, 8, 8, Bytes(128)));
         b.resize(b.size() - 1);
         return b;
       }(),
       PVR_ERR_READ, 8, 8, 16 + 127},
  };
  for (const auto &c : cases)
    for (ReadOp op : {ReadOp::kRGB, ReadOp::kRGBA})
      for (bool file : {true, false}) {
        const std::string what = c.name + " " + pvrtest::OpName(op) + (file ? " file" : " stream");
        const pvrtest::TempFile temp("failure.pvr", c.bytes);
        pvrtest::Stream stream(c.bytes);
        ReadRequest r;
        r.op = op;
        if (file) r.path = temp.path(); else r.stream = stream.get();
        // Two levels are asked for; the failure cases never deliver any.
        r.levelsWanted = 2;
        const ReadOutcome got = pvrtest::Read(r);
        EXPECT_EQ(got.result, c.result) << what;
        // The size is reported whenever the header was parsed, even on failure, and stays 0 when
        // no header was found.
        EXPECT_EQ(got.width, c.width) << what;
        EXPECT_EQ(got.height, c.height) << what;
        // Only the stream form leaves a position the test can observe.
        if (!file) {
          EXPECT_EQ(stream.Tell(), c.position) << what;
        }
      }
}

// The raw forms read texels according to the caller's description; a header already in the stream
// is stepped over and its claims are ignored.
TEST(Read, CallerDescribed) {
  const Bytes twiddle = pvrtest::PseudoRandomBytes(10924, 23);
  const Bytes small = pvrtest::PseudoRandomBytes(128, 24);
  PvrFile other = Texture(9, pvrtest::kTypeVQ, 4, 4, small);  // says 4x4 VQ, unknown format
  // With a GBIX chunk in front, the texels begin at byte 32; the caller's 4x4 ARGB1555 rectangle
  // then reads the 32 bytes that follow.
  other.gbix = true;
  const struct {
    std::string name;
    Bytes bytes;
    pvrref::Texture texture;
    int32_t levelsWanted;
    PvrResult result;
    size_t blockStart;
    int32_t delivered;
  } cases[] = {
      {"headerless", small, Describe(8, 8, PIXEL_RGB565, ENC_TWIDDLE, false), 1, PVR_OK, 0, 1},
      {"after_another_header", pvrtest::Build(other),
       Describe(4, 4, PIXEL_ARGB1555, ENC_RECTANGLE, false), 3, PVR_OK, 32, 1},
      {"wide_mipmapped_twiddle", twiddle,
       Describe(64, 32, PIXEL_YUV422, ENC_TWIDDLE, true), 1, PVR_OK, 0, 1},
      {"wide_mipmapped_twiddle_all_levels", twiddle,
       Describe(64, 32, PIXEL_ARGB4444, ENC_TWIDDLE, true), 20, PVR_OK, 0, 7},
      {"headerless_11_bytes", Bytes(small.begin(), small.begin() + 11),
       Describe(1, 1, PIXEL_RGB565, ENC_RECTANGLE, false), 1, PVR_ERR_READ, 0, 0},
      {"headerless_block_short", Bytes(small.begin(), small.begin() + 127),
       Describe(8, 8, PIXEL_RGB565, ENC_TWIDDLE, false), 1, PVR_ERR_READ, 0, 0},
  };
  // Every case runs through both raw forms, once from a file and once from a stream.
  for (const auto &c : cases)
    for (ReadOp op : {ReadOp::kRawRGB, ReadOp::kRawRGBA})
      for (bool file : {true, false}) {
        const std::string what = c.name + " " + pvrtest::OpName(op) + (file ? " file" : " stream");
        const pvrtest::TempFile temp("raw.pvr", c.bytes);
        pvrtest::Stream stream(c.bytes);
        ReadRequest r;
        r.op = op;
        if (file) r.path = temp.path(); else r.stream = stream.get();
        r.width = c.texture.width;
        r.height = c.texture.height;
        r.pixelFormat = c.texture.pixelFormat;
        r.encoding = c.texture.encoding;
        r.hasMipmaps = c.texture.mipmapped;
        r.levelsWanted = c.levelsWanted;
        const ReadOutcome got = pvrtest::Read(r);
        ASSERT_EQ(got.result, c.result) << what;
        if (!file) {
          // On success the stream ends right after the block the description needs, for example 32
          // + 32 = 64 for the 4x4 case; on failure it is at the end of the bytes.
          EXPECT_EQ(stream.Tell(), c.result == PVR_OK
                                       ? static_cast<long>(c.blockStart + pvrref::NeededBytes(c.texture))
                                       : static_cast<long>(c.bytes.size()))
              << what;
        }
        // A failed read has no levels whose pixels could be checked.
        if (c.result != PVR_OK) continue;
        EXPECT_EQ(got.delivered, c.delivered) << what;
        EXPECT_TRUE(got.restUntouched) << what;
        // The reference gets everything from the block's start, and the description decides how
        // much of it is used.
        const Bytes block(c.bytes.begin() + c.blockStart, c.bytes.end());
        ExpectPixels(got, op, c.texture, block, what);
      }
}

// Descriptions the raw forms refuse before reading: zero or negative sizes, format and encoding
// values outside the known ones, a non-square VQ texture, a mipmapped 4x8 twiddle, and a
// 65535-square rectangle.
TEST(Read, RefusedDescriptionsLeaveStreamUntouched) {
  const struct {
    int32_t width, height;
    PixelFormat format;
    Encoding encoding;
    unsigned char mip;
  } cases[] = {
      {0, 8, PIXEL_RGB565, ENC_TWIDDLE, 0},
      {8, 0, PIXEL_RGB565, ENC_TWIDDLE, 0},
      {-8, -8, PIXEL_RGB565, ENC_TWIDDLE, 0},
      {8, 8, PIXEL_UNKNOWN, ENC_TWIDDLE, 0},
      {8, 8, 6, ENC_TWIDDLE, 0},
      {8, 8, -1, ENC_TWIDDLE, 0},
      {8, 8, PIXEL_RGB565, ENC_UNKNOWN, 0},
      {8, 8, PIXEL_RGB565, 8, 0},
      {8, 8, PIXEL_RGB565, -1, 0},
      {8, 4, PIXEL_RGB565, ENC_VQ, 0},
      {4, 8, PIXEL_RGB565, ENC_TWIDDLE, 1},
      {65535, 65535, PIXEL_RGB565, ENC_RECTANGLE, 0},
  };
  const Bytes bytes = pvrtest::PseudoRandomBytes(4096, 25);
  for (const auto &c : cases)
    for (ReadOp op : {ReadOp::kRawRGB, ReadOp::kRawRGBA})
      for (bool file : {true, false}) {
        const pvrtest::TempFile temp("refused.pvr", bytes);
        // The stream starts at offset 5 rather than 0, so a rewind to the start would be noticed
        // as well as a read.
        pvrtest::Stream stream(bytes, 5);
        ReadRequest r;
        r.op = op;
        if (file) r.path = temp.path(); else r.stream = stream.get();
        r.width = c.width;
        r.height = c.height;
        r.pixelFormat = c.format;
        r.encoding = c.encoding;
        r.hasMipmaps = c.mip;
        // Even the 65535x65535 case gives PVR_ERR_UNSUPPORTED, not PVR_ERR_READ, although 4096
        // bytes cannot hold it, so the description is refused before any texel is read.
        EXPECT_EQ(pvrtest::Read(r).result, PVR_ERR_UNSUPPORTED)
            << pvrtest::OpName(op) << " " << c.width << "x" << c.height << " format "
            << c.format << " encoding " << c.encoding;
        EXPECT_EQ(stream.Tell(), 5);
      }
}

// Textures stored one after another: each call reads the next one, a refused
// header is stepped over with its data, the end gives PVR_ERR_READ.
TEST(Read, TexturesOneAfterAnother) {
  struct Part {
    PvrFile file;
    pvrref::Texture texture;
    PvrResult result;
  };
  std::vector<Part> parts;
  {
    // A mipmapped 8x8 texture behind a GBIX chunk with index 3, so the stream starts with a chunk
    // the reader must step over.
    PvrFile a = Texture(pvrtest::kByteRGB565, pvrtest::kTypeTwiddleMip, 8, 8,
                        pvrtest::PseudoRandomBytes(172, 26));
    a.gbix = true;
    a.globalIndex = 3;
    parts.push_back({a, Describe(8, 8, PIXEL_RGB565, ENC_TWIDDLE, true), PVR_OK});
    parts.push_back({Texture(pvrtest::kByteARGB1555, pvrtest::kTypeRectangle, 5, 3,
                             pvrtest::PseudoRandomBytes(30, 27)),
                     Describe(5, 3, PIXEL_ARGB1555, ENC_RECTANGLE, false), PVR_OK});
    // The refused texture is never decoded, so a default description is enough for it.
    parts.push_back({Texture(7, pvrtest::kTypeRectangle, 4, 4, pvrtest::PseudoRandomBytes(32, 28)),
                     pvrref::Texture(), PVR_ERR_UNSUPPORTED});
    parts.push_back({Texture(pvrtest::kByteYUV422, pvrtest::kTypeSmallVQ, 16, 16,
                             pvrtest::PseudoRandomBytes(192, 29)),
                     Describe(16, 16, PIXEL_YUV422, ENC_SMALLVQ16, false), PVR_OK});
  }
  for (ReadOp op : {ReadOp::kRGB, ReadOp::kRGBA}) {
    Bytes all;
    // Running total of bytes after each texture: where the stream must stand after the matching
    // call, whether that call was refused or not.
    std::vector<long> ends;
    for (const Part &p : parts) {
      const Bytes b = pvrtest::Build(p.file);
      all.insert(all.end(), b.begin(), b.end());
      ends.push_back(static_cast<long>(all.size()));
    }
    pvrtest::Stream stream(all);
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string what = std::string(pvrtest::OpName(op)) + " texture " + std::to_string(i);
      ReadRequest r;
      r.op = op;
      r.stream = stream.get();
      // Nine levels are asked for, more than any part has, so each call takes all the levels its
      // texture holds.
      r.levelsWanted = 9;
      const ReadOutcome got = pvrtest::Read(r);
      ASSERT_EQ(got.result, parts[i].result) << what;
      EXPECT_EQ(stream.Tell(), ends[i]) << what;
      if (got.result == PVR_OK) ExpectPixels(got, op, parts[i].texture, parts[i].file.data, what);
    }
    ReadRequest r;
    r.op = op;
    r.stream = stream.get();
    // Once all the textures have been read, the next call finds no header.
    EXPECT_EQ(pvrtest::Read(r).result, PVR_ERR_READ);
  }
}

// The header's length field may declare more texel data than the levels
// occupy, or more than the stream holds: the levels' bytes are what counts.
// The stream ends up past the declared data, or at its end when the
// declared data runs past it.
TEST(Read, DeclaredDataLengthAgainstTheLevels) {
  struct Case {
    std::string name;
    PvrFile file;
    pvrref::Texture texture;
    PvrResult result;
    // Position -1 means the end of the stream, since that offset depends on the built file's size.
    long position;  // -1: the end of the stream
  };
  // Builds an ARGB4444 square texture with a chosen length field and a 0x6B trailer after the
  // data, plus its reference description.
  auto make = [](std::string name, uint8_t type, uint16_t side, bool mip,
                 Encoding encoding, size_t dataBytes, uint32_t lengthField,
                 size_t trailer, PvrResult result, long position) {
    PvrFile f = Texture(pvrtest::kByteARGB4444, type, side, side,
                        pvrtest::PseudoRandomBytes(dataBytes, 31));
    f.lengthField = lengthField;
    f.trailer = Bytes(trailer, 0x6B);
    return Case{std::move(name), f, Describe(side, side, PIXEL_ARGB4444, encoding, mip),
                result, position};
  };
  // Example: an 8x8 mipmapped twiddle needs 172 bytes. Declaring 202 with 202 present and a
  // 40-byte trailer ends at 16 + 202, with the trailer left unread. Declaring 171 fails at 16 +
  // 171. A 16x16 VQ texture needs 2048 + 64 bytes but holds one byte fewer, so it fails at the
  // end.
  const Case cases[] = {
      // A length field that counts the chunk header's 8 bytes as well.
      make("plain_declared_8_past_the_end", pvrtest::kTypeTwiddle, 8, false, ENC_TWIDDLE,
           128, 8 + 128 + 8, 0, PVR_OK, -1),
      make("plain_declared_2_gib", pvrtest::kTypeRectangle, 8, false, ENC_RECTANGLE,
           128, 0x80000007u, 0, PVR_OK, -1),
      make("mipmapped_declared_past_the_end", pvrtest::kTypeTwiddleMip, 8, true, ENC_TWIDDLE,
           172, 8 + 172 + 1000, 0, PVR_OK, -1),
      make("vq_declared_past_the_end", pvrtest::kTypeVQMip, 8, true, ENC_VQ,
           2070, 8 + 2070 + 8, 0, PVR_OK, -1),
      make("declared_beyond_the_levels_inside_the_stream", pvrtest::kTypeTwiddleMip, 8, true,
           ENC_TWIDDLE, 172 + 30, 8 + 172 + 30, 40, PVR_OK, 16 + 202),
      make("declared_one_byte_short_of_the_levels", pvrtest::kTypeTwiddleMip, 8, true,
           ENC_TWIDDLE, 172, 8 + 171, 40, PVR_ERR_READ, 16 + 171),
      make("levels_cut_short_by_the_end", pvrtest::kTypeVQ, 16, false, ENC_VQ,
           2048 + 63, 8 + 2048 + 64 + 8, 0, PVR_ERR_READ, -1),
  };
  for (const Case &c : cases)
    for (ReadOp op : {ReadOp::kRGB, ReadOp::kRGBA}) {
      const std::string what = c.name + " " + pvrtest::OpName(op);
      const Bytes bytes = pvrtest::Build(c.file);
      pvrtest::Stream stream(bytes);
      ReadRequest r;
      r.op = op;
      r.stream = stream.get();
      r.levelsWanted = 9;
      const ReadOutcome got = pvrtest::Read(r);
      ASSERT_EQ(got.result, c.result) << what;
      EXPECT_EQ(stream.Tell(), c.position < 0 ? static_cast<long>(bytes.size()) : c.position)
          << what;
      if (got.result != PVR_OK) continue;
      // An 8x8 mipmapped texture has 4 levels (8, 4, 2, 1), and nine were asked for; a texture
      // without mipmaps has one.
      EXPECT_EQ(got.delivered, c.texture.mipmapped ? 4 : 1) << what;
      // Only the bytes the levels occupy go to the reference, so extra declared data cannot change
      // the expected pixels.
      const Bytes levels(c.file.data.begin(),
                         c.file.data.begin() + pvrref::NeededBytes(c.texture));
      ExpectPixels(got, op, c.texture, levels, what);
    }
}

// A pipe can neither tell nor set its position. Every stream form refuses it
// before reading a byte: read on regardless, the probe's look-ahead would be
// lost and the texels taken from the wrong place. The same bytes in a
// seekable stream read fine.
TEST(Read, StreamThatCannotSeekIsRefusedUnread) {
  PvrFile f = Texture(pvrtest::kByteRGB565, pvrtest::kTypeTwiddle, 8, 8,
                      pvrtest::PseudoRandomBytes(128, 32));
  f.gbix = true;
  const Bytes withHeader = pvrtest::Build(f);
  const Bytes headerless = pvrtest::PseudoRandomBytes(128, 33);
  for (ReadOp op : kOps)
    for (bool seekable : {true, false}) {
      const std::string what = std::string(pvrtest::OpName(op)) + (seekable ? " file" : " pipe");
      // The raw forms read headerless texels; the header forms read the same texture behind a
      // header.
      const Bytes &bytes = pvrtest::IsRaw(op) ? headerless : withHeader;
      pvrtest::Stream file(bytes);
      pvrtest::Pipe pipe(bytes);
      ReadRequest r;
      r.op = op;
      r.stream = seekable ? file.get() : pipe.get();
      r.width = r.height = 8;
      r.pixelFormat = PIXEL_RGB565;
      r.encoding = ENC_TWIDDLE;
      const ReadOutcome got = pvrtest::Read(r);
      EXPECT_EQ(got.result, seekable ? PVR_OK : PVR_ERR_READ) << what;
      if (seekable) continue;
      // Nothing was taken from the pipe: every byte is still there to read.
      EXPECT_EQ(pipe.Rest(), bytes) << what;
      if (!pvrtest::IsRaw(op)) {
        EXPECT_EQ(got.width, 0) << what;
        EXPECT_EQ(got.height, 0) << what;
      }
    }
  // The probe: every output 0 (the GBIX chunk's index too), nothing read.
  for (bool getInfo : {true, false}) {
    // Both ways of probing a header refuse the pipe and leave every info field at zero.
    pvrtest::Pipe pipe(withHeader);
    pvrtest::Info info;
    EXPECT_EQ(getInfo ? pvrtest::GetInfoFromFile(pipe.get(), &info)
                      : pvrtest::ParseHeader(pipe.get(), &info),
              PVR_ERR_READ);
    EXPECT_EQ(info.width, 0);
    EXPECT_EQ(info.height, 0);
    EXPECT_EQ(info.pixelFormat, PIXEL_UNKNOWN);
    EXPECT_EQ(info.encoding, ENC_UNKNOWN);
    EXPECT_EQ(info.levelCount, 0);
    EXPECT_EQ(info.globalIndex, 0u);
    EXPECT_EQ(info.dataSize, 0);
    EXPECT_EQ(pipe.Rest(), withHeader);
  }
}

// Every length up to the full file must fail with PVR_ERR_READ until the last byte is present,
// with no partial success.
TEST(Read, EveryTruncationOfAValidFile) {
  PvrFile f = Texture(pvrtest::kByteARGB4444, pvrtest::kTypeVQMip, 4, 4,
                      pvrtest::PseudoRandomBytes(2054, 30));
  f.gbix = true;
  const Bytes full = pvrtest::Build(f);
  for (size_t size = 0; size <= full.size(); ++size) {
    // Short files take the same path for most lengths; step through the
    // codebook sparsely.
    if (size > 48 && size < full.size() - 16 && size % 97 != 0) continue;
    pvrtest::Stream stream(Bytes(full.begin(), full.begin() + size));
    for (ReadOp op : {ReadOp::kRGB, ReadOp::kRGBA}) {
      // The first form's read moved the stream, so the second must be rewound to start at byte 0.
      std::fseek(stream.get(), 0, SEEK_SET);
      ReadRequest r;
      r.op = op;
      r.stream = stream.get();
      r.levelsWanted = 3;
      const ReadOutcome got = pvrtest::Read(r);
      EXPECT_EQ(got.result, size == full.size() ? PVR_OK : PVR_ERR_READ)
          << pvrtest::OpName(op) << " size " << size;
      if (got.result == PVR_OK) {
        // A 4x4 mipmapped texture has three levels (4, 2, 1), which is exactly the count asked
        // for.
        EXPECT_EQ(got.delivered, 3);
        ExpectPixels(got, op, Describe(4, 4, PIXEL_ARGB4444, ENC_VQ, true), f.data, "full");
      }
    }
  }
}

}  // namespace

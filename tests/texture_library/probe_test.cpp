// The header probe: GBIX chunk, PVRT scan, header mapping, where the stream
// is left, and the file-name form.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "test_util.h"

namespace {

using pvrtest::Bytes;
using pvrtest::Info;
using pvrtest::PvrFile;

// Packs the seven values the probe reports into an Info, in the same order as PvrGetInfo's output
// parameters.
Info Expect(int32_t width, int32_t height, PixelFormat pixelFormat,
            Encoding encoding, int32_t levelCount, uint32_t globalIndex,
            int32_t dataSize) {
  Info info;
  info.width = width;
  info.height = height;
  info.pixelFormat = pixelFormat;
  info.encoding = encoding;
  info.levelCount = levelCount;
  info.globalIndex = globalIndex;
  info.dataSize = dataSize;
  return info;
}

// The Info expected after a failed probe: every field is zero except the global index, which a
// GBIX chunk read before the failure has already set (gbix_then_magic_at_plus_65 expects 5).
Info Nothing(uint32_t globalIndex = 0) {
  return Expect(0, 0, 0, 0, 0, globalIndex, 0);
}

// Compares field by field with EXPECT, so every differing field is reported, each one tagged with
// the case label.
void ExpectInfo(const Info &got, const Info &want, const std::string &what) {
  EXPECT_EQ(got.width, want.width) << what;
  EXPECT_EQ(got.height, want.height) << what;
  EXPECT_EQ(got.pixelFormat, want.pixelFormat) << what;
  EXPECT_EQ(got.encoding, want.encoding) << what;
  EXPECT_EQ(got.levelCount, want.levelCount) << what;
  EXPECT_EQ(got.globalIndex, want.globalIndex) << what;
  EXPECT_EQ(got.dataSize, want.dataSize) << what;
}

// The data bytes are filled with 0xA5 because probing never interprets them; their count appears
// as dataSize unless WithLength overrides the length field.
PvrFile Texture(uint8_t pixelByte, uint8_t typeByte, uint16_t width,
                uint16_t height, size_t dataBytes = 0) {
  PvrFile file;
  file.pixelByte = pixelByte;
  file.typeByte = typeByte;
  file.width = width;
  file.height = height;
  file.data = Bytes(dataBytes, 0xA5);
  return file;
}

// The chunk's length field is set independently of the index, so cases can use lengths the probe
// does not recognise; only 8 and 4 give back the index.
PvrFile WithGbix(PvrFile file, uint32_t length, uint32_t index) {
  file.gbix = true;
  file.gbixLength = length;
  file.globalIndex = index;
  return file;
}

// The filler bytes sit between any GBIX chunk and the PVRT magic. The magic is still found after
// 64 of them and not after 65, with or without a GBIX chunk in front (80 = 64 + 16).
PvrFile WithPadding(PvrFile file, size_t count) {
  file.padding = Bytes(count, 'x');
  return file;
}

// dataSize is this field minus 8 in int32 arithmetic: 8 gives 0, 0 gives -8, 0xFFFFFFFF wraps to
// -9, and 0x80000007 gives 0x7FFFFFFF, which is INT32_MAX.
PvrFile WithLength(PvrFile file, uint32_t length) {
  file.lengthField = length;
  return file;
}

// result and info must be the same for ParseHeader and for GetInfoFromFile; only the stream
// position differs between the two.
struct ProbeCase {
  std::string name;
  Bytes bytes;
  PvrResult result;
  Info info;
  long position;  // after PvrParseHeader, counted from the entry position
};

// Truncates to size bytes; every caller passes a size no larger than the built file.
Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

std::vector<ProbeCase> ProbeCases() {
  using pvrtest::Build;
  // An 8 x 8 twiddled RGB565 texture with 128 data bytes and no GBIX chunk; its 16-byte header is
  // why the positions for plain start at 16.
  const PvrFile plain = Texture(pvrtest::kByteRGB565, pvrtest::kTypeTwiddle, 8, 8, 128);
  const Info plainInfo = Expect(8, 8, PIXEL_RGB565, ENC_TWIDDLE, 1, 0, 128);
  auto withIndex = [](Info info, uint32_t index) {
    info.globalIndex = index;
    return info;
  };
  // Twenty zero bytes, then the magic and only six more header bytes, so the magic lies inside the
  // scan window but the header ends early.
  Bytes shortHeader(20, 0);
  shortHeader.insert(shortHeader.end(), {'P', 'V', 'R', 'T', 8, 0, 0, 0, 1, 1});
  // A failure before 12 bytes could be read leaves the stream at the end of what was read (11, or
  // 0 when empty). A later failure puts it just after a recognised GBIX chunk (16 for length 8, 12
  // for length 4), or back at the entry position when there is none. Success stops right after the
  // 16-byte header (32 = 16 + 16 with a length-8 chunk).
  return {
      {"plain", Build(plain), PVR_OK, plainInfo, 16},
      {"gbix_length_8", Build(WithGbix(plain, 8, 0x12345678)), PVR_OK,
       withIndex(plainInfo, 0x12345678), 32},
      {"gbix_length_4", Build(WithGbix(plain, 4, 0xFFFFFFFF)), PVR_OK,
       withIndex(plainInfo, 0xFFFFFFFF), 28},
      {"gbix_length_12_not_recognised", Build(WithGbix(plain, 12, 77)), PVR_OK,
       plainInfo, 36},
      {"gbix_length_3_not_recognised", Build(WithGbix(plain, 3, 77)), PVR_OK,
       plainInfo, 28},
      {"magic_after_partial_magic", [&] {
         // Three bytes that begin the magic but stop short; the scan must not skip the real magic
         // behind them, which ends the header at 3 + 16 = 19.
         PvrFile f = plain;
         f.padding = {'P', 'V', 'R'};
         return Build(f);
       }(), PVR_OK, plainInfo, 19},
      {"magic_at_scan_start_plus_64", Build(WithPadding(plain, 64)), PVR_OK,
       plainInfo, 80},
      {"magic_at_scan_start_plus_65", Build(WithPadding(plain, 65)),
       PVR_ERR_READ, Nothing(), 0},
      {"gbix_then_magic_at_plus_64",
       Build(WithPadding(WithGbix(plain, 8, 5), 64)), PVR_OK,
       withIndex(plainInfo, 5), 96},
      {"gbix_then_magic_at_plus_65",
       Build(WithPadding(WithGbix(plain, 8, 5), 65)), PVR_ERR_READ, Nothing(5),
       16},
      {"gbix_length_4_then_no_magic",
       Cut(Build(WithPadding(WithGbix(plain, 4, 6), 90)), 80), PVR_ERR_READ,
       Nothing(6), 12},
      {"eleven_bytes", Cut(Build(plain), 11), PVR_ERR_READ, Nothing(), 11},
      {"empty", Bytes(), PVR_ERR_READ, Nothing(), 0},
      {"gbix_only_eleven_bytes", Cut(Build(WithGbix(plain, 8, 9)), 11),
       PVR_ERR_READ, Nothing(), 11},
      {"twelve_bytes_no_magic", Bytes(12, 0), PVR_ERR_READ, Nothing(), 0},
      {"header_cut_short_10_bytes_before_end", shortHeader, PVR_ERR_READ,
       Nothing(), 0},
      {"header_cut_at_15_bytes", Cut(Build(plain), 15), PVR_ERR_READ,
       Nothing(), 0},
      {"header_without_data", Cut(Build(plain), 16), PVR_OK, plainInfo, 16},
      {"zero_width",
       Build(Texture(pvrtest::kByteRGB565, pvrtest::kTypeTwiddle, 0, 8, 128)),
       PVR_ERR_READ, Nothing(), 0},
      {"zero_height_after_gbix",
       Build(WithGbix(Texture(pvrtest::kByteRGB565, pvrtest::kTypeTwiddle, 8, 0, 128), 8, 42)),
       PVR_ERR_READ, Nothing(42), 16},
      {"pixel_byte_0",
       Build(Texture(pvrtest::kByteARGB1555, pvrtest::kTypeTwiddle, 8, 8, 128)),
       PVR_OK, Expect(8, 8, PIXEL_ARGB1555, ENC_TWIDDLE, 1, 0, 128), 16},
      {"pixel_byte_5",
       Build(Texture(5, pvrtest::kTypeVQMip, 16, 16, 10)), PVR_ERR_UNSUPPORTED,
       Expect(16, 16, PIXEL_UNKNOWN, ENC_VQ, 5, 0, 10), 16},
      {"pixel_byte_255_and_unknown_type",
       Build(WithGbix(Texture(255, 0x05, 16, 8, 10), 8, 3)),
       PVR_ERR_UNSUPPORTED, Expect(16, 8, PIXEL_UNKNOWN, ENC_UNKNOWN, 0, 3, 10),
       32},
      {"length_8_gives_data_size_0",
       Build(WithLength(plain, 8)), PVR_OK,
       Expect(8, 8, PIXEL_RGB565, ENC_TWIDDLE, 1, 0, 0), 16},
      {"length_0_gives_data_size_minus_8",
       Build(WithLength(plain, 0)), PVR_OK,
       Expect(8, 8, PIXEL_RGB565, ENC_TWIDDLE, 1, 0, -8), 16},
      {"length_max_wraps",
       Build(WithLength(plain, 0xFFFFFFFFu)), PVR_OK,
       Expect(8, 8, PIXEL_RGB565, ENC_TWIDDLE, 1, 0, -9), 16},
      {"length_int32_max_plus_8",
       Build(WithLength(plain, 0x80000007u)), PVR_OK,
       Expect(8, 8, PIXEL_RGB565, ENC_TWIDDLE, 1, 0, INT32_MAX), 16},
  };
}

// Each case runs from offset 0 and again from offset 3 behind filler bytes, so positions must be
// counted from wherever the stream stood on entry; GetInfoFromFile must also return the stream to
// that position.
TEST(Probe, ParseHeaderAndGetInfoFromFile) {
  for (const ProbeCase &c : ProbeCases()) {
    // Once from the stream's start, once from behind three unrelated bytes.
    for (long entry : {0L, 3L}) {
      // The stream is built with entry as its second argument, and every position check below
      // treats entry as the starting point.
      Bytes bytes(entry, 'z');
      bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
      const std::string what = c.name + " entry " + std::to_string(entry);
      {
        // Each call gets a fresh stream, so the second check does not start where the first one
        // stopped.
        pvrtest::Stream stream(bytes, entry);
        Info info;
        EXPECT_EQ(pvrtest::ParseHeader(stream.get(), &info), c.result) << what;
        ExpectInfo(info, c.info, what);
        EXPECT_EQ(stream.Tell(), entry + c.position) << what;
      }
      {
        pvrtest::Stream stream(bytes, entry);
        Info info;
        EXPECT_EQ(pvrtest::GetInfoFromFile(stream.get(), &info), c.result)
            << what;
        ExpectInfo(info, c.info, what);
        EXPECT_EQ(stream.Tell(), entry) << what;
      }
    }
  }
}

// Bytes 0 to 4 map in order to the five formats in expected. Every other byte gives PIXEL_UNKNOWN
// and PVR_ERR_UNSUPPORTED, yet the other fields are still filled and the stream still ends at 16,
// so the whole header is read before the byte is refused.
TEST(Probe, PixelFormatByte) {
  for (int byte = 0; byte <= 255; ++byte) {
    const PixelFormat expected[] = {PIXEL_ARGB1555, PIXEL_RGB565,
                                    PIXEL_ARGB4444, PIXEL_YUV422, PIXEL_BUMP};
    const PixelFormat format = byte <= 4 ? expected[byte] : PIXEL_UNKNOWN;
    pvrtest::Stream stream(pvrtest::Build(
        Texture(static_cast<uint8_t>(byte), pvrtest::kTypeRectangle, 6, 3, 36)));
    Info info;
    EXPECT_EQ(pvrtest::ParseHeader(stream.get(), &info),
              byte <= 4 ? PVR_OK : PVR_ERR_UNSUPPORTED)
        << "byte " << byte;
    ExpectInfo(info, Expect(6, 3, format, ENC_RECTANGLE, 1, 0, 36),
               "byte " + std::to_string(byte));
    EXPECT_EQ(stream.Tell(), 16) << "byte " << byte;
  }
}

// Sweeps every type byte on a 16 x 16 texture; only the ten listed bytes are known. Mipmapped
// types report 5 levels, one each for 16, 8, 4, 2 and 1, while an unknown byte gives ENC_UNKNOWN,
// 0 levels and PVR_ERR_UNSUPPORTED.
TEST(Probe, TextureTypeByteAtWidth16) {
  for (int type = 0; type <= 255; ++type) {
    Encoding encoding = ENC_UNKNOWN;
    int32_t levels = 0;
    switch (type) {
      case 0x00: case 0x01: case 0x0D: encoding = ENC_TWIDDLE; levels = 1; break;
      case 0x02: encoding = ENC_TWIDDLE; levels = 5; break;
      case 0x03: encoding = ENC_VQ; levels = 1; break;
      case 0x04: encoding = ENC_VQ; levels = 5; break;
      case 0x09: case 0x0B: encoding = ENC_RECTANGLE; levels = 1; break;
      case 0x10: encoding = ENC_SMALLVQ16; levels = 1; break;
      case 0x11: encoding = ENC_SMALLVQ16; levels = 5; break;
      default: break;
    }
    pvrtest::Stream stream(pvrtest::Build(
        Texture(pvrtest::kByteYUV422, static_cast<uint8_t>(type), 16, 16, 20)));
    Info info;
    EXPECT_EQ(pvrtest::ParseHeader(stream.get(), &info),
              encoding == ENC_UNKNOWN ? PVR_ERR_UNSUPPORTED : PVR_OK)
        << "type " << type;
    ExpectInfo(info, Expect(16, 16, PIXEL_YUV422, encoding, levels, 0, 20),
               "type " + std::to_string(type));
    EXPECT_EQ(stream.Tell(), 16) << "type " << type;
  }
}

// Size picks the small-VQ variant and the level count, one level for each halving of the width
// down to 1 (256 gives 9). Twiddled and VQ sizes that are not powers of two, or VQ textures that
// are not square, are refused. Rectangles accept 65535 x 16384, which is 2,147,450,880 bytes at
// two bytes per pixel and so under INT32_MAX, but refuse 65535 x 16385, which is 2,147,581,950
// bytes.
TEST(Probe, EncodingAndLevelsFromTypeAndSize) {
  const struct {
    uint8_t type;
    uint16_t width, height;
    PvrResult result;
    Encoding encoding;
    int32_t levels;
  } cases[] = {
      {0x10, 16, 16, PVR_OK, ENC_SMALLVQ16, 1},
      {0x10, 32, 32, PVR_OK, ENC_SMALLVQ32, 1},
      {0x10, 64, 64, PVR_OK, ENC_SMALLVQ128, 1},
      {0x10, 128, 128, PVR_ERR_UNSUPPORTED, ENC_SMALLVQ16, 1},
      {0x10, 8, 8, PVR_ERR_UNSUPPORTED, ENC_SMALLVQ16, 1},
      {0x10, 32, 16, PVR_ERR_UNSUPPORTED, ENC_SMALLVQ32, 1},
      {0x11, 16, 16, PVR_OK, ENC_SMALLVQ16, 5},
      {0x11, 32, 32, PVR_OK, ENC_SMALLVQ64, 6},
      {0x11, 64, 64, PVR_ERR_UNSUPPORTED, ENC_SMALLVQ16, 7},
      {0x11, 8, 8, PVR_ERR_UNSUPPORTED, ENC_SMALLVQ16, 4},
      {0x02, 256, 256, PVR_OK, ENC_TWIDDLE, 9},
      {0x01, 64, 32, PVR_OK, ENC_TWIDDLE, 1},
      {0x00, 32, 64, PVR_OK, ENC_TWIDDLE, 1},
      {0x02, 64, 32, PVR_OK, ENC_TWIDDLE, 7},
      {0x02, 32, 64, PVR_ERR_UNSUPPORTED, ENC_TWIDDLE, 6},
      {0x02, 1, 2, PVR_OK, ENC_TWIDDLE, 1},
      {0x01, 24, 24, PVR_ERR_UNSUPPORTED, ENC_TWIDDLE, 1},
      {0x02, 24, 24, PVR_ERR_UNSUPPORTED, ENC_TWIDDLE, 4},
      {0x03, 64, 32, PVR_ERR_UNSUPPORTED, ENC_VQ, 1},
      {0x04, 64, 64, PVR_OK, ENC_VQ, 7},
      {0x04, 1, 1, PVR_OK, ENC_VQ, 1},
      {0x09, 640, 480, PVR_OK, ENC_RECTANGLE, 1},
      {0x0B, 1, 65535, PVR_OK, ENC_RECTANGLE, 1},
      {0x09, 65535, 16384, PVR_OK, ENC_RECTANGLE, 1},
      {0x09, 65535, 16385, PVR_ERR_UNSUPPORTED, ENC_RECTANGLE, 1},
      {0x09, 65535, 65535, PVR_ERR_UNSUPPORTED, ENC_RECTANGLE, 1},
      {0x01, 32768, 32768, PVR_ERR_UNSUPPORTED, ENC_TWIDDLE, 1},
      {0x03, 32768, 32768, PVR_ERR_UNSUPPORTED, ENC_VQ, 1},
      {0x04, 32768, 32768, PVR_ERR_UNSUPPORTED, ENC_VQ, 16},
      {0x01, 65535, 1, PVR_ERR_UNSUPPORTED, ENC_TWIDDLE, 1},
  };
  // Encoding and levels are reported even for PVR_ERR_UNSUPPORTED, so refused sizes still compare
  // every field; each case carries 4 data bytes.
  for (const auto &c : cases) {
    const std::string what = "type " + std::to_string(c.type) + " " +
                             std::to_string(c.width) + "x" +
                             std::to_string(c.height);
    pvrtest::Stream stream(pvrtest::Build(
        Texture(pvrtest::kByteARGB4444, c.type, c.width, c.height, 4)));
    Info info;
    EXPECT_EQ(pvrtest::ParseHeader(stream.get(), &info), c.result) << what;
    ExpectInfo(info, Expect(c.width, c.height, PIXEL_ARGB4444, c.encoding,
                            c.levels, 0, 4),
               what);
    EXPECT_EQ(stream.Tell(), 16) << what;
  }
}

// Each of the eight pointers is made null in turn, and all three probes must return
// PVR_ERR_ARGUMENT. They must leave i equal to a default Info and must not move the stream.
TEST(Probe, MissingPointersTouchNothing) {
  pvrtest::Stream stream(pvrtest::Build(
      Texture(pvrtest::kByteRGB565, pvrtest::kTypeTwiddle, 8, 8, 128)), 0);
  Info i;
  int32_t *w = &i.width, *h = &i.height, *lc = &i.levelCount, *ds = &i.dataSize;
  PixelFormat *pf = &i.pixelFormat;
  Encoding *en = &i.encoding;
  uint32_t *gi = &i.globalIndex;
  // Each of the eight pointers missing in turn.
  for (int missing = 0; missing < 8; ++missing) {
    // Slot 0 stands for the stream in the two stream calls and for the path in PvrGetInfo.
    FILE *s = missing == 0 ? nullptr : stream.get();
    int32_t *w1 = missing == 1 ? nullptr : w, *h1 = missing == 2 ? nullptr : h;
    PixelFormat *pf1 = missing == 3 ? nullptr : pf;
    Encoding *en1 = missing == 4 ? nullptr : en;
    int32_t *lc1 = missing == 5 ? nullptr : lc;
    uint32_t *gi1 = missing == 6 ? nullptr : gi;
    int32_t *ds1 = missing == 7 ? nullptr : ds;
    EXPECT_EQ(PvrParseHeader(s, w1, h1, pf1, en1, lc1, gi1, ds1),
              PVR_ERR_ARGUMENT) << missing;
    EXPECT_EQ(PvrGetInfoFromFile(s, w1, h1, pf1, en1, lc1, gi1, ds1),
              PVR_ERR_ARGUMENT) << missing;
    // The path names a file that does not exist, so a PVR_ERR_OPEN result here would show that the
    // open was tried before the null output was checked.
    const std::string missingPath = pvrtest::MissingPath();
    const char *path = missing == 0 ? nullptr : missingPath.c_str();
    EXPECT_EQ(PvrGetInfo(path, w1, h1, pf1, en1, lc1, gi1, ds1),
              PVR_ERR_ARGUMENT) << missing;
    ExpectInfo(i, Info(), "missing " + std::to_string(missing));
    EXPECT_EQ(stream.Tell(), 0) << missing;
  }
}

// The same info is reused across the calls, so each ExpectInfo also shows that a call overwrites
// every field; the empty file resets all of them to zero after the refused one.
TEST(Probe, GetInfoByFileName) {
  Info info;
  const std::string missing = pvrtest::MissingPath();
  EXPECT_EQ(PvrGetInfo(missing.c_str(), &info.width, &info.height,
                       &info.pixelFormat, &info.encoding, &info.levelCount,
                       &info.globalIndex, &info.dataSize),
            PVR_ERR_OPEN);

  const pvrtest::TempFile good(
      "good.pvr", pvrtest::Build(WithGbix(
                      Texture(pvrtest::kByteBump, pvrtest::kTypeVQMip, 64, 64, 7),
                      8, 1234)));
  EXPECT_EQ(PvrGetInfo(good.path(), &info.width, &info.height,
                       &info.pixelFormat, &info.encoding, &info.levelCount,
                       &info.globalIndex, &info.dataSize),
            PVR_OK);
  // A mipmapped VQ texture at 64 x 64 gives 7 levels, matching the size table above.
  ExpectInfo(info, Expect(64, 64, PIXEL_BUMP, ENC_VQ, 7, 1234, 7), "good");

  const pvrtest::TempFile refused(
      "refused.pvr", pvrtest::Build(Texture(7, pvrtest::kTypeTwiddle, 64, 32, 7)));
  EXPECT_EQ(PvrGetInfo(refused.path(), &info.width, &info.height,
                       &info.pixelFormat, &info.encoding, &info.levelCount,
                       &info.globalIndex, &info.dataSize),
            PVR_ERR_UNSUPPORTED);
  // Pixel byte 7 is unknown, yet width, height, encoding and levels are still filled in.
  ExpectInfo(info, Expect(64, 32, PIXEL_UNKNOWN, ENC_TWIDDLE, 1, 0, 7), "refused");

  const pvrtest::TempFile empty("empty.pvr", Bytes());
  EXPECT_EQ(PvrGetInfo(empty.path(), &info.width, &info.height,
                       &info.pixelFormat, &info.encoding, &info.levelCount,
                       &info.globalIndex, &info.dataSize),
            PVR_ERR_READ);
  ExpectInfo(info, Nothing(), "empty");
}

// Once 12 bytes exist, the GBIX index 99 is known and the stream is left at 16, the end of the
// chunk, even when the file is shorter than that. From 32 bytes, the chunk plus the 16-byte
// header, the probe succeeds without needing any data bytes.
TEST(Probe, EveryTruncationOfAValidFile) {
  const Bytes full = pvrtest::Build(WithGbix(
      Texture(pvrtest::kByteRGB565, pvrtest::kTypeTwiddleMip, 8, 8, 172), 8, 99));
  const Info complete = Expect(8, 8, PIXEL_RGB565, ENC_TWIDDLE, 4, 99, 172);
  for (size_t size = 0; size <= full.size(); ++size) {
    const std::string what = "size " + std::to_string(size);
    pvrtest::Stream stream(Cut(full, size));
    Info info;
    const PvrResult result = pvrtest::ParseHeader(stream.get(), &info);
    if (size < 12) {
      EXPECT_EQ(result, PVR_ERR_READ) << what;
      ExpectInfo(info, Nothing(), what);
      EXPECT_EQ(stream.Tell(), static_cast<long>(size)) << what;
    } else if (size < 32) {
      EXPECT_EQ(result, PVR_ERR_READ) << what;
      ExpectInfo(info, Nothing(99), what);
      EXPECT_EQ(stream.Tell(), 16) << what;
    } else {
      EXPECT_EQ(result, PVR_OK) << what;
      ExpectInfo(info, complete, what);
      EXPECT_EQ(stream.Tell(), 32) << what;
    }
    // Rewinds so that GetInfoFromFile starts at 0; it must give the same result as ParseHeader and
    // return the stream to 0.
    std::fseek(stream.get(), 0, SEEK_SET);
    Info again;
    EXPECT_EQ(pvrtest::GetInfoFromFile(stream.get(), &again), result) << what;
    EXPECT_EQ(stream.Tell(), 0) << what;
  }
}

}  // namespace

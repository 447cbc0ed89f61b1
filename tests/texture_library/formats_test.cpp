// Every pixel format in every layout, with and without mip levels, read
// through the public entry points and compared with the reference decoder.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "test_util.h"

namespace {

using pvrtest::Bytes;
using pvrtest::ReadOp;

// One texture shape to run against every pixel format; its name also begins each generated test
// name and is all that PrintTo shows.
struct Layout {
  const char *name;
  int width, height;
  Encoding encoding;
  bool mipmapped;
};

// Twenty-eight layouts, which with the five formats below make 140 cases. They include sides of 1,
// odd rectangle sides, wider-than-tall and taller-than-wide twiddle shapes, and mipmapped chains
// down to a single texel.
const Layout kLayouts[] = {
    {"rect_8x8", 8, 8, ENC_RECTANGLE, false},
    {"rect_6x5", 6, 5, ENC_RECTANGLE, false},
    {"rect_12x3", 12, 3, ENC_RECTANGLE, false},
    {"rect_1x7", 1, 7, ENC_RECTANGLE, false},
    {"rect_1x1", 1, 1, ENC_RECTANGLE, false},
    {"rect_16x16_mip", 16, 16, ENC_RECTANGLE, true},
    {"twiddle_16x16", 16, 16, ENC_TWIDDLE, false},
    {"twiddle_32x8", 32, 8, ENC_TWIDDLE, false},
    {"twiddle_8x32", 8, 32, ENC_TWIDDLE, false},
    {"twiddle_1x4", 1, 4, ENC_TWIDDLE, false},
    {"twiddle_4x1", 4, 1, ENC_TWIDDLE, false},
    {"twiddle_16x16_mip", 16, 16, ENC_TWIDDLE, true},
    {"twiddle_32x8_mip", 32, 8, ENC_TWIDDLE, true},
    {"twiddle_1x1_mip", 1, 1, ENC_TWIDDLE, true},
    {"vq_16x16", 16, 16, ENC_VQ, false},
    {"vq_2x2", 2, 2, ENC_VQ, false},
    {"vq_1x1", 1, 1, ENC_VQ, false},
    {"vq_32x32_mip", 32, 32, ENC_VQ, true},
    {"vq_2x2_mip", 2, 2, ENC_VQ, true},
    {"smallvq16_16x16", 16, 16, ENC_SMALLVQ16, false},
    {"smallvq16_16x16_mip", 16, 16, ENC_SMALLVQ16, true},
    {"smallvq16_8x8_mip", 8, 8, ENC_SMALLVQ16, true},
    {"smallvq32_32x32", 32, 32, ENC_SMALLVQ32, false},
    {"smallvq32_32x32_mip", 32, 32, ENC_SMALLVQ32, true},
    {"smallvq64_32x32_mip", 32, 32, ENC_SMALLVQ64, true},
    {"smallvq64_16x16", 16, 16, ENC_SMALLVQ64, false},
    {"smallvq128_64x64", 64, 64, ENC_SMALLVQ128, false},
    {"smallvq128_64x64_mip", 64, 64, ENC_SMALLVQ128, true},
};

// gtest calls this overload to print a Layout parameter, so failure output shows the name instead
// of a byte dump of the struct.
void PrintTo(const Layout &layout, std::ostream *out) { *out << layout.name; }

class EveryFormat
    : public ::testing::TestWithParam<std::tuple<Layout, PixelFormat>> {};

// The reference decoder sizes the block and decodes it first. The same bytes are then read through
// all four read operations, and each delivered level is compared with the reference's.
TEST_P(EveryFormat, MatchesReference) {
  const Layout &layout = std::get<0>(GetParam());
  pvrref::Texture t;
  t.width = layout.width;
  t.height = layout.height;
  t.pixelFormat = std::get<1>(GetParam());
  t.encoding = layout.encoding;
  t.mipmapped = layout.mipmapped;
  // The seed mixes width, height, encoding and format so each case gets different bytes; for
  // rect_8x8 it is 8*131 + 8*7 = 1104, plus 3 times the encoding, plus the format.
  const Bytes block = pvrtest::PseudoRandomBytes(
      static_cast<size_t>(pvrref::NeededBytes(t)),
      static_cast<uint32_t>(layout.width * 131 + layout.height * 7 + t.encoding * 3 + t.pixelFormat));
  std::vector<pvrref::PixelLevel> want;
  ASSERT_TRUE(pvrref::Decode(t, block, &want));
  // The library's size formula must agree with the reference's needed bytes, so the block built
  // here is exactly as long as the library expects.
  ASSERT_EQ(PvrDataSize(t.width, t.height, t.pixelFormat, t.encoding, t.mipmapped),
            static_cast<int32_t>(block.size()));

  const int type = pvrtest::TypeByteFor(t.encoding, t.mipmapped, t.width);
  pvrtest::PvrFile file;
  file.pixelByte = pvrtest::PixelByteFor(t.pixelFormat);
  file.typeByte = static_cast<uint8_t>(type);
  file.width = static_cast<uint16_t>(t.width);
  file.height = static_cast<uint16_t>(t.height);
  file.data = block;
  const Bytes withHeader = pvrtest::Build(file);
  // Headerless: a probe needs 12 bytes at the start before it gives up on a
  // header, so a tiny block is followed by a few bytes of filler.
  Bytes headerless = block;
  if (headerless.size() < 12) headerless.resize(12, 0);

  for (ReadOp op : {ReadOp::kRGB, ReadOp::kRGBA, ReadOp::kRawRGB, ReadOp::kRawRGBA}) {
    if (!pvrtest::IsRaw(op) && type < 0) continue;  // no header describes it
    const Bytes &bytes = pvrtest::IsRaw(op) ? headerless : withHeader;
    // Expected stream position after the read: raw reads stop at the end of the block, not after
    // the zero filler, while header reads consume the whole built file.
    const long end = pvrtest::IsRaw(op) ? static_cast<long>(block.size())
                                        : static_cast<long>(withHeader.size());
    // RGB and raw RGBA through the file-name forms, the others on streams.
    const bool byName = op == ReadOp::kRGB || op == ReadOp::kRawRGBA;
    // Both a file and a stream are made on every pass, though each op uses only one of them.
    const pvrtest::TempFile temp("every.pvr", bytes);
    pvrtest::Stream stream(bytes);
    pvrtest::ReadRequest r;
    r.op = op;
    if (byName) r.path = temp.path(); else r.stream = stream.get();
    r.width = t.width;
    r.height = t.height;
    r.pixelFormat = t.pixelFormat;
    r.encoding = t.encoding;
    r.hasMipmaps = t.mipmapped;
    // Twenty is more than any layout here has levels (64x64 has seven), so the delivered count
    // must equal the reference's full level count.
    r.levelsWanted = 20;
    const pvrtest::ReadOutcome got = pvrtest::Read(r);
    const std::string what = pvrtest::OpName(op);
    ASSERT_EQ(got.result, PVR_OK) << what;
    ASSERT_EQ(got.delivered, static_cast<int32_t>(want.size())) << what;
    EXPECT_TRUE(got.restUntouched) << what;
    // Raw reads were given the size, so only header reads have the reported size checked.
    if (!pvrtest::IsRaw(op)) {
      EXPECT_EQ(got.width, t.width) << what;
      EXPECT_EQ(got.height, t.height) << what;
    }
    // The file-name forms read their own file, so the position check applies only to the stream
    // forms.
    if (!byName) {
      EXPECT_EQ(stream.Tell(), end) << what;
    }
    for (size_t i = 0; i < want.size(); ++i) {
      // RGBA ops fill one combined buffer per level; the others are compared as separate RGB and
      // alpha planes.
      if (pvrtest::HasRgba(op)) {
        EXPECT_EQ(got.rgba[i], want[i].rgba) << what << " level " << i;
      } else {
        EXPECT_EQ(got.rgb[i], want[i].Rgb()) << what << " level " << i;
        EXPECT_EQ(got.alpha[i], want[i].Alpha()) << what << " level " << i;
      }
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<EveryFormat::ParamType> &info) {
  // Indexed directly by the PixelFormat value, so the order here must follow the enum; entry 0 has
  // no name.
  static const char *const kFormats[] = {"", "rgb565", "argb1555", "argb4444", "yuv422", "bump"};
  return std::string(std::get<0>(info.param).name) + "_" + kFormats[std::get<1>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, EveryFormat,
    ::testing::Combine(::testing::ValuesIn(kLayouts),
                       ::testing::Values(PIXEL_RGB565, PIXEL_ARGB1555, PIXEL_ARGB4444,
                                         PIXEL_YUV422, PIXEL_BUMP)),
    CaseName);

}  // namespace

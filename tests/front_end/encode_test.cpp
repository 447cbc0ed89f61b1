// texmill -e through the real binary: PNG images in, PVR textures out. The
// report, the default format and layout, -g numbering, -i, PNG inputs of
// every kind, refusals and failures, and files replaced whole or not at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "png_fixture.h"
#include "pvr_writer.h"
#include "test_support.h"

namespace {

using pngtest::PngSpec;
using pvrtest::Bytes;

// width x height pixels of pseudo-random colour, each alpha taken in turn
// from alphas.
PngSpec Image(uint32_t width, uint32_t height, std::vector<uint8_t> alphas,
              uint32_t seed = 1) {
  Bytes rgba = pvrtest::PseudoRandomBytes(size_t{4} * width * height, seed);
  for (size_t i = 0; i < size_t{width} * height; ++i)
    rgba[4 * i + 3] = alphas[i % alphas.size()];
  return pngtest::RgbaSpec(width, height, rgba);
}

void Write(const std::string &path, const PngSpec &spec) {
  ASSERT_TRUE(pngtest::WritePngFile(path, spec)) << path;
}

// The report of one file: its paths, then the texture's fields.
std::string Report(const std::string &first, const std::string &second,
                   uint32_t index, uint32_t width, uint32_t height,
                   uint32_t dataSize, const char *format,
                   const char *encoding, bool mipmaps) {
  return first + second +
         fetest::ReportBody(index, width, height, dataSize, format, encoding,
                            mipmaps);
}

const char kDone[] = "Writing...\rConversion...Done\n\n";

// Opaque, 0-or-255 and graded alpha choose RGB565, ARGB1555 and ARGB4444;
// power-of-two sides twiddled, others a rectangle; -g numbers the files in
// name order. The report shows what is written: `texmill -i` on the
// textures prints the same fields.
TEST(FrontEndEncode, ReportDefaultsAndGlobalIndexNumbering) {
  fetest::TempDir dir;
  dir.MakeDir("png");
  dir.MakeDir("tex");
  Write(dir / "png/c_graded.png", Image(16, 16, {255, 128, 0}));
  Write(dir / "png/a_opaque.png", Image(64, 32, {255}));
  Write(dir / "png/b_cutout.png", Image(24, 10, {0, 255, 255}));

  const fetest::RunResult run =
      fetest::RunTexmill(dir.path(), {"-e", "png", "tex", "-g7"});
  const std::string a = Report("PNG File     : png/a_opaque.png\n",
                               "PVR File     : tex/a_opaque.pvr\n", 7, 64, 32,
                               4096, "RGB565", "Twiddle", false);
  const std::string b = Report("PNG File     : png/b_cutout.png\n",
                               "PVR File     : tex/b_cutout.pvr\n", 8, 24, 10,
                               480, "ARGB1555", "Rectangle", false);
  const std::string c = Report("PNG File     : png/c_graded.png\n",
                               "PVR File     : tex/c_graded.pvr\n", 9, 16, 16,
                               512, "ARGB4444", "Twiddle", false);
  EXPECT_EQ(std::string(fetest::kBannerBlock) + a + kDone + b + kDone + c + kDone,
            run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.status);

  const fetest::RunResult info = fetest::RunTexmill(dir.path(), {"-i", "tex"});
  EXPECT_EQ(std::string(fetest::kBannerBlock) +
                Report("PVR File     : tex/a_opaque.pvr\n", "", 7, 64, 32, 4096,
                       "RGB565", "Twiddle", false) + "\n" +
                Report("PVR File     : tex/b_cutout.pvr\n", "", 8, 24, 10, 480,
                       "ARGB1555", "Rectangle", false) + "\n" +
                Report("PVR File     : tex/c_graded.pvr\n", "", 9, 16, 16, 512,
                       "ARGB4444", "Twiddle", false) + "\n",
            info.out);
  EXPECT_EQ(0, info.status);

  // Without -g no GBIX chunk is written.
  ASSERT_EQ(0, fetest::RunTexmill(dir.path(), {"-q", "-e", "png/a_opaque.png"}).status);
  const Bytes plain = pvrtest::ReadFile(dir / "a_opaque.pvr");
  ASSERT_GE(plain.size(), 4u);
  EXPECT_EQ("PVRT", std::string(plain.begin(), plain.begin() + 4));
}

// The forcing options choose the format; -i reports what would be written,
// writes nothing, and says "Unsupported format" where the encoder refuses.
TEST(FrontEndEncode, InfoOnlyWritesNothingAndNamesRefusals) {
  fetest::TempDir dir;
  Write(dir / "a.png", Image(16, 16, {255}));
  Write(dir / "b.png", Image(32, 32, {255}));
  const fetest::RunResult run = fetest::RunTexmill(
      dir.path(), {"-e", "-i", ".", "-16", "-m", "-1555", "-g4294967294"});
  EXPECT_EQ(std::string(fetest::kBannerBlock) +
                Report("PNG File     : ./a.png\n", "", 4294967294u, 16, 16, 214,
                       "ARGB1555", "SmallVQ(16)", true) + "\n" +
                Report("PNG File     : ./b.png\n", "", 4294967295u, 32, 32, 470,
                       "ARGB1555", "SmallVQ(16)", true) +
                "Unsupported format\n\n",
            run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(2, run.status);
  EXPECT_EQ((std::vector<std::string>{"a.png", "b.png"}),
            fetest::ListDirectory(dir.path()));
}

// PNGs of every colour type and bit depth, interlaced or not, give the
// texture of the same image stored as plain 8-bit RGBA: the same default
// format, the same texels, the same bytes.
TEST(FrontEndEncode, EveryKindOfPngGivesTheTextureOfItsPixels) {
  const struct {
    const char *name;
    int colorType, bitDepth;
    bool interlaced;
  } kinds[] = {
      {"palette4_trns", pngtest::kPalette, 4, false},
      {"palette8_interlaced", pngtest::kPalette, 8, true},
      {"grey1", pngtest::kGrey, 1, false},
      {"grey16_trns_interlaced", pngtest::kGrey, 16, true},
      {"greyalpha8", pngtest::kGreyAlpha, 8, false},
      {"greyalpha16", pngtest::kGreyAlpha, 16, false},
      {"rgb16_trns", pngtest::kRgb, 16, false},
      {"rgba16_interlaced", pngtest::kRgba, 16, true},
  };
  fetest::TempDir dir;
  for (const char *folder : {"kinds", "plain", "kinds-tex", "plain-tex"})
    dir.MakeDir(folder);
  uint32_t seed = 40;
  for (const auto &kind : kinds) {
    const PngSpec spec = pngtest::RandomSpec(kind.colorType, kind.bitDepth, 16,
                                             8, kind.interlaced, seed++);
    Write(dir / ("kinds/" + std::string(kind.name) + ".png"), spec);
    Write(dir / ("plain/" + std::string(kind.name) + ".png"),
          pngtest::RgbaSpec(16, 8, pngtest::ExpectedRgba(spec)));
  }
  for (const char *folder : {"kinds", "plain"}) {
    const fetest::RunResult run = fetest::RunTexmill(
        dir.path(), {"-q", "-e", folder, std::string(folder) + "-tex"});
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.status);
  }
  for (const auto &kind : kinds) {
    const std::string name = std::string(kind.name) + ".pvr";
    const Bytes texture = pvrtest::ReadFile(dir / ("kinds-tex/" + name));
    EXPECT_FALSE(texture.empty()) << name;
    EXPECT_TRUE(texture == pvrtest::ReadFile(dir / ("plain-tex/" + name))) << name;
  }
}

// Each failure is one error line naming the file; the batch goes on, the
// status is 2, and -q silences only standard output.
TEST(FrontEndEncode, FailuresAreReportedAndTheBatchGoesOn) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"png", "tex"},
       "libpng error: Not a PNG file\nError reading PNG file: png/b_text.png\n"},
      {{"png", "tex", "-r", "-m"},
       "File format not supported: png/a.png\n"
       "libpng error: Not a PNG file\nError reading PNG file: png/b_text.png\n"
       "File format not supported: png/c.png\n"},
      {{"png", "missing"},
       "Error creating PVR file: missing/a.pvr\n"
       "libpng error: Not a PNG file\nError reading PNG file: png/b_text.png\n"
       "Error creating PVR file: missing/c.pvr\n"},
      // The largest global index is 4294967295.
      {{"png", "tex", "-g4294967294"},
       "libpng error: Not a PNG file\nError reading PNG file: png/b_text.png\n"
       "Error creating PVR file: tex/c.pvr\n"},
      {{"nothing", "tex"}, "Error reading PNG file: nothing/*.png\n"},
      {{"png/*.gif", "tex"}, "Error reading PNG file: png/*.gif\n"},
  };
  for (const Case &c : cases) {
    std::string label;
    for (const std::string &arg : c.args) label += "[" + arg + "]";
    SCOPED_TRACE(label);
    fetest::TempDir dir;
    dir.MakeDir("png");
    dir.MakeDir("tex");
    Write(dir / "png/a.png", Image(8, 8, {255}));
    pvrtest::WriteFile(dir / "png/b_text.png", Bytes(100, 'x'));
    Write(dir / "png/c.png", Image(8, 8, {255}));
    std::vector<std::string> args = {"-q", "-e"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const fetest::RunResult run = fetest::RunTexmill(dir.path(), args);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(2, run.status);
  }
}

// A texture is replaced whole or not at all: a refused encoding or a failed
// write leaves the earlier file as it was and no temporary file behind; a
// texture the run wrote is not replaced by a later file of the same run.
TEST(FrontEndEncode, TexturesAreReplacedWholeOrNotAtAll) {
  fetest::TempDir dir;
  dir.MakeDir("png");
  dir.MakeDir("tex");
  Write(dir / "png/big.png", Image(64, 64, {255}));
  const Bytes earlier(10, 'e');
  pvrtest::WriteFile(dir / "tex/big.pvr", earlier);

  fetest::RunSetup small;
  small.fileSizeLimit = 4096;  // the texture needs 8192 bytes and more
  fetest::RunResult run =
      fetest::RunTexmill(dir.path(), {"-q", "-e", "png", "tex"}, small);
  EXPECT_EQ("Error creating PVR file: tex/big.pvr\n", run.err);
  run = fetest::RunTexmill(dir.path(), {"-q", "-e", "png", "tex", "-64"});
  EXPECT_EQ("File format not supported: png/big.png\n", run.err);
  EXPECT_TRUE(pvrtest::ReadFile(dir / "tex/big.pvr") == earlier);
  EXPECT_EQ(std::vector<std::string>{"big.pvr"}, fetest::ListDirectory(dir / "tex"));

  // a.PNG and a.png both make tex/a.pvr: the second one is refused, and
  // the texture stays the first one's (8 x 8 RGB565 texels after the
  // header).
  Write(dir / "png/a.PNG", Image(8, 8, {255}));
  Write(dir / "png/a.png", Image(16, 16, {255}));
  run = fetest::RunTexmill(dir.path(), {"-q", "-e", "png/a.png", "tex"});
  EXPECT_EQ("Error creating PVR file: tex/a.pvr\n", run.err);
  EXPECT_EQ(2, run.status);
  EXPECT_EQ(16u + 8 * 8 * 2, pvrtest::ReadFile(dir / "tex/a.pvr").size());
}

}  // namespace

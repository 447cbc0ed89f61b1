// End to end: texmill converts a folder holding one texture of every pixel
// format in every layout, and each PNG must hold exactly the reference
// decoder's pixels of the largest level, with the expected chunks; and
// texmill -e turns those PNGs back into textures that decode to the same
// pixels.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "prs_compressor.h"
#include "pvm_writer.h"
#include "pvr_writer.h"
#include "reference_decoder.h"
#include "test_support.h"

namespace {

using pvrtest::Bytes;

struct Layout {
  const char *name;
  uint8_t typeByte;
  uint16_t width, height;
  int encoding;  // what the header means for this width
  bool mipmapped;
  const char *option;  // the forcing option of the layout (with -m or -n)
};

const Layout kLayouts[] = {
    {"rect", pvrtest::kTypeRectangle, 24, 10, 1, false, "-r"},
    {"rectodd", pvrtest::kTypeRectangle, 7, 5, 1, false, "-r"},
    {"twiddle", pvrtest::kTypeTwiddle, 16, 16, 2, false, "-t"},
    {"twidwide", pvrtest::kTypeTwiddle, 32, 8, 2, false, "-t"},
    {"twidtall", pvrtest::kTypeTwiddle, 8, 32, 2, false, "-t"},
    {"twidmip", pvrtest::kTypeTwiddleMip, 32, 32, 2, true, "-t"},
    {"twidmipwide", pvrtest::kTypeTwiddleMip, 32, 16, 2, true, "-t"},
    {"vq", pvrtest::kTypeVQ, 32, 32, 3, false, "-v"},
    {"vqmip", pvrtest::kTypeVQMip, 32, 32, 3, true, "-v"},
    {"svq16", pvrtest::kTypeSmallVQ, 16, 16, 4, false, "-16"},
    {"svq32", pvrtest::kTypeSmallVQ, 32, 32, 5, false, "-32"},
    {"svq128", pvrtest::kTypeSmallVQ, 64, 64, 7, false, "-128"},
    {"svq16mip", pvrtest::kTypeSmallVQMip, 16, 16, 4, true, "-16"},
    {"svq64mip", pvrtest::kTypeSmallVQMip, 32, 32, 6, true, "-64"},
};

struct Format {
  const char *name;
  uint8_t pixelByte;
  int pixelFormat;
  bool alpha;
  const char *option;  // the forcing option of the format
};

const Format kFormats[] = {
    {"rgb565", pvrtest::kByteRGB565, 1, false, "-565"},
    {"argb1555", pvrtest::kByteARGB1555, 2, true, "-1555"},
    {"argb4444", pvrtest::kByteARGB4444, 3, true, "-4444"},
    {"yuv422", pvrtest::kByteYUV422, 4, false, "-y"},
    {"bump", pvrtest::kByteBump, 5, false, "-b"},
};

// The fixture file of a texture in one format and layout holding data as
// its texel data block, with a GBIX chunk holding globalIndex when gbix.
pvrtest::PvrFile FixtureFile(const Format &format, const Layout &layout,
                             bool gbix, uint32_t globalIndex,
                             const Bytes &data) {
  pvrtest::PvrFile file;
  file.gbix = gbix;
  file.globalIndex = globalIndex;
  file.pixelByte = format.pixelByte;
  file.typeByte = layout.typeByte;
  file.width = layout.width;
  file.height = layout.height;
  file.data = data;
  return file;
}

struct Png {
  bool ok = false;
  uint32_t width = 0, height = 0;
  int colorType = -1, bitDepth = 0;
  Bytes pixels;  // rows as stored, no transformation
};

// Reads a PNG with libpng's own reader, untransformed.
Png ReadPngFrom(FILE *file) {
  Png result;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Png{};
  }
  png_init_io(png, file);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  result.width = png_get_image_width(png, info);
  result.height = png_get_image_height(png, info);
  result.colorType = png_get_color_type(png, info);
  result.bitDepth = png_get_bit_depth(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  png_bytepp rows = png_get_rows(png, info);
  for (uint32_t y = 0; y < result.height; ++y)
    result.pixels.insert(result.pixels.end(), rows[y], rows[y] + rowBytes);
  result.ok = true;
  png_destroy_read_struct(&png, &info, nullptr);
  return result;
}

Png ReadPng(const std::string &path) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) return Png{};
  Png result = ReadPngFrom(file);
  std::fclose(file);
  return result;
}

// The chunk types of a PNG file in order, and the data of its tEXt chunks.
struct Chunks {
  std::vector<std::string> types;
  std::vector<std::string> texts;
};

Chunks WalkChunks(const Bytes &file) {
  Chunks chunks;
  size_t at = 8;  // after the signature
  while (at + 12 <= file.size()) {
    const uint32_t length = uint32_t{file[at]} << 24 | file[at + 1] << 16 |
                            file[at + 2] << 8 | file[at + 3];
    const std::string type(file.begin() + at + 4, file.begin() + at + 8);
    if (at + 12 + length > file.size()) break;
    chunks.types.push_back(type);
    if (type == "tEXt")
      chunks.texts.emplace_back(file.begin() + at + 8,
                                file.begin() + at + 8 + length);
    at += 12 + length;
  }
  return chunks;
}

// The expected chunk sequence: IHDR, one tEXt, one or more IDAT, IEND.
void ExpectChunkLayout(const std::string &path) {
  const Chunks chunks = WalkChunks(pvrtest::ReadFile(path));
  ASSERT_GE(chunks.types.size(), 4u) << path;
  EXPECT_EQ(chunks.types.front(), "IHDR") << path;
  EXPECT_EQ(chunks.types[1], "tEXt") << path;
  EXPECT_EQ(chunks.types.back(), "IEND") << path;
  for (size_t i = 2; i + 1 < chunks.types.size(); ++i)
    EXPECT_EQ(chunks.types[i], "IDAT") << path << " chunk " << i;
  ASSERT_EQ(chunks.texts.size(), 1u) << path;
  EXPECT_EQ(chunks.texts[0], std::string("Comment") + '\0' + fetest::kPngComment) << path;
}

// The reference pixels of level 0, in the PNG's channel layout.
Bytes ExpectedPixels(const pvrref::Texture &texture, const Bytes &block,
                     bool alpha) {
  std::vector<pvrref::PixelLevel> levels;
  if (!pvrref::Decode(texture, block, &levels)) return {};
  return alpha ? levels[0].rgba : levels[0].Rgb();
}

void ExpectPng(const std::string &path, const pvrref::Texture &texture,
               const Bytes &block, bool alpha) {
  const Png png = ReadPng(path);
  ASSERT_TRUE(png.ok) << path;
  EXPECT_EQ(png.width, static_cast<uint32_t>(texture.width)) << path;
  EXPECT_EQ(png.height, static_cast<uint32_t>(texture.height)) << path;
  EXPECT_EQ(png.bitDepth, 8) << path;
  EXPECT_EQ(png.colorType, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB)
      << path;
  const Bytes expected = ExpectedPixels(texture, block, alpha);
  ASSERT_FALSE(expected.empty()) << path;
  EXPECT_TRUE(png.pixels == expected) << path << ": pixels differ";
  ExpectChunkLayout(path);
}

TEST(EndToEnd, EveryPixelFormatInEveryLayout) {
  fetest::TempDir dir;
  const std::string in = dir.MakeDir("in");
  const std::string out = dir.MakeDir("out");
  struct Case {
    std::string base;
    pvrref::Texture texture;
    Bytes block;
    bool alpha;
  };
  std::vector<Case> cases;
  uint32_t seed = 1;
  for (const Format &format : kFormats) {
    for (const Layout &layout : kLayouts) {
      Case c;
      c.base = std::string(format.name) + "_" + layout.name;
      c.texture = {layout.width, layout.height, format.pixelFormat,
                   layout.encoding, layout.mipmapped};
      c.block = pvrtest::PseudoRandomBytes(
          static_cast<size_t>(pvrref::NeededBytes(c.texture)), seed++);
      c.alpha = format.alpha;
      pvrtest::WriteFile(in + "/" + c.base + ".pvr",
                         pvrtest::Build(FixtureFile(format, layout,
                                                    seed % 2 == 0, seed,
                                                    c.block)));
      cases.push_back(c);
    }
  }
  const fetest::RunResult run = fetest::RunTexmill(dir.path(), {"-q", in, out});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  for (const Case &c : cases)
    ExpectPng(out + "/" + c.base + ".png", c.texture, c.block, c.alpha);
}

// Headerless texel dumps described completely by forcing options.
TEST(EndToEnd, ForcedReadsOfHeaderlessDumps) {
  struct Forced {
    std::vector<std::string> options;
    pvrref::Texture texture;
    bool alpha;
  };
  const Forced cases[] = {
      {{"-w16", "-h16", "-t", "-n", "-565"}, {16, 16, 1, 2, false}, false},
      {{"-w32", "-h32", "-t", "-m", "-4444"}, {32, 32, 3, 2, true}, true},
      {{"-w12", "-h6", "-r", "-n", "-y"}, {12, 6, 4, 1, false}, false},
      {{"-w32", "-h32", "-v", "-m", "-1555"}, {32, 32, 2, 3, true}, true},
      {{"-w32", "-h32", "-64", "-n", "-b"}, {32, 32, 5, 6, false}, false},
  };
  uint32_t seed = 100;
  for (const Forced &c : cases) {
    fetest::TempDir dir;
    const Bytes block = pvrtest::PseudoRandomBytes(
        static_cast<size_t>(pvrref::NeededBytes(c.texture)), seed++);
    pvrtest::WriteFile(dir / "dump.pvr", block);
    std::vector<std::string> args{"-q", "dump.pvr", "dump.png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const fetest::RunResult run = fetest::RunTexmill(dir.path(), args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    ExpectPng(dir / "dump.png", c.texture, block, c.alpha);
  }
}

// The way back: every texture decoded to PNG and encoded again with -e in
// its own format and layout decodes to the same pixels (YUV422 within one
// step a channel: its pairs are searched anew); rectangle and twiddled
// textures without mipmaps come back byte for byte, GBIX chunk included.
TEST(EndToEnd, RoundTripThroughPng) {
  fetest::TempDir dir;
  for (const char *folder : {"in", "png", "tex", "back"}) dir.MakeDir(folder);
  struct Case {
    std::string base;
    std::vector<std::string> options;
    Bytes file;
    bool sameBytes;
    int tolerance;
  };
  std::vector<Case> cases;
  uint32_t seed = 500;
  for (const Format &format : kFormats) {
    if (format.pixelFormat == 5) continue;  // bump maps are not encoded
    for (const Layout &layout : kLayouts) {
      Case c;
      c.base = std::string(format.name) + "_" + layout.name;
      const pvrref::Texture texture = {layout.width, layout.height,
                                       format.pixelFormat, layout.encoding,
                                       layout.mipmapped};
      Bytes data = pvrtest::PseudoRandomBytes(
          static_cast<size_t>(pvrref::NeededBytes(texture)), seed);
      // Small-VQ indices within the codebook: an index past it shows the
      // bytes after the codebook, more colours than the codebook can hold.
      if (layout.encoding >= 4) {
        const size_t entries = size_t{16} << (layout.encoding - 4);
        for (size_t i = 8 * entries; i < data.size(); ++i) data[i] %= entries;
      }
      const bool gbix = seed % 3 == 0;
      c.file = pvrtest::Build(FixtureFile(format, layout, gbix, seed, data));
      pvrtest::WriteFile(dir / ("in/" + c.base + ".pvr"), c.file);
      c.options = {"-q", "-e", "png/" + c.base + ".png", "tex", layout.option,
                   format.option, layout.mipmapped ? "-m" : "-n"};
      if (gbix) c.options.push_back("-g" + std::to_string(seed));
      ++seed;
      c.sameBytes = layout.encoding <= 2 && !layout.mipmapped &&
                    format.pixelFormat != 4;
      c.tolerance = format.pixelFormat == 4 ? 1 : 0;
      cases.push_back(c);
    }
  }
  ASSERT_EQ(0, fetest::RunTexmill(dir.path(), {"-q", "in", "png"}).status);
  for (const Case &c : cases) {
    const fetest::RunResult run = fetest::RunTexmill(dir.path(), c.options);
    EXPECT_EQ("", run.err) << c.base;
    EXPECT_EQ(0, run.status) << c.base;
    if (c.sameBytes) {
      EXPECT_TRUE(pvrtest::ReadFile(dir / ("tex/" + c.base + ".pvr")) == c.file)
          << c.base;
    }
  }
  ASSERT_EQ(0, fetest::RunTexmill(dir.path(), {"-q", "tex", "back"}).status);
  for (const Case &c : cases) {
    const Png first = ReadPng(dir / ("png/" + c.base + ".png"));
    const Png second = ReadPng(dir / ("back/" + c.base + ".png"));
    ASSERT_TRUE(first.ok && second.ok) << c.base;
    EXPECT_EQ(first.colorType, second.colorType) << c.base;
    ASSERT_EQ(first.pixels.size(), second.pixels.size()) << c.base;
    int worst = 0;
    for (size_t k = 0; k < first.pixels.size(); ++k)
      worst = std::max(worst, std::abs(first.pixels[k] - second.pixels[k]));
    EXPECT_LE(worst, c.tolerance) << c.base;
  }
}

// A texture archive and a single texture, each converted from its plain
// file and from a PRS-compressed copy: the PNGs are the same files, and hold
// the reference pixels.
TEST(EndToEnd, CompressedInputsConvertLikeTheirPlainForms) {
  fetest::TempDir dir;
  const std::string plain = dir.MakeDir("plain");
  const std::string packed = dir.MakeDir("packed");
  dir.MakeDir("from_plain");
  dir.MakeDir("from_packed");
  struct Case {
    std::string name;
    const Format &format;
    const Layout &layout;
    pvrref::Texture texture;
    Bytes block;
    pvrtest::PvrFile file;
  };
  std::vector<Case> cases;
  const std::pair<int, int> picks[] = {{1, 0}, {0, 5}, {2, 8}, {3, 12}, {4, 2}};
  for (const auto &pick : picks) {
    const Format &format = kFormats[pick.first];
    const Layout &layout = kLayouts[pick.second];
    Case c{std::string(format.name) + "_" + layout.name, format, layout,
           {layout.width, layout.height, format.pixelFormat, layout.encoding,
            layout.mipmapped},
           {}, {}};
    c.block = pvrtest::PseudoRandomBytes(
        static_cast<size_t>(pvrref::NeededBytes(c.texture)), 500 + pick.first);
    c.file = FixtureFile(format, layout, false, 0, c.block);
    cases.push_back(c);
  }
  // The first case is the single texture, the others the archive's entries.
  pvrtest::PvmFile archive;
  for (size_t i = 1; i < cases.size(); ++i)
    archive.entries.push_back(pvrtest::TableEntry(
        static_cast<uint16_t>(i), cases[i].name, cases[i].file));
  const Bytes pvm = pvrtest::BuildPvm(archive);
  const Bytes single = pvrtest::Build(cases[0].file);
  pvrtest::WriteFile(plain + "/TITLE.PVM", pvm);
  pvrtest::WriteFile(plain + "/FONT.PVR", single);
  pvrtest::WriteFile(packed + "/TITLE.PVM.PRS", pvrtest::PrsCompress(pvm));
  pvrtest::WriteFile(packed + "/FONT.PVR.PRS", pvrtest::PrsCompress(single));

  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-q", "plain", "from_plain"},
        std::vector<std::string>{"-q", "packed/*", "from_packed"}}) {
    const fetest::RunResult run = fetest::RunTexmill(dir.path(), args);
    EXPECT_EQ(run.status, 0) << args[1];
    EXPECT_EQ(run.err, "") << args[1];
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    const std::string png = i == 0 ? "FONT.png" : "TITLE/" + c.name + ".png";
    ExpectPng(dir / ("from_packed/" + png), c.texture, c.block, c.format.alpha);
    EXPECT_EQ(pvrtest::ReadFile(dir / ("from_plain/" + png)),
              pvrtest::ReadFile(dir / ("from_packed/" + png)))
        << png;
  }
}

}  // namespace

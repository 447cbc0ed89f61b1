// Conversion runs of the texmill binary: which PNG files appear (read back
// with libpng), the progress messages, and the errors that let the batch go
// on. Exact pixel values are checked by the texture library's own tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pvr_writer.h"
#include "test_support.h"

namespace {

using pvrtest::Bytes;
using pvrtest::PvrFile;

const char kDone[] = "Reading...\rWriting...\rConversion...Done\n";
const char kWriteFailed[] = "Reading...\rWriting...\r";
const char kReadFailed[] = "Reading...\r";
constexpr int kRGB = 2;   // PNG colour type: truecolour
constexpr int kRGBA = 6;  // PNG colour type: truecolour with alpha

std::string Body(uint32_t width, uint32_t height, uint32_t dataSize,
                 const char *pixelFormat, const char *encoding, bool mipmaps) {
  char text[512];
  std::snprintf(text, sizeof text,
                "Global Index : 0\nImage Size   : %ux%u\nData Size    : %u\n"
                "Pixel Format : %s\nEncoding     : %s\nMipmap       : %s\n",
                width, height, dataSize, pixelFormat, encoding,
                mipmaps ? "Yes" : "No");
  return text;
}

Bytes Texture(uint8_t pixelByte, uint8_t typeByte, uint16_t width,
              uint16_t height, size_t dataSize) {
  PvrFile file;
  file.pixelByte = pixelByte;
  file.typeByte = typeByte;
  file.width = width;
  file.height = height;
  file.data = pvrtest::PseudoRandomBytes(dataSize, width + typeByte);
  return pvrtest::Build(file);
}

// A file of the folder below and what a conversion run says about it.
struct Entry {
  const char *name;   // base name; the file is in/<name>.pvr
  Bytes bytes;
  std::string body;   // report lines between "PNG File" and the messages
  enum Outcome { kConverts, kUnsupported, kUnreadable } outcome;
  uint32_t width, height;
  int colorType;
};

std::vector<Entry> FolderEntries() {
  using namespace pvrtest;
  Bytes noHeader(40);
  for (size_t i = 0; i < noHeader.size(); ++i) noHeader[i] = uint8_t(i * 3);
  return {
      {"a", Texture(kByteRGB565, 0x09, 4, 2, 16),
       Body(4, 2, 16, "RGB565", "Rectangle", false), Entry::kConverts, 4, 2,
       kRGB},
      {"b", Texture(kByteARGB1555, 0x01, 4, 4, 32),
       Body(4, 4, 32, "ARGB1555", "Twiddle", false), Entry::kConverts, 4, 4,
       kRGBA},
      // Mipmapped: only the largest level is written.
      {"c", Texture(kByteARGB4444, 0x02, 8, 8, 172),
       Body(8, 8, 172, "ARGB4444", "Twiddle", true), Entry::kConverts, 8, 8,
       kRGBA},
      {"d", Texture(kByteYUV422, 0x09, 4, 2, 16),
       Body(4, 2, 16, "YUV422", "Rectangle", false), Entry::kConverts, 4, 2,
       kRGB},
      {"e", Texture(kByteBump, 0x10, 16, 16, 192),
       Body(16, 16, 192, "Bump", "SmallVQ(16)", false), Entry::kConverts, 16,
       16, kRGB},
      {"f", noHeader, "", Entry::kUnreadable, 0, 0, 0},
      {"g", Texture(7, 0x01, 8, 8, 128),
       Body(8, 8, 128, "Unknown", "Twiddle", false), Entry::kUnsupported, 0, 0,
       0},
      // The header promises 128 bytes of texels; the file holds 10.
      {"h", Texture(kByteRGB565, 0x09, 8, 8, 10),
       Body(8, 8, 10, "RGB565", "Rectangle", false), Entry::kUnreadable, 0, 0,
       0},
  };
}

// Writes the folder `in` of FolderEntries into dir.
void WriteFolder(const fetest::TempDir &dir) {
  dir.MakeDir("in");
  for (const Entry &e : FolderEntries())
    pvrtest::WriteFile(dir / ("in/" + std::string(e.name) + ".pvr"), e.bytes);
}

struct Expected {
  std::string out, err;
};

// What `texmill in <destination>` prints when every PNG can be written
// (writable = true) or none can.
Expected ExpectedRun(const std::string &destination, bool writable) {
  Expected expected{fetest::kBannerBlock, ""};
  for (const Entry &e : FolderEntries()) {
    const std::string input = fetest::Joined({"in", e.name + std::string(".pvr")});
    const std::string output =
        fetest::Joined({destination, e.name + std::string(".png")});
    expected.out += "PVR File     : " + input + "\nPNG File     : " + output +
                    "\n" + e.body;
    switch (e.outcome) {
      case Entry::kConverts:
        expected.out += writable ? kDone : kWriteFailed;
        if (!writable) expected.err += "Error creating PNG file: " + output + "\n";
        break;
      case Entry::kUnsupported:
        expected.out += kReadFailed;
        expected.err += "File format not supported: " + input + "\n";
        break;
      case Entry::kUnreadable:
        expected.out += kReadFailed;
        expected.err += "Error reading PVR file: " + input + "\n";
        break;
    }
    expected.out += "\n";
  }
  return expected;
}

void ExpectPng(const std::string &path, uint32_t width, uint32_t height,
               int colorType) {
  SCOPED_TRACE(path);
  const fetest::PngHeader png = fetest::ReadPngHeader(path);
  ASSERT_TRUE(png.valid);
  EXPECT_EQ(width, png.width);
  EXPECT_EQ(height, png.height);
  EXPECT_EQ(8, png.bitDepth);
  EXPECT_EQ(colorType, png.colorType);
  EXPECT_EQ(fetest::kPngComment, png.comment);
  EXPECT_EQ(1, png.textChunks);
}

// Every convertible file of the folder became dir/<name>.png, no other did.
void ExpectFolderPngs(const std::string &outputDir) {
  for (const Entry &e : FolderEntries()) {
    const std::string png = outputDir + "/" + e.name + ".png";
    if (e.outcome == Entry::kConverts)
      ExpectPng(png, e.width, e.height, e.colorType);
    else
      EXPECT_FALSE(fetest::FileExists(png)) << png;
  }
}

TEST(FrontEndConvert, FolderToDirectoryGoesOnAfterFailures) {
  fetest::TempDir dir;
  WriteFolder(dir);
  dir.MakeDir("out");
  const Expected expected = ExpectedRun("out", true);
  fetest::RunResult run = fetest::RunTexmill(dir.path(), {"in", "out"});
  EXPECT_EQ(expected.out, run.out);
  EXPECT_EQ(expected.err, run.err);
  EXPECT_EQ(2, run.status);  // f, g and h fail
  ExpectFolderPngs(dir / "out");

  // Quiet mode: nothing on standard output, the same errors on standard
  // error, the same files.
  dir.MakeDir("quiet");
  run = fetest::RunTexmill(dir.path(), {"-q", "in", "quiet"});
  EXPECT_EQ("", run.out);
  EXPECT_EQ(ExpectedRun("quiet", true).err, run.err);
  EXPECT_EQ(2, run.status);
  ExpectFolderPngs(dir / "quiet");
}

TEST(FrontEndConvert, UnwritablePngIsReportedAndTheBatchGoesOn) {
  fetest::TempDir dir;
  WriteFolder(dir);
  const Expected expected = ExpectedRun("missing/dir", false);
  const fetest::RunResult run =
      fetest::RunTexmill(dir.path(), {"in", "missing/dir"});
  EXPECT_EQ(expected.out, run.out);
  EXPECT_EQ(expected.err, run.err);
  EXPECT_EQ(2, run.status);
}

TEST(FrontEndConvert, DestinationForms) {
  fetest::TempDir dir;
  WriteFolder(dir);

  // No destination: the current directory.
  fetest::RunResult run = fetest::RunTexmill(dir.path(), {"-q", "in"});
  EXPECT_EQ(2, run.status);
  ExpectFolderPngs(dir.path());

  // A single file, named in another case, into a directory given with a
  // trailing separator.
  dir.MakeDir("one");
  run = fetest::RunTexmill(dir.path(), {"in/B.PVR", "one/"});
  EXPECT_NE(std::string::npos,
            run.out.find("PVR File     : " + fetest::Joined({"in", "b.pvr"}) +
                         "\nPNG File     : one/b.png\n"));
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.status);
  ExpectPng(dir / "one/b.png", 4, 4, kRGBA);
  EXPECT_FALSE(fetest::FileExists(dir / "one/a.png"));

  // A .png destination takes every file of a wildcard in turn: the last one
  // converted (e, in byte order) is what remains.
  run = fetest::RunTexmill(dir.path(), {"-q", "in/?.pvr", "Single.PNG"});
  EXPECT_EQ(2, run.status);
  ExpectPng(dir / "Single.PNG", 16, 16, kRGB);
  EXPECT_FALSE(fetest::FileExists(dir / "Single.PNG/a.png"));
}

TEST(FrontEndConvert, ForcedReadOfHeaderlessDump) {
  fetest::TempDir dir;
  // 4 x 4 texels and nothing else: no GBIX, no PVRT.
  const Bytes dump = pvrtest::PseudoRandomBytes(32, 77);
  const char tag[] = "PVRT";
  ASSERT_EQ(dump.end(), std::search(dump.begin(), dump.end(), tag, tag + 4));
  pvrtest::WriteFile(dir / "dump.pvr", dump);
  dir.MakeDir("out");

  fetest::RunResult run = fetest::RunTexmill(
      dir.path(), {"-w4", "-h4", "-r", "-565", "dump.pvr", "out"});
  EXPECT_EQ(std::string(fetest::kBannerBlock) +
                "PVR File     : dump.pvr\nPNG File     : " +
                fetest::Joined({"out", "dump.png"}) + "\n" +
                Body(4, 4, 32, "RGB565", "Rectangle", false) + kDone + "\n",
            run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.status);
  ExpectPng(dir / "out/dump.png", 4, 4, kRGB);

  run = fetest::RunTexmill(dir.path(),
                           {"-q", "dump.pvr", "alpha.png", "-w4", "-h4", "-t",
                            "-1555"});
  EXPECT_EQ("", run.err);
  ExpectPng(dir / "alpha.png", 4, 4, kRGBA);

  // A header in the file is stepped over: this 4 x 2 RGB565 rectangle is
  // read as 2 x 2 ARGB4444 twiddled texels.
  pvrtest::WriteFile(dir / "hdr.pvr",
                     Texture(pvrtest::kByteRGB565, 0x09, 4, 2, 16));
  run = fetest::RunTexmill(dir.path(),
                           {"-q", "hdr.pvr", "-w2", "-h2", "-t", "-4444"});
  EXPECT_EQ("", run.err);
  ExpectPng(dir / "hdr.png", 2, 2, kRGBA);

  // Descriptions the file cannot satisfy fail without a PNG.
  const struct {
    std::vector<std::string> options;
    const char *error;
  } failures[] = {
      {{"-w30000", "-h30000", "-r", "-565"}, "Error reading PVR file"},
      {{"-w4", "-h4", "-v", "-565"}, "Error reading PVR file"},
      {{"-w-4", "-h4", "-r", "-565"}, "File format not supported"},
      {{"-w4", "-h4"}, "File format not supported"},
      {{"-w6", "-h4", "-t", "-565"}, "File format not supported"},
  };
  // The destination exists, so a read that wrongly succeeded would leave a PNG.
  dir.MakeDir("failed");
  for (const auto &f : failures) {
    std::vector<std::string> args = {"-q", "dump.pvr", "failed"};
    args.insert(args.end(), f.options.begin(), f.options.end());
    SCOPED_TRACE(args[3] + " " + args[4]);
    run = fetest::RunTexmill(dir.path(), args);
    EXPECT_EQ("", run.out);
    EXPECT_EQ(std::string(f.error) + ": dump.pvr\n", run.err);
    EXPECT_EQ(2, run.status);
    EXPECT_FALSE(fetest::FileExists(dir / "failed/dump.png"));
  }
}

// Names outside ASCII reach their files (on Windows only through the
// wide-character functions), in a folder and on the command line; and the
// folder's *.pvr takes no x.pvrx (whose Windows short name is X~1.PVR).
TEST(FrontEndConvert, NamesOutsideAsciiAndLongerExtensions) {
  fetest::TempDir dir;
  const std::string name =  // katakana "tekusucha"
      "\xe3\x83\x86\xe3\x82\xaf\xe3\x82\xb9\xe3\x83\x81\xe3\x83\xa3";
  dir.MakeDir("in");
  dir.MakeDir("out");
  pvrtest::WriteFile(dir / ("in/" + name + ".pvr"),
                     Texture(pvrtest::kByteRGB565, 0x09, 4, 2, 16));
  pvrtest::WriteFile(dir / "in/x.pvrx",
                     Texture(pvrtest::kByteRGB565, 0x09, 8, 8, 128));

  fetest::RunResult run = fetest::RunTexmill(dir.path(), {"in", "out"});
  EXPECT_EQ(std::string(fetest::kBannerBlock) + "PVR File     : " +
                fetest::Joined({"in", name + ".pvr"}) + "\nPNG File     : " +
                fetest::Joined({"out", name + ".png"}) + "\n" +
                Body(4, 2, 16, "RGB565", "Rectangle", false) + kDone + "\n",
            run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.status);
  EXPECT_EQ(std::vector<std::string>{name + ".png"},
            fetest::ListDirectory(dir / "out"));
  ExpectPng(dir / ("out/" + name + ".png"), 4, 2, kRGB);

  run = fetest::RunTexmill(dir.path(), {"-q", "in/" + name + ".pvr", name + ".png"});
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.status);
  ExpectPng(dir / (name + ".png"), 4, 2, kRGB);
}

}  // namespace

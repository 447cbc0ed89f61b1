// The per-file report of `texmill -i`: what the header probe finds, how the
// forcing options override it, the batch order and quiet mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pvr_writer.h"
#include "test_support.h"

namespace {

using pvrtest::Bytes;
using pvrtest::PvrFile;

const auto Body = fetest::ReportBody;

const std::string kUnsupported = "Unsupported format\n";
const std::string kBadFile = "Bad file\n";

// A run of -i fails exactly when a report says the texture cannot be read.
int StatusFor(const std::string &body) {
  const bool unreadable = body.find(kUnsupported) != std::string::npos ||
                          body.find(kBadFile) != std::string::npos;
  return unreadable ? 2 : 0;
}

// A texture with a header; data holds dataSize filler bytes.
PvrFile Texture(uint8_t pixelByte, uint8_t typeByte, uint16_t width,
                uint16_t height, size_t dataSize) {
  PvrFile file;
  file.pixelByte = pixelByte;
  file.typeByte = typeByte;
  file.width = width;
  file.height = height;
  file.data = pvrtest::PseudoRandomBytes(dataSize, width * 131u + typeByte);
  return file;
}

PvrFile WithGbix(PvrFile file, uint32_t length, uint32_t globalIndex) {
  file.gbix = true;
  file.gbixLength = length;
  file.globalIndex = globalIndex;
  return file;
}

PvrFile WithPadding(PvrFile file, size_t bytes) {
  file.padding.assign(bytes, 0xEE);
  return file;
}

PvrFile WithLength(PvrFile file, uint32_t lengthField) {
  file.lengthField = lengthField;
  return file;
}

// Bytes that hold no PVRT magic anywhere, behind an optional GBIX chunk.
Bytes Headerless(size_t size, bool gbix, uint32_t globalIndex) {
  Bytes bytes;
  if (gbix) {
    bytes = {'G', 'B', 'I', 'X'};
    pvrtest::AppendLE32(bytes, 8);
    pvrtest::AppendLE32(bytes, globalIndex);
    pvrtest::AppendLE32(bytes, 0);
  }
  for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(i));
  return bytes;
}

std::string Report(const std::string &path, const std::string &body) {
  return "PVR File     : " + path + "\n" + body + "\n";
}

struct InfoCase {
  const char *label;
  Bytes file;
  std::string body;  // everything between the PVR File line and the blank line
};

TEST(FrontEndReport, HeaderProbeTable) {
  using namespace pvrtest;
  const std::vector<InfoCase> cases = {
      // Every recognised texture-type byte, with each pixel-format byte.
      {"type 00", Build(Texture(kByteRGB565, 0x00, 8, 8, 128)),
       Body(0, 8, 8, 128, "RGB565", "Twiddle", false)},
      {"type 01", Build(Texture(kByteARGB1555, 0x01, 8, 4, 64)),
       Body(0, 8, 4, 64, "ARGB1555", "Twiddle", false)},
      {"type 02", Build(Texture(kByteARGB4444, 0x02, 8, 8, 172)),
       Body(0, 8, 8, 172, "ARGB4444", "Twiddle", true)},
      {"type 03", Build(Texture(kByteYUV422, 0x03, 16, 16, 2112)),
       Body(0, 16, 16, 2112, "YUV422", "VQ", false)},
      {"type 04", Build(Texture(kByteBump, 0x04, 16, 16, 2134)),
       Body(0, 16, 16, 2134, "Bump", "VQ", true)},
      {"type 09", Build(Texture(kByteRGB565, 0x09, 6, 3, 36)),
       Body(0, 6, 3, 36, "RGB565", "Rectangle", false)},
      {"type 0B", Build(Texture(kByteRGB565, 0x0B, 6, 3, 36)),
       Body(0, 6, 3, 36, "RGB565", "Rectangle", false)},
      {"type 0D", Build(Texture(kByteRGB565, 0x0D, 4, 4, 32)),
       Body(0, 4, 4, 32, "RGB565", "Twiddle", false)},
      {"type 10 w16", Build(Texture(kByteRGB565, 0x10, 16, 16, 192)),
       Body(0, 16, 16, 192, "RGB565", "SmallVQ(16)", false)},
      {"type 10 w32", Build(Texture(kByteRGB565, 0x10, 32, 32, 512)),
       Body(0, 32, 32, 512, "RGB565", "SmallVQ(32)", false)},
      {"type 10 w64", Build(Texture(kByteRGB565, 0x10, 64, 64, 2048)),
       Body(0, 64, 64, 2048, "RGB565", "SmallVQ(128)", false)},
      {"type 11 w16", Build(Texture(kByteRGB565, 0x11, 16, 16, 214)),
       Body(0, 16, 16, 214, "RGB565", "SmallVQ(16)", true)},
      {"type 11 w32", Build(Texture(kByteRGB565, 0x11, 32, 32, 854)),
       Body(0, 32, 32, 854, "RGB565", "SmallVQ(64)", true)},
      // Headers the library cannot read are reported, then flagged.
      {"small VQ 128 wide", Build(Texture(kByteRGB565, 0x10, 128, 128, 0)),
       Body(0, 128, 128, 0, "RGB565", "SmallVQ(16)", false) + kUnsupported},
      {"unknown type", Build(Texture(kByteRGB565, 0x05, 8, 8, 0)),
       Body(0, 8, 8, 0, "RGB565", "Unknown", false) + kUnsupported},
      {"unknown pixel byte", Build(Texture(5, 0x01, 8, 8, 0)),
       Body(0, 8, 8, 0, "Unknown", "Twiddle", false) + kUnsupported},
      {"VQ not square", Build(Texture(kByteRGB565, 0x03, 64, 32, 0)),
       Body(0, 64, 32, 0, "RGB565", "VQ", false) + kUnsupported},
      // GBIX chunks: lengths 4 to 8 are read, others are not.
      {"GBIX 4", Build(WithGbix(Texture(kByteRGB565, 0x01, 4, 4, 32), 4, 7)),
       Body(7, 4, 4, 32, "RGB565", "Twiddle", false)},
      {"GBIX 8",
       Build(WithGbix(Texture(kByteRGB565, 0x01, 4, 4, 32), 8, 0xDEADBEEF)),
       Body(3735928559u, 4, 4, 32, "RGB565", "Twiddle", false)},
      {"GBIX 12", Build(WithGbix(Texture(kByteRGB565, 0x01, 4, 4, 32), 12, 9)),
       Body(0, 4, 4, 32, "RGB565", "Twiddle", false)},
      // The PVRT magic is looked for at 65 positions from the scan start.
      {"PVRT at 64", Build(WithPadding(Texture(kByteRGB565, 0x01, 4, 4, 32), 64)),
       Body(0, 4, 4, 32, "RGB565", "Twiddle", false)},
      {"PVRT at 65", Build(WithPadding(Texture(kByteRGB565, 0x01, 4, 4, 32), 65)),
       kBadFile},
      {"11 bytes", Headerless(11, false, 0), kBadFile},
      {"zero width", Build(Texture(kByteRGB565, 0x01, 0, 4, 32)), kBadFile},
      {"GBIX without PVRT", Headerless(100, true, 5), kBadFile},
      // The data size is the length field minus 8, whatever the data holds.
      {"length 0", Build(WithLength(Texture(kByteRGB565, 0x01, 4, 4, 32), 0)),
       Body(0, 4, 4, 4294967288u, "RGB565", "Twiddle", false)},
      {"length 5000",
       Build(WithLength(Texture(kByteRGB565, 0x01, 4, 4, 32), 5000)),
       Body(0, 4, 4, 4992, "RGB565", "Twiddle", false)},
  };
  fetest::TempDir dir;
  for (const InfoCase &c : cases) {
    SCOPED_TRACE(c.label);
    pvrtest::WriteFile(dir / "t.pvr", c.file);
    const fetest::RunResult run = fetest::RunTexmill(dir.path(), {"-i", "t.pvr"});
    EXPECT_EQ(fetest::kBannerBlock + Report("t.pvr", c.body), run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(StatusFor(c.body), run.status);
  }
}

struct ForcedCase {
  const char *file;
  std::vector<std::string> options;
  std::string body;
};

TEST(FrontEndReport, ForcingOptionsOverrideTheHeader) {
  using namespace pvrtest;
  fetest::TempDir dir;
  // 8 x 8 twiddled YUV422 texture without mipmaps, global index 5.
  WriteFile(dir / "t.pvr",
            Build(WithGbix(Texture(kByteYUV422, 0x01, 8, 8, 128), 8, 5)));
  WriteFile(dir / "mip.pvr", Build(Texture(kByteRGB565, 0x02, 8, 8, 172)));
  WriteFile(dir / "nohdr.pvr", Headerless(64, true, 9));
  WriteFile(dir / "unsup.pvr", Build(Texture(7, 0x01, 8, 8, 128)));
  std::filesystem::create_symlink("nowhere", dir / "broken.pvr");

  const std::vector<ForcedCase> cases = {
      {"t.pvr", {"-w16", "-h4"}, Body(5, 16, 4, 128, "YUV422", "Twiddle", false)},
      {"t.pvr", {"-r"}, Body(5, 8, 8, 128, "YUV422", "Rectangle", false)},
      {"t.pvr", {"-t", "-v"}, Body(5, 8, 8, 2064, "YUV422", "VQ", false)},
      {"t.pvr", {"-16"}, Body(5, 8, 8, 144, "YUV422", "SmallVQ(16)", false)},
      {"t.pvr", {"-32"}, Body(5, 8, 8, 272, "YUV422", "SmallVQ(32)", false)},
      {"t.pvr", {"-64"}, Body(5, 8, 8, 528, "YUV422", "SmallVQ(64)", false)},
      {"t.pvr", {"-128"}, Body(5, 8, 8, 1040, "YUV422", "SmallVQ(128)", false)},
      {"t.pvr", {"-565"}, Body(5, 8, 8, 128, "RGB565", "Twiddle", false)},
      {"t.pvr", {"-1555"}, Body(5, 8, 8, 128, "ARGB1555", "Twiddle", false)},
      {"t.pvr", {"-4444"}, Body(5, 8, 8, 128, "ARGB4444", "Twiddle", false)},
      {"t.pvr", {"-b"}, Body(5, 8, 8, 128, "Bump", "Twiddle", false)},
      {"t.pvr", {"-b", "-y"}, Body(5, 8, 8, 128, "YUV422", "Twiddle", false)},
      // Mipmap presence recomputes the level count from the (forced) width.
      {"t.pvr", {"-m"}, Body(5, 8, 8, 172, "YUV422", "Twiddle", true)},
      {"t.pvr", {"-W64", "-H64", "-M"},
       Body(5, 64, 64, 10924, "YUV422", "Twiddle", true)},
      {"t.pvr", {"-m", "-n"}, Body(5, 8, 8, 128, "YUV422", "Twiddle", false)},
      {"mip.pvr", {"-n"}, Body(0, 8, 8, 128, "RGB565", "Twiddle", false)},
      // Without -m/-n the probed level count stays, also for a new width.
      {"mip.pvr", {"-w16"}, Body(0, 16, 8, 684, "RGB565", "Twiddle", true)},
      // Numbers print unsigned; the library sizes a negative side as -1.
      {"t.pvr", {"-w-2"},
       Body(5, 4294967294u, 8, 4294967295u, "YUV422", "Twiddle", false)},
      // Forcing reports a file without a PVRT header, and one that cannot be
      // opened, with 0 in every field no option gives.
      {"nohdr.pvr", {"-w4", "-h4", "-r", "-565"},
       Body(9, 4, 4, 32, "RGB565", "Rectangle", false)},
      {"nohdr.pvr", {"-w4"}, Body(9, 4, 0, 0, "Unknown", "Unknown", false)},
      // A forced mipmap flag with width 0 still gives one level.
      {"broken.pvr", {"-h2", "-m"}, Body(0, 0, 2, 0, "Unknown", "Unknown", false)},
      {"unsup.pvr", {"-565"},
       Body(0, 8, 8, 128, "RGB565", "Twiddle", false) + kUnsupported},
  };
  for (const ForcedCase &c : cases) {
    std::vector<std::string> args = {"-i", c.file};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string label;
    for (const std::string &arg : args) label += "[" + arg + "]";
    SCOPED_TRACE(label);
    const fetest::RunResult run = fetest::RunTexmill(dir.path(), args);
    EXPECT_EQ(fetest::kBannerBlock + Report(c.file, c.body), run.out);
    EXPECT_EQ("", run.err);
    // A file that cannot be opened shows only what the options force, and
    // fails the run; a forced description of a headerless file does not.
    const bool opened = std::string(c.file) != "broken.pvr";
    EXPECT_EQ(opened ? StatusFor(c.body) : 2, run.status);
  }
}

TEST(FrontEndReport, FolderIsReportedInByteOrderAndQuietPrintsNothing) {
  using namespace pvrtest;
  fetest::TempDir dir;
  const std::string set = dir.MakeDir("set");
  // Distinct global indexes tell the files apart in the report.
  const struct {
    const char *name;
    uint32_t globalIndex;
  } files[] = {{"b.pvr", 1}, {"A.PVR", 2}, {"a1.Pvr", 3}, {"Z.pvr", 4},
               {".dot.pvr", 5}};
  for (const auto &f : files)
    WriteFile(set + "/" + f.name,
              Build(WithGbix(Texture(kByteRGB565, 0x09, 2, 2, 8), 8,
                             f.globalIndex)));
  WriteFile(set + "/bad.pvr", Headerless(40, false, 0));
  WriteFile(set + "/notes.txt", Build(Texture(kByteRGB565, 0x09, 2, 2, 8)));
  dir.MakeDir("set/sub.pvr");

  auto body = [](uint32_t globalIndex) {
    return Body(globalIndex, 2, 2, 8, "RGB565", "Rectangle", false);
  };
  const std::string expected =
      fetest::kBannerBlock + Report("set/.dot.pvr", body(5)) +
      Report("set/A.PVR", body(2)) + Report("set/Z.pvr", body(4)) +
      Report("set/a1.Pvr", body(3)) + Report("set/b.pvr", body(1)) +
      Report("set/bad.pvr", kBadFile);

  for (const char *source : {"set", "set/", "set/*.PVR"}) {
    SCOPED_TRACE(source);
    const fetest::RunResult run = fetest::RunTexmill(dir.path(), {"-i", source});
    EXPECT_EQ(expected, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(2, run.status);  // bad.pvr
  }

  // Wildcards and single files match names in any case.
  fetest::RunResult run = fetest::RunTexmill(dir.path(), {"set/A?.pvr", "-i"});
  EXPECT_EQ(fetest::kBannerBlock + Report("set/a1.Pvr", body(3)), run.out);
  EXPECT_EQ(0, run.status);
  run = fetest::RunTexmill(set, {"-i", "B.PVR"});
  EXPECT_EQ(fetest::kBannerBlock + Report("b.pvr", body(1)), run.out);

  // Quiet mode prints nothing at all, also for a bad file; the status still
  // tells.
  run = fetest::RunTexmill(dir.path(), {"-q", "-i", "set"});
  EXPECT_EQ("", run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(2, run.status);

  // A source that matches only directories matches nothing.
  for (const char *source : {"set/sub.pvr", "set/s?b.*"}) {
    SCOPED_TRACE(source);
    run = fetest::RunTexmill(dir.path(), {"-i", source});
    EXPECT_EQ(fetest::kBannerBlock, run.out);
    EXPECT_EQ("Error reading PVR file: " + std::string(source) + "\n", run.err);
    EXPECT_EQ(2, run.status);
  }
}

}  // namespace

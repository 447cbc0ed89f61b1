// -j through the real binary: converting several files at the same time
// (textures, archives, compressed files, and PNG images encoded with -e)
// prints, writes and returns exactly what a one-at-a-time run does, and an
// interrupted parallel run leaves no temporary file behind.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <texmill/pvr.h>

#include "png_fixture.h"
#include "prs_compressor.h"
#include "pvm_writer.h"
#include "pvr_writer.h"
#include "test_support.h"

namespace {

using fetest::Joined;
using pvrtest::Bytes;
using Names = std::vector<std::string>;

// A texture of pseudo-random texel data: every byte of the data block the
// header asks for.
Bytes Texture(uint8_t pixelByte, uint8_t typeByte, PixelFormat format,
              Encoding encoding, bool mipmaps, uint16_t width, uint16_t height,
              uint32_t seed) {
  pvrtest::PvrFile file;
  file.pixelByte = pixelByte;
  file.typeByte = typeByte;
  file.width = width;
  file.height = height;
  const int32_t size = PvrDataSize(width, height, format, encoding, mipmaps);
  file.data = pvrtest::PseudoRandomBytes(static_cast<size_t>(size), seed);
  return pvrtest::Build(file);
}

// An archive of rectangles, stored as real archives store them.
Bytes Archive(const std::vector<std::string> &names, uint32_t seed) {
  pvrtest::PvmFile archive;
  for (const std::string &name : names) {
    pvrtest::PvrFile texture;
    texture.pixelByte = seed % 2 ? pvrtest::kByteRGB565 : pvrtest::kByteARGB4444;
    texture.typeByte = pvrtest::kTypeRectangle;
    texture.width = 16;
    texture.height = 8;
    texture.data = pvrtest::PseudoRandomBytes(16 * 8 * 2, seed++);
    archive.entries.push_back(pvrtest::TableEntry(
        static_cast<uint16_t>(archive.entries.size()), name, texture));
  }
  return pvrtest::BuildPvm(archive);
}

// Every pixel format in several layouts, archives (plain, compressed,
// broken) and a compressed texture, broken and unsupported files, two files
// that both become dup.png, and an archive whose folder would take the
// place of an earlier texture's PNG. The first file is the slowest by far,
// so that with -j the later ones finish long before it.
void WriteMixedFolder(const std::string &dir) {
  using namespace pvrtest;
  WriteFile(dir + "/00_slow.pvr", fetest::SlowTexture(256, 1));
  struct Format {
    const char *name;
    uint8_t pixelByte;
    PixelFormat format;
  } const formats[] = {{"rgb565", kByteRGB565, PIXEL_RGB565},
                       {"argb1555", kByteARGB1555, PIXEL_ARGB1555},
                       {"argb4444", kByteARGB4444, PIXEL_ARGB4444},
                       {"yuv422", kByteYUV422, PIXEL_YUV422},
                       {"bump", kByteBump, PIXEL_BUMP}};
  struct Layout {
    const char *name;
    uint8_t typeByte;
    Encoding encoding;
    bool mipmaps;
    uint16_t width, height;
  } const layouts[] = {{"rect", kTypeRectangle, ENC_RECTANGLE, false, 24, 10},
                       {"twidmip", kTypeTwiddleMip, ENC_TWIDDLE, true, 64, 64},
                       {"vq", kTypeVQ, ENC_VQ, false, 32, 32},
                       {"svq32", kTypeSmallVQ, ENC_SMALLVQ32, false, 32, 32}};
  uint32_t seed = 2;
  for (const Format &f : formats) {
    for (const Layout &l : layouts) {
      WriteFile(dir + "/" + f.name + "_" + l.name + ".pvr",
                Texture(f.pixelByte, l.typeByte, f.format, l.encoding,
                        l.mipmaps, l.width, l.height, seed++));
    }
  }
  WriteFile(dir + "/broken.pvr", Bytes(40, 0x11));
  Bytes truncated = Texture(kByteRGB565, kTypeTwiddle, PIXEL_RGB565,
                            ENC_TWIDDLE, false, 64, 64, 40);
  truncated.resize(truncated.size() / 2);
  WriteFile(dir + "/truncated.pvr", truncated);
  Bytes unsupported = Texture(kByteRGB565, kTypeTwiddle, PIXEL_RGB565,
                              ENC_TWIDDLE, false, 8, 8, 41);
  unsupported[8] = 7;  // the pixel-format byte of the PVRT header
  WriteFile(dir + "/unsupported.pvr", unsupported);
  // Both become dup.png; the second one must not replace the first's.
  // (Names that differ only in case cannot share a Windows folder.)
#ifdef _WIN32
  WriteFile(dir + "/dup", Texture(kByteRGB565, kTypeRectangle,
#else
  WriteFile(dir + "/dup.PVR", Texture(kByteRGB565, kTypeRectangle,
#endif
                                      PIXEL_RGB565, ENC_RECTANGLE, false, 8, 8,
                                      42));
  WriteFile(dir + "/dup.pvr", Texture(kByteARGB4444, kTypeRectangle,
                                      PIXEL_ARGB4444, ENC_RECTANGLE, false, 16,
                                      8, 43));
  // Two entries named alike, so the second PNG gets another name.
  WriteFile(dir + "/arch.pvm", Archive({"a", "b", "a"}, 50));
  WriteFile(dir + "/packed.pvm.prs", PrsCompress(Archive({"c", "d"}, 60)));
  WriteFile(dir + "/tex.prs",
            PrsCompress(Texture(kByteYUV422, kTypeTwiddle, PIXEL_YUV422,
                                ENC_TWIDDLE, false, 32, 32, 70)));
  Bytes cut = Archive({"e", "f", "g"}, 80);
  cut.resize(cut.size() - 100);
  WriteFile(dir + "/cut.pvm", cut);
  // w.PVR comes first and becomes w.png; the archive's folder w.png can
  // then not be made, and its entries fail.
  WriteFile(dir + "/w.PVR", Texture(kByteRGB565, kTypeRectangle, PIXEL_RGB565,
                                    ENC_RECTANGLE, false, 8, 8, 90));
  WriteFile(dir + "/w.png.pvm", Archive({"h"}, 91));
}

// Every regular file under dir, by path relative to dir, with its bytes.
std::vector<std::pair<std::string, Bytes>> FilesUnder(const std::string &dir) {
  std::vector<std::pair<std::string, Bytes>> files;
  for (const auto &entry :
       std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    files.emplace_back(
        std::filesystem::relative(entry.path(), dir).string(),
        pvrtest::ReadFile(entry.path().string()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Case {
  const char *label;
  Names args;
  long fileSizeLimit;  // > 0: outputs larger than this cannot be written
  std::string error;   // a line standard error must hold
};

// Each case runs with -j1, -j2 and -j8 in folders of its own under root
// (the inputs lie in root/in): everything printed, the exit status and every
// file written must be the same. Every case fails somewhere (status 2).
void ExpectSameForAnyFilesAtATime(fetest::TempDir &root,
                                  const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    fetest::RunResult first;
    std::vector<std::pair<std::string, Bytes>> firstFiles;
    for (const char *files : {"-j1", "-j2", "-j8"}) {
      SCOPED_TRACE(files);
      const std::string work = root.MakeDir(
          std::string(files) + "_" + std::to_string(&c - cases.data()));
      std::filesystem::create_directory(work + "/out");
      Names args = c.args;
      args.push_back(files);
      fetest::RunSetup setup;
      setup.fileSizeLimit = c.fileSizeLimit;
      const fetest::RunResult run = fetest::RunTexmill(work, args, setup);
      const auto written = FilesUnder(work);
      if (std::string(files) == "-j1") {
        EXPECT_EQ(2, run.status);
        EXPECT_NE(std::string::npos, run.err.find(c.error)) << run.err;
        first = run;
        firstFiles = written;
        continue;
      }
      EXPECT_EQ(first.status, run.status);
      EXPECT_EQ(first.out, run.out);
      EXPECT_EQ(first.err, run.err);
      ASSERT_EQ(firstFiles.size(), written.size());
      for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(firstFiles[i].first, written[i].first);
        EXPECT_TRUE(firstFiles[i].second == written[i].second)
            << written[i].first << " differs";
        const std::string &name = written[i].first;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
          EXPECT_TRUE(fetest::ReadPngHeader(work + "/" + name).valid) << name;
        }
      }
    }
  }
}

TEST(FrontEndParallel, OutputDoesNotDependOnTheFilesAtATime) {
  fetest::TempDir root;
  WriteMixedFolder(root.MakeDir("in"));
  ExpectSameForAnyFilesAtATime(
      root,
      {
          {"convert", {"../in/*", "out"}, 0,
           "Error creating PNG file: " + Joined({"out", "dup.png"})},
          {"quiet", {"-q", "../in/*", "out"}, 0, "File format not supported"},
          {"info only", {"-i", "../in/*"}, 0,
           "Error reading PVR file: " + Joined({"../in", "cut"})},
          {"forced format",
           {"../in/*", "out", "-w16", "-h16", "-t", "-4444"},
           0,
           "Error reading PVR file: " + Joined({"../in", "broken.pvr"})},
          {"one png for all", {"../in/*", "one.png"}, 0,
           "Error reading PVR file"},
#ifndef _WIN32  // no file size limit to make writes fail there
          // The slow texture's PNG and the larger random ones fail to be
          // written, with libpng's own messages among the errors.
          {"writes fail", {"../in/*", "out"}, 12000, "libpng error: "},
#endif
      });
}

// The same for -e: images of every default format, one too large for the
// layout asked for, one that is no PNG, two that both become dup.pvr, and a
// large first image that takes longest.
TEST(FrontEndParallel, EncodingDoesNotDependOnTheFilesAtATime) {
  fetest::TempDir root;
  const std::string in = root.MakeDir("in");
  const auto Image = [](uint32_t width, uint32_t height, uint8_t alpha,
                        uint32_t seed) {
    Bytes rgba = pvrtest::PseudoRandomBytes(size_t{4} * width * height, seed);
    for (size_t i = 3; i < rgba.size(); i += 4)
      if (alpha != 1) rgba[i] = alpha;  // 1: every alpha as it came
    return pngtest::RgbaSpec(width, height, rgba);
  };
  ASSERT_TRUE(pngtest::WritePngFile(in + "/00_large.png", Image(128, 128, 255, 1)));
  ASSERT_TRUE(pngtest::WritePngFile(in + "/opaque.png", Image(32, 32, 255, 2)));
  ASSERT_TRUE(pngtest::WritePngFile(in + "/cutout.png", Image(24, 10, 0, 3)));
  ASSERT_TRUE(pngtest::WritePngFile(in + "/graded.png", Image(16, 16, 1, 4)));
#ifndef _WIN32  // names that differ only in case cannot share a Windows folder
  ASSERT_TRUE(pngtest::WritePngFile(in + "/dup.PNG", Image(8, 8, 255, 5)));
#endif
  ASSERT_TRUE(pngtest::WritePngFile(in + "/dup.png", Image(16, 8, 255, 6)));
  pvrtest::WriteFile(in + "/text.png", Bytes(64, 't'));
  ExpectSameForAnyFilesAtATime(
      root,
      {
#ifdef _WIN32
          {"encode", {"-e", "../in", "out", "-g9"}, 0,
           "Error reading PNG file: " + Joined({"../in", "text.png"})},
#else
          {"encode", {"-e", "../in", "out", "-g9"}, 0,
           "Error creating PVR file: out/dup.pvr"},
#endif
          {"vq with mipmaps", {"-e", "-q", "../in", "out", "-v", "-m"}, 0,
           "File format not supported: " + Joined({"../in", "cutout.png"})},
          {"info only", {"-e", "-i", "../in", "-16"}, 0, ""},
          {"one texture for all", {"-e", "../in", "one.pvr"}, 0,
           "Error reading PNG file: " + Joined({"../in", "text.png"})},
#ifndef _WIN32  // no file size limit to make writes fail there
          {"writes fail", {"-e", "../in", "out"}, 2000,
           "Error creating PVR file: out/00_large.pvr"},
#endif
      });
}

// Files converted at the same time each have a temporary file, still being
// written or complete and waiting for the slower file before them; a signal
// (on Windows TerminateProcess, which runs no handler) removes them all, and
// no earlier PNG is touched.
TEST(FrontEndParallel, InterruptedRunLeavesNoTemporaryFile) {
  fetest::TempDir dir;
  const std::string out = dir.MakeDir("out");
  const std::string in = dir.MakeDir("in");
  pvrtest::WriteFile(in + "/a.pvr", fetest::SlowTexture(1024, 7));
  for (const char *name : {"b", "c", "d", "e"})
    pvrtest::WriteFile(in + "/" + name + ".pvr", fetest::SlowTexture(16, name[0]));
  pvrtest::WriteFile(out + "/b.png", Bytes(10, 0xEE));

  const int texmill = fetest::StartTexmill(dir.path(), {"-q", "in", "out", "-j4"});
  // The PNGs of a to e as temporary files beside b.png: a's being written,
  // the others complete and waiting for it.
  const bool waiting = fetest::WaitForEntries(out, 6);
#ifdef _WIN32
  Sleep(100);  // each temporary file is marked a moment after it appears
  fetest::TerminateTexmill(texmill, 99);
#else
  kill(texmill, SIGTERM);
#endif
  const fetest::RunResult run = fetest::WaitForTexmill(texmill);
  ASSERT_TRUE(waiting) << "the temporary files did not appear";
#ifdef _WIN32
  EXPECT_EQ(99, run.status);
#else
  EXPECT_EQ(SIGTERM, run.signal);
#endif
  EXPECT_EQ(Names{"b.png"}, fetest::SettledNames(out, {"b.png"}));
  EXPECT_EQ(Bytes(10, 0xEE), pvrtest::ReadFile(out + "/b.png"));
}

// A PNG that would replace a file the run reads (here through a symbolic
// link, on Windows a hard link) is refused, also when that file comes later
// in the run; the file is then read as it was.
TEST(FrontEndParallel, NoFileTheRunReadsIsReplaced) {
  for (const char *files : {"-j1", "-j2"}) {
    SCOPED_TRACE(files);
    fetest::TempDir dir;
    dir.MakeDir("in");
    dir.MakeDir("out");
    const Bytes later = fetest::SlowTexture(8, 9);
    pvrtest::WriteFile(dir / "in/a.pvr", fetest::SlowTexture(8, 8));
    pvrtest::WriteFile(dir / "in/b.pvr", later);
#ifdef _WIN32
    std::filesystem::create_hard_link(std::filesystem::u8path(dir / "in/b.pvr"),
                                      std::filesystem::u8path(dir / "out/a.png"));
#else
    ASSERT_EQ(0, symlink("../in/b.pvr", (dir / "out/a.png").c_str()));
#endif
    const fetest::RunResult run =
        fetest::RunTexmill(dir.path(), {"-q", "in", "out", files});
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("Error creating PNG file: " + Joined({"out", "a.png"}) + "\n",
              run.err);
    EXPECT_EQ(later, pvrtest::ReadFile(dir / "in/b.pvr"));
    EXPECT_TRUE(fetest::ReadPngHeader(dir / "out/b.png").valid);
  }
}

// Every PNG of an archive waits for the archive's release, and files
// finished ahead of a slow one wait too: hundreds of PNGs may be pending at
// once, more than a C library has streams (512 on Windows), and all of
// them arrive.
TEST(FrontEndParallel, HundredsOfPendingPngsAllArrive) {
  fetest::TempDir dir;
  const std::string in = dir.MakeDir("in");
  const std::string out = dir.MakeDir("out");
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) names.push_back("t" + std::to_string(i));
  pvrtest::WriteFile(in + "/a.pvr", fetest::SlowTexture(256, 3));
  pvrtest::WriteFile(in + "/b.pvm", Archive(names, 5));
  pvrtest::WriteFile(in + "/c.pvr", fetest::SlowTexture(8, 4));
  const fetest::RunResult run = fetest::RunTexmill(dir.path(), {"-q", "in", "out", "-j2"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  EXPECT_EQ((Names{"a.png", "b", "c.png"}), fetest::ListDirectory(out));
  EXPECT_EQ(names.size(), fetest::ListDirectory(out + "/b").size());
  EXPECT_TRUE(fetest::ReadPngHeader(out + "/b/t599.png").valid);
}

}  // namespace

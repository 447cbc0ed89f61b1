// Texture archives and compressed files through the texmill binary: which
// files are taken, one PNG per archive entry in a folder named after the
// archive, the report of each entry, broken archives, the forcing options,
// entry names made safe, and compressed files that hold no texture.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "prs_compressor.h"
#include "pvm_writer.h"
#include "pvr_writer.h"
#include "test_support.h"

namespace {

using fetest::Joined;
using fetest::ReportBody;
using pvrtest::Bytes;
using pvrtest::PvmEntry;
using pvrtest::PvmFile;
using pvrtest::PvrFile;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string kDone = "Reading...\rWriting...\rConversion...Done\n";

// A width x height rectangle texture of pseudo-random texels.
PvrFile Rect(uint16_t width, uint16_t height, uint8_t pixelByte,
             uint32_t seed, uint32_t globalIndex = 0) {
  PvrFile file;
  file.pixelByte = pixelByte;
  file.typeByte = pvrtest::kTypeRectangle;
  file.width = width;
  file.height = height;
  file.globalIndex = globalIndex;
  file.data = pvrtest::PseudoRandomBytes(size_t{width} * height * 2, seed);
  return file;
}

PvrFile Rgb(uint16_t width, uint16_t height, uint32_t seed,
            uint32_t globalIndex = 0) {
  return Rect(width, height, pvrtest::kByteRGB565, seed, globalIndex);
}

// An archive of textures stored as real archives store them.
Bytes Pvm(const std::vector<std::pair<std::string, PvrFile>> &textures) {
  PvmFile archive;
  for (const auto &texture : textures)
    archive.entries.push_back(pvrtest::TableEntry(
        static_cast<uint16_t>(archive.entries.size()), texture.first,
        texture.second));
  return pvrtest::BuildPvm(archive);
}

std::string Converted(const std::string &input, const std::string &png,
                      const std::string &body) {
  return "PVR File     : " + input + "\nPNG File     : " + png + "\n" + body +
         kDone + "\n";
}

std::string Reported(const std::string &input, const std::string &body) {
  return "PVR File     : " + input + "\n" + body + "\n";
}

std::string RgbBody(uint32_t globalIndex, uint32_t width, uint32_t height) {
  return ReportBody(globalIndex, width, height, width * height * 2, "RGB565",
                    "Rectangle", false);
}

TEST(FrontEndArchive, FolderTakesTexturesAndArchivesInOneNameOrder) {
  fetest::TempDir dir;
  dir.MakeDir("in");
  dir.MakeDir("out");
  // An archive named like a texture is still an archive; a texture named
  // like an archive is still a texture.
  pvrtest::WriteFile(dir / "in/C.PVR", Pvm({{"inner", Rgb(4, 4, 1, 5)}}));
  pvrtest::WriteFile(
      dir / "in/a.pvm",
      Pvm({{"one", Rect(8, 8, pvrtest::kByteARGB1555, 2, 0xFFFFFFFE)},
           {"two", Rgb(4, 2, 3)}}));
  pvrtest::WriteFile(dir / "in/b.pvr", pvrtest::Build(Rgb(4, 4, 4)));
  pvrtest::WriteFile(dir / "in/f.pvm", pvrtest::Build(Rgb(2, 2, 5)));
  // Not taken from a folder: compressed files and anything else.
  pvrtest::WriteFile(dir / "in/d.prs",
                     pvrtest::PrsCompress(pvrtest::Build(Rgb(4, 4, 6))));
  pvrtest::WriteFile(dir / "in/e.txt", Bytes(10, 'x'));

  fetest::RunResult run = fetest::RunTexmill(dir.path(), {"in", "out"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(
      fetest::kBannerBlock +
          Converted(Joined({"in", "C.PVR:inner"}), Joined({"out", "C", "inner.png"}),
                    RgbBody(5, 4, 4)) +
          Converted(Joined({"in", "a.pvm:one"}), Joined({"out", "a", "one.png"}),
                    ReportBody(4294967294u, 8, 8, 128, "ARGB1555", "Rectangle",
                               false)) +
          Converted(Joined({"in", "a.pvm:two"}), Joined({"out", "a", "two.png"}),
                    RgbBody(0, 4, 2)) +
          Converted(Joined({"in", "b.pvr"}), Joined({"out", "b.png"}),
                    RgbBody(0, 4, 4)) +
          Converted(Joined({"in", "f.pvm"}), Joined({"out", "f.png"}),
                    RgbBody(0, 2, 2)),
      run.out);
  EXPECT_EQ((Names{"C", "a", "b.png", "f.png"}),
            fetest::ListDirectory(dir / "out"));
  EXPECT_EQ((Names{"one.png", "two.png"}), fetest::ListDirectory(dir / "out/a"));
  const fetest::PngHeader one = fetest::ReadPngHeader(dir / "out/a/one.png");
  EXPECT_EQ(8u, one.width);
  EXPECT_EQ(6, one.colorType);
  const fetest::PngHeader two = fetest::ReadPngHeader(dir / "out/a/two.png");
  EXPECT_EQ(2u, two.height);
  EXPECT_EQ(2, two.colorType);

  // Without a destination the folder goes into the current directory; a
  // .png destination takes every entry under its one name.
  run = fetest::RunTexmill(dir.path(), {"-q", "in/a.pvm"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ((Names{"one.png", "two.png"}), fetest::ListDirectory(dir / "a"));
  run = fetest::RunTexmill(dir.path(), {"-q", "in/a.pvm", "all.png"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(4u, fetest::ReadPngHeader(dir / "all.png").width);
}

TEST(FrontEndArchive, InfoReportsEveryEntry) {
  fetest::TempDir dir;
  // The table's global index outranks the texture's own GBIX chunk.
  PvmEntry tableIndex;
  tableIndex.name = "table";
  PvrFile withGbix = Rgb(8, 8, 1, 7);
  withGbix.gbix = true;
  tableIndex.texture = pvrtest::Build(withGbix);
  tableIndex.globalIndex = 0x80000001;
  PvmFile indexed;
  indexed.entries = {
      tableIndex,
      pvrtest::TableEntry(1, "unsup", Rect(8, 8, 7, 2)),
      pvrtest::TableEntry(2, "bad", Rgb(0, 8, 3)),
  };
  pvrtest::WriteFile(dir / "g.pvm", pvrtest::BuildPvm(indexed));
  // Without indices in the table, the texture's own, else 0.
  PvmFile unindexed;
  unindexed.flags = pvrtest::kPvmName | pvrtest::kPvmFormat | pvrtest::kPvmSize;
  unindexed.entries = {tableIndex, pvrtest::TableEntry(1, "none", Rgb(4, 4, 4))};
  unindexed.entries[0].name = "own";
  pvrtest::WriteFile(dir / "n.pvm", pvrtest::BuildPvm(unindexed));

  const fetest::RunResult run = fetest::RunTexmill(dir.path(), {"-i", "*.pvm"});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(fetest::kBannerBlock +
                Reported("g.pvm:table", RgbBody(2147483649u, 8, 8)) +
                Reported("g.pvm:unsup",
                         ReportBody(0, 8, 8, 128, "Unknown", "Rectangle",
                                    false) +
                             "Unsupported format\n") +
                "PVR File     : g.pvm:bad\nBad file\n\n" +
                Reported("n.pvm:own", RgbBody(7, 8, 8)) +
                Reported("n.pvm:none", RgbBody(0, 4, 4)),
            run.out);
}

TEST(FrontEndArchive, BrokenArchiveKeepsTheEntriesBeforeTheFault) {
  fetest::TempDir dir;
  dir.MakeDir("out");
  Bytes broken = Pvm({{"first", Rgb(4, 4, 1)},
                      {"second", Rgb(4, 4, 2)},
                      {"third", Rgb(4, 4, 3)}});
  broken.resize(broken.size() - 10);  // the third texture is cut short
  pvrtest::WriteFile(dir / "broken.pvm", broken);
  // A table that runs past the PVMH chunk: nothing can be listed.
  PvmFile table;
  table.headerLength = 4;
  table.entries = {pvrtest::TableEntry(0, "lost", Rgb(4, 4, 4))};
  pvrtest::WriteFile(dir / "table.pvm", pvrtest::BuildPvm(table));

  fetest::RunResult run =
      fetest::RunTexmill(dir.path(), {"-q", "*.pvm", "out"});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ(
      "Error reading PVR file: broken.pvm\nError reading PVR file: table.pvm\n",
      run.err);
  EXPECT_EQ(Names{"broken"}, fetest::ListDirectory(dir / "out"));
  EXPECT_EQ((Names{"first.png", "second.png"}),
            fetest::ListDirectory(dir / "out/broken"));

  run = fetest::RunTexmill(dir.path(), {"-i", "broken.pvm"});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ("Error reading PVR file: broken.pvm\n", run.err);
  EXPECT_EQ(fetest::kBannerBlock + Reported("broken.pvm:first", RgbBody(0, 4, 4)) +
                Reported("broken.pvm:second", RgbBody(0, 4, 4)),
            run.out);
}

TEST(FrontEndArchive, ForcingOptionsApplyToEveryEntry) {
  fetest::TempDir dir;
  dir.MakeDir("out");
  PvmFile archive;
  archive.entries = {pvrtest::TableEntry(0, "a", Rgb(8, 8, 1)),
                     pvrtest::TableEntry(1, "b", Rgb(8, 8, 2))};
  // Enough bytes after the entries for a forced read that overruns one.
  archive.trailer = Bytes(2048, 0x5A);
  pvrtest::WriteFile(dir / "f.pvm", pvrtest::BuildPvm(archive));

  fetest::RunResult run =
      fetest::RunTexmill(dir.path(), {"-q", "f.pvm", "out", "-1555"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  for (const char *png : {"out/f/a.png", "out/f/b.png"})
    EXPECT_EQ(6, fetest::ReadPngHeader(dir / png).colorType) << png;

  // An entry is read as the file it would be on its own: 16 x 16 texels do
  // not fit in it, whatever follows it in the archive.
  run = fetest::RunTexmill(dir.path(), {"-q", "f.pvm", ".", "-w16", "-h16"});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ("Error reading PVR file: f.pvm:a\nError reading PVR file: f.pvm:b\n",
            run.err);
  EXPECT_EQ(Names{}, fetest::ListDirectory(dir / "f"));
}

TEST(FrontEndArchive, EntryNamesStayInsideTheArchiveFolder) {
  fetest::TempDir dir;
  const std::string out = dir.MakeDir("a/b/out");
  pvrtest::WriteFile(dir / "names.pvm", Pvm({{"../../x", Rgb(4, 4, 1)},
                                             {"", Rgb(4, 4, 2)},
                                             {"..", Rgb(4, 4, 3)},
                                             {"dup", Rgb(4, 4, 4)},
                                             {"DUP", Rgb(4, 4, 5)},
                                             {"sub/dir", Rgb(4, 4, 6)}}));
  const fetest::RunResult run =
      fetest::RunTexmill(dir.path(), {"names.pvm", "a/b/out"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  EXPECT_NE(std::string::npos,
            run.out.find("PVR File     : names.pvm:.._.._x\nPNG File     : " +
                         Joined({"a/b/out", "names", ".._.._x.png"}) + "\n"));
  EXPECT_EQ((Names{".._.._x.png", "1.png", "2.png", "DUP_4.png", "dup.png",
                   "sub_dir.png"}),
            fetest::ListDirectory(out + "/names"));
  EXPECT_EQ(Names{"names"}, fetest::ListDirectory(out));
  EXPECT_EQ(Names{"b"}, fetest::ListDirectory(dir / "a"));
  EXPECT_EQ((Names{"a", "names.pvm"}), fetest::ListDirectory(dir.path()));
}

TEST(FrontEndArchive, EntriesFollowTheRulesThatKeepFilesSafe) {
  fetest::TempDir dir;
  dir.MakeDir("in");
  // An entry's PNG would be its own archive, reached through a hard link.
  const Bytes archive = Pvm({{"x", Rgb(4, 4, 1)}});
  pvrtest::WriteFile(dir / "in.pvm", archive);
  fs::create_hard_link(fs::u8path(dir / "in.pvm"), fs::u8path(dir / "in/x.png"));
  fetest::RunResult run = fetest::RunTexmill(dir.path(), {"-q", "in.pvm", "."});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ("Error creating PNG file: " + Joined({".", "in", "x.png"}) + "\n",
            run.err);
  EXPECT_EQ(archive, pvrtest::ReadFile(dir / "in.pvm"));

  // Two archives with the same base name: the second does not replace the
  // first one's PNGs.
  pvrtest::WriteFile(dir / "in/a.PVR", Pvm({{"x", Rgb(4, 4, 2)}}));
  pvrtest::WriteFile(dir / "in/a.pvm", Pvm({{"x", Rgb(8, 8, 3)}}));
  run = fetest::RunTexmill(dir.path(), {"-q", "in/a.*", "."});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ("Error creating PNG file: " + Joined({".", "a", "x.png"}) + "\n",
            run.err);
  EXPECT_EQ(4u, fetest::ReadPngHeader(dir / "a/x.png").width);
}

TEST(FrontEndCompressed, ReportShowsTheCompressedFile) {
  fetest::TempDir dir;
  dir.MakeDir("out");
  PvrFile font = Rgb(4, 4, 1, 9);
  font.gbix = true;
  pvrtest::WriteFile(dir / "FONT.PVR.PRS",
                     pvrtest::PrsCompress(pvrtest::Build(font)));
  pvrtest::WriteFile(
      dir / "TITLE.PVM.prs",
      pvrtest::PrsCompress(Pvm({{"logo", Rgb(8, 4, 2, 3)}})));

  fetest::RunResult run = fetest::RunTexmill(dir.path(), {"*.prs", "out"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(fetest::kBannerBlock +
                Converted("FONT.PVR.PRS", Joined({"out", "FONT.png"}),
                          RgbBody(9, 4, 4)) +
                Converted("TITLE.PVM.prs:logo",
                          Joined({"out", "TITLE", "logo.png"}), RgbBody(3, 8, 4)),
            run.out);
  EXPECT_EQ(8u, fetest::ReadPngHeader(dir / "out/TITLE/logo.png").width);

  // A folder does not take compressed files on its own.
  run = fetest::RunTexmill(dir.path(), {"-q", ".", "out"});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ("Error reading PVR file: " + Joined({".", "*.pvr"}) + "\n", run.err);
}

TEST(FrontEndCompressed, FileHoldingNoTextureGivesItsErrorLine) {
  fetest::TempDir dir;
  dir.MakeDir("out");
  pvrtest::WriteFile(dir / "junk.prs", pvrtest::PseudoRandomBytes(300, 1));
  const std::string model = "NJCM model data, no texture in here";
  pvrtest::WriteFile(dir / "model.PRS",
                     pvrtest::PrsCompress(Bytes(model.begin(), model.end())));
  pvrtest::WriteFile(dir / "empty.prs", Bytes{0x02, 0x00, 0x00});
  Bytes cut = pvrtest::PrsCompress(pvrtest::Build(Rgb(8, 8, 2)));
  cut.resize(cut.size() - 2);  // no end marker
  pvrtest::WriteFile(dir / "cut.prs", cut);
  // Larger than any stream whose output fits the decompression limit:
  // refused before it is read (the file is sparse).
  // A write past the end: resize_file of the Windows build fails under
  // Wine with "File too large" for a size like this.
  {
    std::ofstream huge(fs::u8path(dir / "huge.prs"), std::ios::binary);
    huge.seekp((80 << 20) - 1);
    huge.put('\0');
    ASSERT_TRUE(huge.flush()) << "cannot write huge.prs";
  }
  std::vector<std::string> names = {"junk.prs", "model.PRS", "empty.prs",
                                    "cut.prs", "huge.prs"};
#ifndef _WIN32
  ASSERT_EQ(0, mkfifo((dir / "fifo.prs").c_str(), 0600));
  names.push_back("fifo.prs");
#endif

  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const std::string error = "Error reading PVR file: " + name + "\n";
    fetest::RunResult run = fetest::RunTexmill(dir.path(), {"-q", name, "out"});
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(error, run.err);
    run = fetest::RunTexmill(dir.path(), {"-i", name});
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(error, run.err);
    EXPECT_EQ(fetest::kBannerBlock, run.out);
  }
  EXPECT_EQ(Names{}, fetest::ListDirectory(dir / "out"));
}

}  // namespace

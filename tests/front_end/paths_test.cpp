// Source expansion and the input and output paths derived for each entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive_input.h"
#include "batch.h"
#include "test_support.h"

namespace texmill {
namespace {

TEST(FrontEndPaths, ExpandSource) {
  EXPECT_EQ("x.pvr", ExpandSource("x.pvr"));
  EXPECT_EQ("x.PvR", ExpandSource("x.PvR"));
  EXPECT_EQ("dir" SEP "*.pvr", ExpandSource("dir"));
  EXPECT_EQ("dir/*.pvr", ExpandSource("dir/"));
  EXPECT_EQ("x.tex" SEP "*.pvr", ExpandSource("x.tex"));
  EXPECT_EQ("pvr" SEP "*.pvr", ExpandSource("pvr"));
  EXPECT_EQ("a?.png", ExpandSource("a?.png"));
  // Archives and compressed files are single files too.
  EXPECT_EQ("x.PVM", ExpandSource("x.PVM"));
  EXPECT_EQ("x.pvm.Prs", ExpandSource("x.pvm.Prs"));
  EXPECT_EQ("dir/*", ExpandSource("dir/*"));
  // An empty source is a directory: the separator then stands first.
  EXPECT_EQ(SEP "*.pvr", ExpandSource(""));

  // A folder is searched for textures and archives; compressed files only
  // when named or matched by a wildcard.
  EXPECT_EQ((std::vector<std::string>{"dir" SEP "*.pvr", "dir" SEP "*.pvm"}),
            SourcePatterns("dir"));
  EXPECT_EQ(std::vector<std::string>{"dir/*"}, SourcePatterns("dir/*"));
  EXPECT_EQ(std::vector<std::string>{"a.prs"}, SourcePatterns("a.prs"));
}

TEST(FrontEndPaths, CompressedAndArchiveOutputNames) {
  EXPECT_TRUE(IsCompressedName("TITLE.PVM.PRS"));
  EXPECT_TRUE(IsCompressedName("x.prs"));
  EXPECT_FALSE(IsCompressedName("x.prs.pvr"));
  EXPECT_EQ("TITLE", OutputBaseNameOf("TITLE.PVM.PRS"));
  EXPECT_EQ("FONT", OutputBaseNameOf("FONT.PVR.prs"));
  EXPECT_EQ("MODEL", OutputBaseNameOf("MODEL.PRS"));
  EXPECT_EQ("a.b", OutputBaseNameOf("a.b.pvr"));
  EXPECT_EQ("", OutputBaseNameOf(".prs"));

  EXPECT_EQ("SONIC", ArchiveFolderName("SONIC"));
  // Names that would put the entries into the destination or above it.
  EXPECT_EQ("_", ArchiveFolderName(""));
  EXPECT_EQ("._", ArchiveFolderName("."));
  EXPECT_EQ(".._", ArchiveFolderName(".."));
#ifdef _WIN32
  // Windows would cut the dot off ("x..pvm") or take the name for a device.
  EXPECT_EQ("x._", ArchiveFolderName("x."));
  EXPECT_EQ("aux_", ArchiveFolderName("aux"));
#else
  EXPECT_EQ("x.", ArchiveFolderName("x."));
#endif
}

PvrArchiveEntry Entry(uint16_t number, const char *name) {
  PvrArchiveEntry entry = {};
  entry.number = number;
  std::strncpy(entry.name, name, sizeof entry.name - 1);
  return entry;
}

TEST(FrontEndPaths, EntryBaseNamesAreSafeAndUnique) {
  const std::vector<PvrArchiveEntry> entries = {
      Entry(0, "body"),
      Entry(1, "../../x"),
      Entry(2, ""),
      Entry(3, "."),
      Entry(4, ".."),
      Entry(5, "a b\\c:\x01\xff"),
      Entry(6, "body"),
      Entry(7, "BODY"),
      Entry(8, "...x-y_z.9"),
      // A crafted table: a repeated number, and a name like a suffixed one.
      Entry(6, "body"),
      Entry(10, "body_6_9"),
      Entry(6, "body"),
      // Device names on Windows.
      Entry(12, "aux"),
      Entry(13, "Con.x"),
  };
  std::vector<std::string> expected = {
      "body",   ".._.._x", "2",        "3",      "4",
      "a_b_c___", "body_6", "BODY_7", "...x-y_z.9", "body_6_9",
      "body_6_9_10", "body_6_11",
  };
#ifdef _WIN32
  expected.insert(expected.end(), {"aux_", "Con_.x"});
#else
  expected.insert(expected.end(), {"aux", "Con.x"});
#endif
  EXPECT_EQ(expected, EntryBaseNames(entries.data(), entries.size()));
  EXPECT_TRUE(EntryBaseNames(nullptr, 0).empty());
}

TEST(FrontEndPaths, InputPathBaseNameAndOutputPath) {
  EXPECT_EQ("a.pvr", InputPathFor("*.pvr", "a.pvr"));
  EXPECT_EQ("dir" SEP "a.pvr", InputPathFor("dir/*.pvr", "a.pvr"));
  EXPECT_EQ("dir" SEP "a.pvr", InputPathFor("dir/A.PVR", "a.pvr"));
  EXPECT_EQ("/a/b" SEP "c.pvr", InputPathFor("/a/b/*.pvr", "c.pvr"));
  EXPECT_EQ(SEP "c.pvr", InputPathFor("/*.pvr", "c.pvr"));
#ifdef _WIN32
  EXPECT_EQ("dir\\c.pvr", InputPathFor("dir\\*.pvr", "c.pvr"));
  EXPECT_EQ("a/b\\c.pvr", InputPathFor("a/b\\*.pvr", "c.pvr"));
#else
  EXPECT_EQ("c.pvr", InputPathFor("dir\\*.pvr", "c.pvr"));
#endif

  EXPECT_EQ("a", BaseNameOf("a.pvr"));
  EXPECT_EQ("a.b", BaseNameOf("a.b.pvr"));
  EXPECT_EQ("texture", BaseNameOf("texture"));
  EXPECT_EQ(".dot", BaseNameOf(".dot.pvr"));

  ConversionJob job;
  EXPECT_EQ("a.png", OutputPathFor(job, "a"));
  job.destinationGiven = true;
  job.destination = "out";
  EXPECT_EQ("out" SEP "a.png", OutputPathFor(job, "a"));
  job.destination = "out/";
  EXPECT_EQ("out/a.png", OutputPathFor(job, "a"));
  job.destination = "Single.PnG";
  EXPECT_EQ("Single.PnG", OutputPathFor(job, "a"));
  job.destination = "png";
  EXPECT_EQ("png" SEP "a.png", OutputPathFor(job, "a"));
  job.destination = "";
  EXPECT_EQ(SEP "a.png", OutputPathFor(job, "a"));
}

}  // namespace
}  // namespace texmill

// Source expansion and the input and output paths derived for each entry.
#include <gtest/gtest.h>

#include "batch.h"

namespace texmill {
namespace {

// The separator JoinPath inserts.
#ifdef _WIN32
#define SEP "\\"
#else
#define SEP "/"
#endif

TEST(FrontEndPaths, ExpandSource) {
  EXPECT_EQ("x.pvr", ExpandSource("x.pvr"));
  EXPECT_EQ("x.PvR", ExpandSource("x.PvR"));
  EXPECT_EQ("dir" SEP "*.pvr", ExpandSource("dir"));
  EXPECT_EQ("dir/*.pvr", ExpandSource("dir/"));
  EXPECT_EQ("x.tex" SEP "*.pvr", ExpandSource("x.tex"));
  EXPECT_EQ("pvr" SEP "*.pvr", ExpandSource("pvr"));
  EXPECT_EQ("a?.png", ExpandSource("a?.png"));
  EXPECT_EQ("dir/*", ExpandSource("dir/*"));
  // An empty source is a directory: the separator then stands first.
  EXPECT_EQ(SEP "*.pvr", ExpandSource(""));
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

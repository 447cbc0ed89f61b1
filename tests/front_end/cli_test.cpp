// The texmill binary's command line: banner, usage, invalid arguments and
// exit statuses, with standard output, standard error and status compared
// exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using fetest::kBannerBlock;
using fetest::kUsage;

struct CliCase {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

TEST(FrontEndCli, CommandLineTable) {
  fetest::TempDir cwd;  // empty: no source can match anything here
  const std::string banner = kBannerBlock;
  const std::vector<CliCase> cases = {
      {{}, banner, kUsage, 1},
      {{"-q"}, "", kUsage, 1},
      {{"-i", "-W64"}, banner, kUsage, 1},
      {{"-?"}, banner, kUsage, 0},
      {{"-q", "-?"}, "", kUsage, 0},
      {{"-Q", "-?"}, "", kUsage, 0},
      {{"-?", "-q"}, banner, kUsage, 0},
      {{"a.pvr", "-?", "-x"}, banner, kUsage, 0},
      {{"-x"}, "", "Invalid argument: -x\n", 1},
      {{"-"}, "", "Invalid argument: -\n", 1},
      {{"--16"}, "", "Invalid argument: --16\n", 1},
      {{"-555"}, "", "Invalid argument: -555\n", 1},
      {{"-q", "-%s%s%n"}, "", "Invalid argument: -%s%s%n\n", 1},
      {{"-x", "-?"}, "", "Invalid argument: -x\n", 1},
      {{"a.pvr", "b.png", "c.png"}, "", "Invalid argument: c.png\n", 1},
      {{"a.pvr", "b.png", "c.png", "-x"}, "", "Invalid argument: c.png\n", 1},
      // Options after the positionals count; the source then matches nothing.
      {{"missing.pvr", "out", "-16x", "-0128", "-w", "-Q"},
       "",
       "Error reading PVR file: missing.pvr\n",
       0},
      {{"missing.PVR", "-i"}, banner, "Error reading PVR file: missing.PVR\n",
       0},
      {{"nodir"}, banner, "Error reading PVR file: nodir/*.pvr\n", 0},
      {{"%s%n.tex"}, banner, "Error reading PVR file: %s%n.tex/*.pvr\n", 0},
      {{"x?.pvr", "-w", "-h"}, banner, "Error reading PVR file: x?.pvr\n", 0},
      // A leading '/' is a path: /q is a directory to look in, not -q.
      {{"/q"}, banner, "Error reading PVR file: /q/*.pvr\n", 0},
  };
  for (const CliCase &c : cases) {
    std::string label;
    for (const std::string &arg : c.args) label += "[" + arg + "]";
    SCOPED_TRACE(label);
    const fetest::RunResult run = fetest::RunTexmill(cwd.path(), c.args);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(c.status, run.status);
  }
}

}  // namespace

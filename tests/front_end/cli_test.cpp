// The texmill binary's command line: banner, usage, --help, --version, --,
// invalid arguments and exit statuses, with standard output, standard error
// and status compared exactly.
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
  const std::string version = std::string("texmill ") + TEXMILL_VERSION + "\n";
  const std::vector<CliCase> cases = {
      {{}, banner, kUsage, 1},
      {{"-q"}, "", kUsage, 1},
      {{"-i", "-W64"}, banner, kUsage, 1},
      {{"-?"}, banner, kUsage, 0},
      {{"-q", "-?"}, "", kUsage, 0},
      {{"-Q", "-?"}, "", kUsage, 0},
      {{"-?", "-q"}, banner, kUsage, 0},
      {{"a.pvr", "-?", "-x"}, banner, kUsage, 0},
      // --help shows the same on standard output; --version only the
      // version. Both end the scan like -?.
      {{"--help"}, banner + kUsage, "", 0},
      {{"-q", "--help"}, kUsage, "", 0},
      {{"--help", "-q", "-x"}, banner + kUsage, "", 0},
      {{"--version"}, version, "", 0},
      {{"-q", "--version", "a", "b", "c"}, version, "", 0},
      {{"--HELP"}, "", "Invalid argument: --HELP\n", 1},
      {{"--versions"}, "", "Invalid argument: --versions\n", 1},
      {{"--quiet"}, "", "Invalid argument: --quiet\n", 1},
      {{"-x", "--help"}, "", "Invalid argument: -x\n", 1},
      // After -- every argument is positional, options and -- included.
      {{"--"}, banner, kUsage, 1},
      {{"--", "-x"}, banner, "Error reading PVR file: -x/*.pvr\n", 2},
      {{"-q", "--", "--help", "-?"}, "",
       "Error reading PVR file: --help/*.pvr\n", 2},
      {{"--", "a", "--", "b"}, "", "Invalid argument: b\n", 1},
      {{"-x"}, "", "Invalid argument: -x\n", 1},
      {{"-"}, "", "Invalid argument: -\n", 1},
      {{"--16"}, "", "Invalid argument: --16\n", 1},
      {{"-555"}, "", "Invalid argument: -555\n", 1},
      {{"-q", "-%s%s%n"}, "", "Invalid argument: -%s%s%n\n", 1},
      {{"-x", "-?"}, "", "Invalid argument: -x\n", 1},
      {{"a.pvr", "b.png", "c.png"}, "", "Invalid argument: c.png\n", 1},
      {{"a.pvr", "b.png", "c.png", "-x"}, "", "Invalid argument: c.png\n", 1},
      // Options after the positionals count; the source then matches nothing,
      // which fails the batch.
      {{"missing.pvr", "out", "-16x", "-0128", "-w", "-Q"},
       "",
       "Error reading PVR file: missing.pvr\n",
       2},
      {{"missing.PVR", "-i"}, banner, "Error reading PVR file: missing.PVR\n",
       2},
      {{"nodir"}, banner, "Error reading PVR file: nodir/*.pvr\n", 2},
      {{"%s%n.tex"}, banner, "Error reading PVR file: %s%n.tex/*.pvr\n", 2},
      {{"x?.pvr", "-w", "-h"}, banner, "Error reading PVR file: x?.pvr\n", 2},
      // Encoding: -g only beside -e; no size and no bump map for an image.
      {{"-g1", "a.png"}, "", "Invalid argument: -g1\n", 1},
      {{"-e", "-g", "a.png"}, "", "Invalid argument: -g\n", 1},
      {{"-e", "a.png", "-B"}, "", "Invalid argument: -B\n", 1},
      {{"-w8", "-e", "a.png", "-h8"}, "", "Invalid argument: -w8\n", 1},
      {{"-e", "nodir", "-g3"}, banner, "Error reading PNG file: nodir/*.png\n", 2},
      // A leading '/' is a path: /q is a directory to look in, not -q.
      {{"/q"}, banner, "Error reading PVR file: /q/*.pvr\n", 2},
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

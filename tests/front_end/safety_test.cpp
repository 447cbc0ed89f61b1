// What makes texmill safe to run unattended, through the real binary: PNGs
// are replaced whole or not at all, an input is never overwritten, FIFOs are
// never waited for, no PNG of a run is replaced by a later file of the same
// run, the exit status tells whether anything failed, lost standard output
// is reported, and an interrupted run leaves no temporary file behind.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pvr_writer.h"
#include "test_support.h"

namespace {

using fetest::Joined;
using pvrtest::Bytes;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// A width x height RGB565 rectangle of pseudo-random texels.
Bytes Texture(uint16_t width, uint16_t height, uint32_t seed) {
  pvrtest::PvrFile file;
  file.pixelByte = pvrtest::kByteRGB565;
  file.typeByte = pvrtest::kTypeRectangle;
  file.width = width;
  file.height = height;
  file.data = pvrtest::PseudoRandomBytes(size_t{width} * height * 2, seed);
  return pvrtest::Build(file);
}

// A PVR file without any header.
Bytes Broken() { return Bytes(40, 0x11); }

// A texture with a pixel-format byte the library does not know.
Bytes Unsupported() {
  pvrtest::PvrFile file;
  file.pixelByte = 7;
  file.typeByte = pvrtest::kTypeTwiddle;
  file.width = 8;
  file.height = 8;
  file.data = Bytes(128, 0);
  return pvrtest::Build(file);
}

#ifndef _WIN32
void MakeFifo(const std::string &path) {
  ASSERT_EQ(0, mkfifo(path.c_str(), 0600)) << path;
}

bool IsFifo(const std::string &path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// A small tmpfs mounted over a directory for as long as the object lives;
// mounted() is false where mounting is not allowed.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string &path) : path_(path) {
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};
#endif

// ---------------------------------------------------------------------------

TEST(FrontEndSafety, FailedWriteKeepsTheEarlierPngAndNoTemporaryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "no way to make writes fail here: Windows has no file size "
                  "limit, and a small file system cannot be mounted";
#else
  struct Case {
    const char *label;
    uint16_t side;     // of the texture whose PNG cannot be written
    long sizeLimit;    // the largest file the run may write, or 0
    bool fullTmpfs;    // out/ is a 64 KiB tmpfs
  };
  const Case cases[] = {
      // About 49 KB of PNG: a write fails while libpng still writes rows.
      {"write fails during the image", 128, 16 * 1024, false},
      // About 850 bytes: nothing is written before the stream is flushed at
      // the end, and that fails.
      {"write fails when flushed", 16, 300, false},
      // About 196 KB into 64 KiB: the file system runs out of space.
      {"file system full", 256, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    fetest::TempDir dir;
    const std::string out = dir.MakeDir("out");
    std::unique_ptr<SmallFileSystem> tmpfs;
    if (c.fullTmpfs) tmpfs = std::make_unique<SmallFileSystem>(out);
    if (tmpfs && !tmpfs->mounted()) {
      std::printf("[ SKIPPED  ] %s: mounting a tmpfs is not allowed here\n",
                  c.label);
      continue;
    }
    pvrtest::WriteFile(dir / "a.pvr", Texture(4, 4, 1));
    ASSERT_EQ(0, fetest::RunTexmill(dir.path(), {"-q", "a.pvr", "out"}).status);
    const Bytes earlier = pvrtest::ReadFile(out + "/a.png");
    ASSERT_FALSE(earlier.empty());

    pvrtest::WriteFile(dir / "a.pvr", Texture(c.side, c.side, 2));
    fetest::RunSetup setup;
    setup.fileSizeLimit = c.sizeLimit;
    const fetest::RunResult run =
        fetest::RunTexmill(dir.path(), {"-q", "a.pvr", "out"}, setup);
    EXPECT_EQ(2, run.status);
    const std::string error = "Error creating PNG file: out/a.png\n";
    ASSERT_GE(run.err.size(), error.size()) << run.err;
    EXPECT_EQ(error, run.err.substr(run.err.size() - error.size()));
    EXPECT_EQ(earlier, pvrtest::ReadFile(out + "/a.png"));
    EXPECT_EQ(Names{"a.png"}, fetest::ListDirectory(out));
  }
#endif
}

TEST(FrontEndSafety, AnInputIsNeverItsOwnOutput) {
  struct Case {
    const char *label;
    const char *input;   // the file that must survive
    Names args;
    const char *output;  // the output path the error names
  };
  const std::string inPhoto = Joined({"in", "photo.png"});
  const Case cases[] = {
      {"wildcard into its own folder", "in/photo.png",
       {"in/*", "in", "-w8", "-h8", "-r", "-565"}, inPhoto.c_str()},
      {"destination a hard link to the input", "in/dump.pvr",
       {"in/dump.pvr", "hard.png", "-w8", "-h8", "-r", "-565"}, "hard.png"},
#ifndef _WIN32
      {"destination a symbolic link to the input", "in/dump.pvr",
       {"in/dump.pvr", "soft.png", "-w8", "-h8", "-r", "-565"}, "soft.png"},
#endif
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    fetest::TempDir dir;
    dir.MakeDir("in");
    const Bytes original = pvrtest::PseudoRandomBytes(200, 3);
    pvrtest::WriteFile(dir / c.input, original);
    fs::create_hard_link(fs::u8path(dir / c.input), fs::u8path(dir / "hard.png"));
#ifndef _WIN32
    fs::create_symlink(c.input, dir / "soft.png");
#endif

    const fetest::RunResult run = fetest::RunTexmill(dir.path(), c.args);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ("Error creating PNG file: " + std::string(c.output) + "\n",
              run.err);
    EXPECT_EQ(std::string::npos, run.out.find("Reading...")) << "was read";
    EXPECT_EQ(original, pvrtest::ReadFile(dir / c.input));
  }
}

TEST(FrontEndSafety, FifosAreRefusedAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows folder holds no FIFOs (named pipes have a "
                  "namespace of their own; open_test covers them)";
#else
  fetest::TempDir dir;
  dir.MakeDir("in");
  dir.MakeDir("out");
  pvrtest::WriteFile(dir / "in/a.pvr", Texture(4, 4, 4));
  MakeFifo(dir / "in/fifo.pvr");
  pvrtest::WriteFile(dir / "in/z.pvr", Texture(4, 4, 5));

  // In a source folder: reported like any unreadable file, and the next
  // file is taken at once.
  fetest::RunResult run = fetest::RunTexmill(dir.path(), {"-q", "in", "out"});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ("Error reading PVR file: in/fifo.pvr\n", run.err);
  EXPECT_EQ((Names{"a.png", "z.png"}), fetest::ListDirectory(dir / "out"));

  run = fetest::RunTexmill(dir.path(), {"-i", "in/fifo.pvr"});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ(std::string(fetest::kBannerBlock) +
                "PVR File     : in/fifo.pvr\nBad file\n\n",
            run.out);

  // As the destination, given or derived: refused without being opened.
  MakeFifo(dir / "pipe.png");
  ASSERT_EQ(0, unlink((dir / "out/a.png").c_str()));
  MakeFifo(dir / "out/a.png");
  for (const Names &args : {Names{"-q", "in/a.pvr", "pipe.png"},
                            Names{"-q", "in/a.pvr", "out"}}) {
    SCOPED_TRACE(args[2]);
    run = fetest::RunTexmill(dir.path(), args);
    EXPECT_EQ(2, run.status);
    const std::string output = args[2] == "out" ? "out/a.png" : args[2];
    EXPECT_EQ("Error creating PNG file: " + output + "\n", run.err);
    EXPECT_TRUE(IsFifo(dir / output));
  }
  EXPECT_EQ((Names{"a.png", "z.png"}), fetest::ListDirectory(dir / "out"));
#endif
}

TEST(FrontEndSafety, NoPngOfTheRunIsReplacedByALaterFile) {
  fetest::TempDir dir;
  dir.MakeDir("in");
#ifdef _WIN32
  // Both become a.png; "a" comes first in byte order. (Names differing only
  // in case cannot share a Windows folder.)
  const char *first = "in/a";
  const char *source = "in/*";
#else
  // Both become a.png; a.PVR comes first in byte order.
  const char *first = "in/a.PVR";
  const char *source = "in";
#endif
  pvrtest::WriteFile(dir / first, Texture(4, 4, 6));
  pvrtest::WriteFile(dir / "in/a.pvr", Texture(8, 8, 7));

  // A PNG from before the run is replaced as usual, by the first file only.
  dir.MakeDir("out");
  pvrtest::WriteFile(dir / "out/a.png", Bytes(10, 0xEE));
  fetest::RunResult run = fetest::RunTexmill(dir.path(), {"-q", source, "out"});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ("Error creating PNG file: " + Joined({"out", "a.png"}) + "\n",
            run.err);
  EXPECT_EQ(4u, fetest::ReadPngHeader(dir / "out/a.png").width);

  // A .png destination asks for every texture under that one name.
  run = fetest::RunTexmill(dir.path(), {"-q", source, "one.png"});
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(8u, fetest::ReadPngHeader(dir / "one.png").width);
}

TEST(FrontEndSafety, ExitStatusTellsWhetherAnythingFailed) {
  struct Case {
    const char *label;
    Names args;
    int status;
    std::string err;
    const char *png;  // a PNG that must exist afterwards, or null
  };
  const std::string missingPng = Joined({"missing/dir", "good.png"});
  const Case cases[] = {
      {"every file converted", {"-q", "g*.pvr", "out"}, 0, "", "out/good.png"},
      {"every report supported", {"-q", "-i", "good.pvr"}, 0, "", nullptr},
      {"a name that looks like an option", {"-q", "--", "-w.pvr"}, 0, "",
       "-w.png"},
      {"invalid argument", {"-q", "-z", "good.pvr"}, 1,
       "Invalid argument: -z\n", nullptr},
      {"no source", {"-q", "-w.pvr"}, 1, fetest::kUsage, nullptr},
      {"missing file", {"-q", "missing.pvr"}, 2,
       "Error reading PVR file: missing.pvr\n", nullptr},
      {"folder named like a file", {"-q", "x.pvr"}, 2,
       "Error reading PVR file: x.pvr\n", nullptr},
      {"broken file", {"-q", "broken.pvr"}, 2,
       "Error reading PVR file: broken.pvr\n", nullptr},
      {"unsupported format", {"-q", "unsup.pvr"}, 2,
       "File format not supported: unsup.pvr\n", nullptr},
      {"PNG not written", {"-q", "good.pvr", "missing/dir"}, 2,
       "Error creating PNG file: " + missingPng + "\n", nullptr},
      {"report says Bad file", {"-q", "-i", "broken.pvr"}, 2, "", nullptr},
      {"report says Unsupported format", {"-q", "-i", "unsup.pvr"}, 2, "",
       nullptr},
      // Every file is attempted: the one after a failure is still converted.
      {"failure among successes", {"-q", "*.pvr", "out"}, 2,
       "Error reading PVR file: broken.pvr\n"
       "File format not supported: unsup.pvr\n",
       "out/good.png"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    fetest::TempDir dir;
    dir.MakeDir("out");
    dir.MakeDir("x.pvr");
    pvrtest::WriteFile(dir / "good.pvr", Texture(4, 4, 8));
    pvrtest::WriteFile(dir / "-w.pvr", Texture(4, 4, 9));
    pvrtest::WriteFile(dir / "broken.pvr", Broken());
    pvrtest::WriteFile(dir / "unsup.pvr", Unsupported());
    const fetest::RunResult run = fetest::RunTexmill(dir.path(), c.args);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.err, run.err);
    if (c.png != nullptr) {
      EXPECT_TRUE(fetest::ReadPngHeader(dir / c.png).valid) << c.png;
    }
  }
}

TEST(FrontEndSafety, LostStandardOutputIsReportedOnce) {
  using fetest::StandardOutput;
  const std::string lost = "Error writing standard output\n";
  const std::string unreadable =
      "Error reading PVR file: " + Joined({"in", "broken.pvr"}) + "\n";
  struct Case {
    const char *label;
    StandardOutput standardOutput;
    Names args;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"full device, report", StandardOutput::kFullDevice, {"-i", "in"},
       lost, 2},
      // Every error line flushes standard output first; those flushes fail
      // too, and the batch goes on to the end.
      {"full device, conversion", StandardOutput::kFullDevice, {"in", "out"},
       unreadable + lost, 2},
      {"full device, quiet", StandardOutput::kFullDevice, {"-q", "in", "out"},
       unreadable, 2},
      {"full device, two files at a time", StandardOutput::kFullDevice,
       {"in", "out", "-j2"}, unreadable + lost, 2},
      {"full device, help", StandardOutput::kFullDevice, {"--help"}, lost, 2},
      {"full device, version", StandardOutput::kFullDevice, {"--version"},
       lost, 2},
      {"closed, conversion", StandardOutput::kClosed, {"in", "out"},
       unreadable + lost, 2},
      {"closed, quiet", StandardOutput::kClosed, {"-q", "in/good.pvr", "out"},
       "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    fetest::TempDir dir;
    dir.MakeDir("in");
    dir.MakeDir("out");
    pvrtest::WriteFile(dir / "in/broken.pvr", Broken());
    pvrtest::WriteFile(dir / "in/good.pvr", Texture(64, 64, 10));
    fetest::RunSetup setup;
    setup.standardOutput = c.standardOutput;
    const fetest::RunResult run = fetest::RunTexmill(dir.path(), c.args, setup);
    EXPECT_EQ(c.status, run.status);
    EXPECT_EQ(c.err, run.err);
    // Nothing meant for standard output ended up in the PNG.
    if (c.args.back() == "out") {
      EXPECT_TRUE(fetest::ReadPngHeader(dir / "out/good.png").valid);
    }
  }

  fetest::TempDir dir;
  fetest::RunSetup setup;
  setup.standardOutput = StandardOutput::kBrokenPipe;
  const fetest::RunResult run = fetest::RunTexmill(dir.path(), {"--help"}, setup);
#ifdef _WIN32
  // Windows has no SIGPIPE: a broken pipe is a failed write like any other.
  EXPECT_EQ(lost, run.err);
  EXPECT_EQ(2, run.status);
#else
  // A broken pipe ends the program the ordinary way.
  EXPECT_EQ(SIGPIPE, run.signal);
#endif
}

// Starts a conversion whose PNG takes a while to write, over an earlier PNG,
// ends the program with `end` while the temporary file exists, and checks
// that the earlier PNG is left as it was and nothing beside it. Returns how
// the program ended.
fetest::RunResult EndWhileWriting(const std::function<void(int)> &end) {
  fetest::TempDir dir;
  const std::string out = dir.MakeDir("out");
  pvrtest::WriteFile(dir / "a.pvr", Texture(4, 4, 11));
  EXPECT_EQ(0, fetest::RunTexmill(dir.path(), {"-q", "a.pvr", "out"}).status);
  const Bytes earlier = pvrtest::ReadFile(out + "/a.png");

  pvrtest::WriteFile(dir / "a.pvr", fetest::SlowTexture(512, 5));
  const int texmill = fetest::StartTexmill(dir.path(), {"-q", "a.pvr", "out"});
  // Wait until the temporary file is there, then end the write.
  const bool writing = fetest::WaitForEntries(out, 2);
  end(texmill);
  const fetest::RunResult run = fetest::WaitForTexmill(texmill);
  EXPECT_TRUE(writing) << "no temporary file appeared";
  EXPECT_EQ(Names{"a.png"}, fetest::SettledNames(out, {"a.png"}));
  EXPECT_EQ(earlier, pvrtest::ReadFile(out + "/a.png"));
  return run;
}

#ifdef _WIN32
// Windows cannot signal another program (console events need a console the
// two share); what ends a program from outside is TerminateProcess, which
// runs no handler at all. The temporary file is marked for deletion while
// it is written, so it goes away with the program all the same.
TEST(FrontEndSafety, TerminatedWriteLeavesNoTemporaryFile) {
  const fetest::RunResult run = EndWhileWriting([](int texmill) {
    Sleep(100);  // the temporary file is marked a moment after it appears
    fetest::TerminateTexmill(texmill, 99);
  });
  EXPECT_EQ(99, run.status);
}
#else
TEST(FrontEndSafety, InterruptedWriteLeavesNoTemporaryFile) {
  for (int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signalNumber));
    const fetest::RunResult run =
        EndWhileWriting([&](int texmill) { kill(texmill, signalNumber); });
    EXPECT_EQ(signalNumber, run.signal);
  }
}
#endif

}  // namespace

// The argument scan, called directly: which settings each command line
// gives and where the scan stops.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "options.h"

namespace texmill {
namespace {

struct ScanCase {
  std::vector<const char *> args;  // without the program name
  ScanStop stop;
  std::string badArgument;         // for kInvalidArgument
  // Expected settings, given as a job that the test compares field by field.
  ConversionJob job;
};

ConversionJob Job() { return ConversionJob(); }

ConversionJob Source(const char *source, const char *destination = nullptr) {
  ConversionJob job;
  job.source = source;
  job.sourceGiven = true;
  if (destination) {
    job.destination = destination;
    job.destinationGiven = true;
  }
  return job;
}

ConversionJob Quiet(ConversionJob job) {
  job.quiet = true;
  return job;
}

ConversionJob Info(ConversionJob job) {
  job.infoOnly = true;
  return job;
}

ConversionJob Encoded(Encoding encoding) {
  ConversionJob job;
  job.forced = true;
  job.forcedFormat.encodingForced = true;
  job.forcedFormat.encoding = encoding;
  return job;
}

ConversionJob Formatted(PixelFormat pixelFormat) {
  ConversionJob job;
  job.forced = true;
  job.forcedFormat.pixelFormatForced = true;
  job.forcedFormat.pixelFormat = pixelFormat;
  return job;
}

ConversionJob Sized(bool width, int32_t value) {
  ConversionJob job;
  job.forced = true;
  if (width) {
    job.forcedFormat.widthForced = true;
    job.forcedFormat.width = value;
  } else {
    job.forcedFormat.heightForced = true;
    job.forcedFormat.height = value;
  }
  return job;
}

ConversionJob Mipmapped(bool hasMipmaps) {
  ConversionJob job;
  job.forced = true;
  job.forcedFormat.mipmapForced = true;
  job.forcedFormat.hasMipmaps = hasMipmaps;
  return job;
}

ConversionJob Simultaneous(int32_t files) {
  ConversionJob job;
  job.simultaneousFiles = files;
  return job;
}

void ExpectSameJob(const ConversionJob &want, const ConversionJob &got) {
  EXPECT_EQ(want.quiet, got.quiet);
  EXPECT_EQ(want.infoOnly, got.infoOnly);
  EXPECT_EQ(want.source, got.source);
  EXPECT_EQ(want.sourceGiven, got.sourceGiven);
  EXPECT_EQ(want.destination, got.destination);
  EXPECT_EQ(want.destinationGiven, got.destinationGiven);
  EXPECT_EQ(want.forced, got.forced);
  const ForcedFormat &w = want.forcedFormat, &g = got.forcedFormat;
  EXPECT_EQ(w.encodingForced, g.encodingForced);
  EXPECT_EQ(w.encoding, g.encoding);
  EXPECT_EQ(w.pixelFormatForced, g.pixelFormatForced);
  EXPECT_EQ(w.pixelFormat, g.pixelFormat);
  EXPECT_EQ(w.widthForced, g.widthForced);
  EXPECT_EQ(w.width, g.width);
  EXPECT_EQ(w.heightForced, g.heightForced);
  EXPECT_EQ(w.height, g.height);
  EXPECT_EQ(w.mipmapForced, g.mipmapForced);
  EXPECT_EQ(w.hasMipmaps, g.hasMipmaps);
  EXPECT_EQ(want.simultaneousFiles, got.simultaneousFiles);
  EXPECT_EQ(want.encode, got.encode);
  EXPECT_EQ(want.globalIndexGiven, got.globalIndexGiven);
  EXPECT_EQ(want.globalIndex, got.globalIndex);
}

// Runs the scan on each case and compares where it stopped and the job.
void CheckScan(const std::vector<ScanCase> &cases) {
  for (const ScanCase &c : cases) {
    std::vector<const char *> argv = {"texmill"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string label;
    for (const char *arg : c.args) label += std::string("[") + arg + "]";
    SCOPED_TRACE(label);
    ConversionJob job;
    const ScanOutcome outcome =
        ScanArguments(static_cast<int>(argv.size()), argv.data(), &job);
    EXPECT_EQ(c.stop, outcome.stop);
    EXPECT_EQ(c.stop == ScanStop::kInvalidArgument ? 1 : 0, outcome.status);
    if (c.stop == ScanStop::kInvalidArgument) {
      EXPECT_EQ(c.badArgument, outcome.argument);
    }
    ExpectSameJob(c.job, job);
  }
}

TEST(FrontEndOptions, ScanTable) {
  const ScanStop kGo = ScanStop::kContinue, kHelp = ScanStop::kHelp,
                 kLongHelp = ScanStop::kLongHelp, kVersion = ScanStop::kVersion,
                 kBad = ScanStop::kInvalidArgument;
  ConversionJob lastWins = Encoded(ENC_VQ);
  ConversionJob mixed = Info(Quiet(Source("a.pvr", "out")));
  mixed.forced = true;
  mixed.forcedFormat.widthForced = true;
  mixed.forcedFormat.width = 64;
  ConversionJob noMip = Mipmapped(false);

  const std::vector<ScanCase> cases = {
      {{}, kGo, "", Job()},
      {{"a.pvr"}, kGo, "", Source("a.pvr")},
      {{"a.pvr", "out"}, kGo, "", Source("a.pvr", "out")},
      {{""}, kGo, "", Source("")},
      // Options are taken wherever they stand, and their letter ignores case.
      {{"a.pvr", "-W64", "out", "-I", "-Q"}, kGo, "", mixed},
      {{"-quiet"}, kGo, "", Quiet(Job())},
      {{"-i123"}, kGo, "", Info(Job())},
      // '/' starts a path here, not an option.
      {{"/q"}, kGo, "", Source("/q")},
      {{"-r"}, kGo, "", Encoded(ENC_RECTANGLE)},
      {{"-T"}, kGo, "", Encoded(ENC_TWIDDLE)},
      {{"-t", "-v"}, kGo, "", lastWins},
      {{"-16x"}, kGo, "", Encoded(ENC_SMALLVQ16)},
      {{"-32"}, kGo, "", Encoded(ENC_SMALLVQ32)},
      {{"-64"}, kGo, "", Encoded(ENC_SMALLVQ64)},
      {{"-0128"}, kGo, "", Encoded(ENC_SMALLVQ128)},
      // The letter is tested before the number: -i16 is info-only.
      {{"-i16"}, kGo, "", Info(Job())},
      {{"-565"}, kGo, "", Formatted(PIXEL_RGB565)},
      {{"-1555"}, kGo, "", Formatted(PIXEL_ARGB1555)},
      {{"-4444"}, kGo, "", Formatted(PIXEL_ARGB4444)},
      {{"-y"}, kGo, "", Formatted(PIXEL_YUV422)},
      {{"-B"}, kGo, "", Formatted(PIXEL_BUMP)},
      {{"-w256"}, kGo, "", Sized(true, 256)},
      {{"-w"}, kGo, "", Sized(true, 0)},
      {{"-wide"}, kGo, "", Sized(true, 0)},
      {{"-w-5"}, kGo, "", Sized(true, -5)},
      {{"-h128px"}, kGo, "", Sized(false, 128)},
      {{"-w99999999999"}, kGo, "", Sized(true, INT32_MAX)},
      {{"-h-99999999999"}, kGo, "", Sized(false, INT32_MIN)},
      {{"-m"}, kGo, "", Mipmapped(true)},
      {{"-m", "-N"}, kGo, "", noMip},
      // -j: files at a time; alone or 0 means one per processor, the last
      // one given counts, and a negative count is refused.
      {{"-j4"}, kGo, "", Simultaneous(4)},
      {{"-J"}, kGo, "", Simultaneous(0)},
      {{"-j8", "-j0"}, kGo, "", Simultaneous(0)},
      {{"-j2", "-J16"}, kGo, "", Simultaneous(16)},
      {{"-j-2"}, kBad, "-j-2", Job()},
      // Help stops the scan: what follows is never read, not even errors.
      {{"-?"}, kHelp, "", Job()},
      {{"-q", "-?"}, kHelp, "", Quiet(Job())},
      {{"-?", "-q", "-x", "a", "b", "c"}, kHelp, "", Job()},
      {{"-?x"}, kHelp, "", Job()},
      {{"--help"}, kLongHelp, "", Job()},
      {{"-q", "--help", "-x"}, kLongHelp, "", Quiet(Job())},
      {{"a.pvr", "--version", "--help"}, kVersion, "", Source("a.pvr")},
      // "--" ends the options; only the first one is taken as that.
      {{"--", "-w.pvr", "-q"}, kGo, "", Source("-w.pvr", "-q")},
      {{"-i", "--", "--", "--help"}, kGo, "", Info(Source("--", "--help"))},
      {{"--", "a", "b", "-?"}, kBad, "-?", Source("a", "b")},
      // Invalid options and a third positional argument stop the scan too.
      {{"-x"}, kBad, "-x", Job()},
      {{"-"}, kBad, "-", Job()},
      {{"--16"}, kBad, "--16", Job()},
      {{"--help="}, kBad, "--help=", Job()},
      {{"--Version"}, kBad, "--Version", Job()},
      {{"-555"}, kBad, "-555", Job()},
      {{"-q", "-%s%n"}, kBad, "-%s%n", Quiet(Job())},
      {{"a.pvr", "b.png", "c.png", "-?"}, kBad, "c.png",
       Source("a.pvr", "b.png")},
  };
  CheckScan(cases);
}

ConversionJob Encoding(ConversionJob job, bool indexGiven = false,
                       uint32_t index = 0) {
  job.encode = true;
  job.globalIndexGiven = indexGiven;
  job.globalIndex = index;
  return job;
}

// -e and -g<n>. -g exists only beside -e: without it every command line
// scans as it always did. With -e, the options that cannot apply to an
// image are refused once the scan is over.
TEST(FrontEndOptions, EncodingOptions) {
  const ScanStop kGo = ScanStop::kContinue, kHelp = ScanStop::kHelp,
                 kBad = ScanStop::kInvalidArgument;
  const std::vector<ScanCase> cases = {
      {{"-e"}, kGo, "", Encoding(Job())},
      {{"png", "-E", "tex"}, kGo, "", Encoding(Source("png", "tex"))},
      {{"-e", "-g5"}, kGo, "", Encoding(Job(), true, 5)},
      {{"-G7", "-e"}, kGo, "", Encoding(Job(), true, 7)},
      {{"-e", "-g1", "-g0"}, kGo, "", Encoding(Job(), true, 0)},
      {{"-e", "-g4294967295"}, kGo, "", Encoding(Job(), true, 4294967295u)},
      {{"-e", "-g000004294967295"}, kGo, "", Encoding(Job(), true, 4294967295u)},
      {{"-e", "-t", "-565"}, kGo, "",
       Encoding([] {
         ConversionJob job = Formatted(PIXEL_RGB565);
         job.forcedFormat.encodingForced = true;
         job.forcedFormat.encoding = ENC_TWIDDLE;
         return job;
       }())},
      {{"-b", "-565", "-e"}, kGo, "", Encoding(Formatted(PIXEL_RGB565))},
      // n is 0 to 4294967295, digits only.
      {{"-e", "-g4294967296"}, kBad, "-g4294967296", Encoding(Job())},
      {{"-e", "-g"}, kBad, "-g", Encoding(Job())},
      {{"-e", "-g-1"}, kBad, "-g-1", Encoding(Job())},
      {{"-e", "-g5x"}, kBad, "-g5x", Encoding(Job())},
      {{"-e", "-g+5"}, kBad, "-g+5", Encoding(Job())},
      // Without -e (an -e after "--" is a path), -g is unknown where it
      // stands.
      {{"-g5"}, kBad, "-g5", Job()},
      {{"-g5", "-?"}, kBad, "-g5", Job()},
      {{"-?", "-g5"}, kHelp, "", Job()},
      {{"-g5", "--", "-e"}, kBad, "-g5", Job()},
      // A PNG brings its own size, and no bump map is made of it: the
      // first of these options on the command line is named.
      {{"-e", "-w64"}, kBad, "-w64", Encoding(Sized(true, 64))},
      {{"-h8", "-e"}, kBad, "-h8", Encoding(Sized(false, 8))},
      {{"-e", "-b"}, kBad, "-b", Encoding(Formatted(PIXEL_BUMP))},
      {{"-565", "-e", "-B"}, kBad, "-B", Encoding(Formatted(PIXEL_BUMP))},
      {{"-e", "-b", "-w8"}, kBad, "-b",
       Encoding([] {
         ConversionJob job = Formatted(PIXEL_BUMP);
         job.forcedFormat.widthForced = true;
         job.forcedFormat.width = 8;
         return job;
       }())},
      {{"-e", "-b", "-?"}, kHelp, "", Encoding(Formatted(PIXEL_BUMP))},
  };
  CheckScan(cases);
}

TEST(FrontEndOptions, LeadingNumberReadsLikeAtoi) {
  const struct {
    const char *text;
    int32_t value;
  } cases[] = {
      {"", 0},         {"abc", 0},        {"16x", 16},
      {"0128", 128},   {"-16", -16},      {"+7", 7},
      {"  42", 42},    {"4 2", 4},        {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},          {"-2147483649", INT32_MIN},
      {"99999999999999999999999", INT32_MAX},
  };
  for (const auto &c : cases) EXPECT_EQ(c.value, LeadingNumber(c.text)) << c.text;
}

}  // namespace
}  // namespace texmill

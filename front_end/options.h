// The run's settings and the scan of the command line that fills them.
#ifndef TEXMILL_FRONT_END_OPTIONS_H
#define TEXMILL_FRONT_END_OPTIONS_H

#include <cstdint>
#include <string>

#include <texmill/pvr.h>

namespace texmill {

// What the forcing options say about the texture, in place of its header.
struct ForcedFormat {
  bool encodingForced = false;
  Encoding encoding = ENC_UNKNOWN;        // -r -t -v -16 -32 -64 -128
  bool pixelFormatForced = false;
  PixelFormat pixelFormat = PIXEL_UNKNOWN;  // -565 -1555 -4444 -y -b
  bool widthForced = false;
  int32_t width = 0;                      // -w<n>
  bool heightForced = false;
  int32_t height = 0;                     // -h<n>
  bool mipmapForced = false;
  bool hasMipmaps = false;                // -n (false) or -m (true)
};

struct ConversionJob {
  bool quiet = false;     // -q: nothing at all on standard output
  bool infoOnly = false;  // -i: report the headers, convert nothing
  std::string source;     // PVR file, wildcard pattern or directory
  bool sourceGiven = false;
  std::string destination;  // PNG file name or destination directory
  bool destinationGiven = false;
  bool forced = false;    // any forcing option: the header is bypassed
  ForcedFormat forcedFormat;
  // -j<n>: how many files are converted at the same time; 0 (-j alone or
  // -j0) means one per processor available to the process. 1, the default,
  // converts one file after another.
  int32_t simultaneousFiles = 1;
  // -e: the other way round, PNG images in and PVR textures out; the
  // forcing options then choose the layout, pixel format and mipmaps.
  bool encode = false;
  // -g<n> (with -e only): a GBIX chunk with globalIndex for the first file
  // of the batch, one more for each next one.
  bool globalIndexGiven = false;
  uint32_t globalIndex = 0;
};

// How the scan ended. kContinue: run the batch (or show the usage when no
// source was given). kHelp: -? was met, exit with status 0 after the banner
// (unless quiet so far) on standard output and the usage on standard error.
// kLongHelp: --help was met, the same with the usage on standard output.
// kVersion: --version was met, print the version and exit with status 0.
// kInvalidArgument: exit with status 1 after "Invalid argument: <argument>".
enum class ScanStop { kContinue, kHelp, kLongHelp, kVersion, kInvalidArgument };

struct ScanOutcome {
  ScanStop stop = ScanStop::kContinue;
  std::string argument;  // the offending argument for kInvalidArgument
  int status = 0;        // the exit status when the scan stops the run
};

// Reads argv[1] .. argv[argc - 1] from left to right into *job, which should
// start default-constructed. Prints nothing and never exits: the caller acts
// on the outcome. An argument that IsOptionStart accepts ('-' here) is an
// option, any other one is positional (the source, then the destination,
// then an error). "--" ends the options: every later argument is
// positional. "--help" and "--version" stop the scan like -?; any other
// argument beginning with "--" is invalid.
//
// -g<n> takes a decimal n from 0 to 4294967295 and is an option only when
// the command line also holds -e (anywhere before "--"); without -e it is
// an invalid argument where it stands, as it always was. With -e, the
// options that cannot apply to a PNG image (-w, -h, and -b as the pixel
// format in force at the end) make the first of them on the command line
// an invalid argument once the scan is over.
ScanOutcome ScanArguments(int argc, const char *const *argv,
                          ConversionJob *job);

// The decimal number at the start of text, read as atoi reads it (leading
// white space and one sign allowed, trailing text ignored, 0 when there are
// no digits), except that values beyond the int range are held at its ends.
int32_t LeadingNumber(const char *text);

}  // namespace texmill

#endif

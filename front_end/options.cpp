#include "options.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace texmill {

int32_t LeadingNumber(const char *text) {
  // strtol reads the same text as atoi, but reports overflow by saturating
  // where atoi's result would be undefined.
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

namespace {

char OptionLetter(const char *argument) {
  return static_cast<char>(
      std::tolower(static_cast<unsigned char>(argument[1])));
}

// n of -g<n>: decimal digits and nothing else (leading zeros allowed), at
// most 4294967295.
bool ParseGlobalIndex(const char *text, uint32_t *index) {
  uint64_t value = 0;
  const char *digit = text;
  for (; *digit >= '0' && *digit <= '9'; ++digit) {
    value = value * 10 + static_cast<uint64_t>(*digit - '0');
    if (value > UINT32_MAX) return false;
  }
  if (digit == text || *digit != '\0') return false;
  *index = static_cast<uint32_t>(value);
  return true;
}

// Whether the command line asks for encoding: an option -e before any "--".
// Options are order-free, so -g must know this before the scan reaches -e.
bool HasEncodeOption(int argc, const char *const *argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (IsOptionStart(argv[i][0]) && OptionLetter(argv[i]) == 'e') return true;
  }
  return false;
}

void ForceEncoding(ConversionJob *job, Encoding encoding) {
  job->forcedFormat.encoding = encoding;
  job->forcedFormat.encodingForced = true;
  job->forced = true;
}

void ForcePixelFormat(ConversionJob *job, PixelFormat pixelFormat) {
  job->forcedFormat.pixelFormat = pixelFormat;
  job->forcedFormat.pixelFormatForced = true;
  job->forced = true;
}

// Applies one option; false when it is not one the program knows (or a
// negative -j count). The tests run in a fixed order and the first match
// wins, so "-i16" is -i and "-16x" is -16. -g is known only on a command
// line that encodes.
bool ApplyOption(const char *argument, bool encoding, ConversionJob *job) {
  const char *text = argument + 1;  // after the '-'
  const char letter = OptionLetter(argument);
  const int32_t number = LeadingNumber(text);
  ForcedFormat &forced = job->forcedFormat;

  if (letter == 'i') {
    job->infoOnly = true;
  } else if (letter == 'q') {
    job->quiet = true;
  } else if (letter == 'r') {
    ForceEncoding(job, ENC_RECTANGLE);
  } else if (letter == 't') {
    ForceEncoding(job, ENC_TWIDDLE);
  } else if (letter == 'v') {
    ForceEncoding(job, ENC_VQ);
  } else if (number == 16) {
    ForceEncoding(job, ENC_SMALLVQ16);
  } else if (number == 32) {
    ForceEncoding(job, ENC_SMALLVQ32);
  } else if (number == 64) {
    ForceEncoding(job, ENC_SMALLVQ64);
  } else if (number == 128) {
    ForceEncoding(job, ENC_SMALLVQ128);
  } else if (number == 565) {
    ForcePixelFormat(job, PIXEL_RGB565);
  } else if (number == 1555) {
    ForcePixelFormat(job, PIXEL_ARGB1555);
  } else if (number == 4444) {
    ForcePixelFormat(job, PIXEL_ARGB4444);
  } else if (letter == 'y') {
    ForcePixelFormat(job, PIXEL_YUV422);
  } else if (letter == 'b') {
    ForcePixelFormat(job, PIXEL_BUMP);
  } else if (letter == 'w') {
    forced.width = LeadingNumber(text + 1);
    forced.widthForced = true;
    job->forced = true;
  } else if (letter == 'h') {
    forced.height = LeadingNumber(text + 1);
    forced.heightForced = true;
    job->forced = true;
  } else if (letter == 'n') {
    forced.hasMipmaps = false;
    forced.mipmapForced = true;
    job->forced = true;
  } else if (letter == 'm') {
    forced.hasMipmaps = true;
    forced.mipmapForced = true;
    job->forced = true;
  } else if (letter == 'j') {
    const int32_t count = LeadingNumber(text + 1);
    if (count < 0) return false;
    job->simultaneousFiles = count;
  } else if (letter == 'e') {
    job->encode = true;
  } else if (letter == 'g' && encoding) {
    if (!ParseGlobalIndex(text + 1, &job->globalIndex)) return false;
    job->globalIndexGiven = true;
  } else {
    return false;
  }
  return true;
}

ScanOutcome Stop(ScanStop stop, const char *argument, int status) {
  ScanOutcome outcome;
  outcome.stop = stop;
  outcome.argument = argument;
  outcome.status = status;
  return outcome;
}

}  // namespace

ScanOutcome ScanArguments(int argc, const char *const *argv,
                          ConversionJob *job) {
  const bool encoding = HasEncodeOption(argc, argv);
  // What an encoding run refuses once every option is known: the first -w
  // or -h, and the -b that set the pixel format last (0: none).
  int firstSize = 0;
  int lastBump = 0;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char *argument = argv[i];
    if (!optionsEnded && IsOptionStart(argument[0])) {
      if (std::strcmp(argument, "--") == 0) {
        optionsEnded = true;
        continue;
      }
      // Help and version end the scan at once: later arguments are not even
      // looked at.
      if (std::strcmp(argument, "--help") == 0)
        return Stop(ScanStop::kLongHelp, argument, 0);
      if (std::strcmp(argument, "--version") == 0)
        return Stop(ScanStop::kVersion, argument, 0);
      if (argument[1] == '?') return Stop(ScanStop::kHelp, argument, 0);
      if (!ApplyOption(argument, encoding, job))
        return Stop(ScanStop::kInvalidArgument, argument, 1);
      const char letter = OptionLetter(argument);
      if ((letter == 'w' || letter == 'h') && firstSize == 0) firstSize = i;
      if (letter == 'b') lastBump = i;
    } else if (!job->sourceGiven) {
      job->source = argument;
      job->sourceGiven = true;
    } else if (!job->destinationGiven) {
      job->destination = argument;
      job->destinationGiven = true;
    } else {
      return Stop(ScanStop::kInvalidArgument, argument, 1);
    }
  }
  if (job->encode) {
    // A PNG image brings its own size, and there is no bump map to make of
    // its colours.
    if (job->forcedFormat.pixelFormat != PIXEL_BUMP) lastBump = 0;
    const int refused = firstSize == 0   ? lastBump
                        : lastBump == 0 ? firstSize
                                        : std::min(firstSize, lastBump);
    if (refused != 0)
      return Stop(ScanStop::kInvalidArgument, argv[refused], 1);
  }
  return ScanOutcome();
}

}  // namespace texmill

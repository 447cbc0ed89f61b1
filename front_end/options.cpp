#include "options.h"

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
// wins, so "-i16" is -i and "-16x" is -16.
bool ApplyOption(const char *argument, ConversionJob *job) {
  const char *text = argument + 1;  // after the '-'
  const char letter =
      static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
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
      if (!ApplyOption(argument, job))
        return Stop(ScanStop::kInvalidArgument, argument, 1);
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
  return ScanOutcome();
}

}  // namespace texmill

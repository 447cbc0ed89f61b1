// Fuzz harness: the front end's argument scan (ScanArguments, LeadingNumber)
// and the wildcard match its directory enumeration uses (MatchWildcard).
//
// Input: the arguments after the program name, separated by NUL bytes (an
// input without NUL is one argument; every NUL starts another, possibly
// empty, one).
//
// The scan is compared with a plain model of the option table: an argument
// beginning with '-' is an option, tested in table order on its letter (the
// character after the '-', lower-cased) and its number (the leading decimal
// number after the '-', held at the int range); the first match wins; '?'
// stops the scan with status 0; an unknown option, -j with a negative count
// or a third positional argument stops it with status 1. "--" makes every
// later argument positional; "--help" and "--version" stop the scan with
// status 0. -e turns encoding on; -g<n> (digits only, at most 4294967295)
// is an option only when an argument before any "--" is -e, else unknown;
// with -e the first of the -w/-h options and the -b that set the pixel
// format last (if bump is still the format at the end) stops the scan with
// status 1 once the whole command line is read. The whole job is compared,
// also after a stop. The source, taken as a wildcard pattern, is then
// matched against every other argument and compared with a
// dynamic-programming matcher.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "options.h"
#include "platform.h"

namespace {

using texmill::ConversionJob;
using texmill::ScanOutcome;
using texmill::ScanStop;

// The decimal number at the start of text, as atoi reads it, held at the
// ends of the 32-bit range.
int32_t Number(const char *text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

ScanOutcome Stop(ScanStop stop, const char *argument, int status) {
  ScanOutcome outcome;
  outcome.stop = stop;
  outcome.argument = argument;
  outcome.status = status;
  return outcome;
}

// n of -g<n>: digits only (leading zeros allowed), at most 4294967295.
bool Index(const char *text, uint32_t *index) {
  const size_t length = std::strlen(text);
  if (length == 0) return false;
  for (size_t k = 0; k < length; ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  const unsigned long long value = std::strtoull(text, nullptr, 10);
  if (value > 4294967295ull) return false;
  *index = static_cast<uint32_t>(value);
  return true;
}

ScanOutcome Model(const std::vector<const char *> &argv, ConversionJob *job) {
  texmill::ForcedFormat &f = job->forcedFormat;
  bool encoding = false;
  for (size_t i = 1; i < argv.size() && std::strcmp(argv[i], "--") != 0; ++i)
    if (argv[i][0] == '-' && std::tolower(static_cast<unsigned char>(argv[i][1])) == 'e')
      encoding = true;
  size_t firstSize = 0, lastBump = 0;
  bool ended = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    const char *a = argv[i];
    if (!ended && std::strcmp(a, "--") == 0) {
      ended = true;
      continue;
    }
    if (!ended && std::strcmp(a, "--help") == 0)
      return Stop(ScanStop::kLongHelp, a, 0);
    if (!ended && std::strcmp(a, "--version") == 0)
      return Stop(ScanStop::kVersion, a, 0);
    if (ended || a[0] != '-') {
      if (!job->sourceGiven) {
        job->source = a;
        job->sourceGiven = true;
      } else if (!job->destinationGiven) {
        job->destination = a;
        job->destinationGiven = true;
      } else {
        return Stop(ScanStop::kInvalidArgument, a, 1);
      }
      continue;
    }
    const char letter =
        static_cast<char>(std::tolower(static_cast<unsigned char>(a[1])));
    const int32_t number = Number(a + 1);
    bool layout = false, format = false;
    if (letter == '?') return Stop(ScanStop::kHelp, a, 0);
    if (letter == 'i') job->infoOnly = true;
    else if (letter == 'q') job->quiet = true;
    else if (letter == 'r') layout = (f.encoding = ENC_RECTANGLE, true);
    else if (letter == 't') layout = (f.encoding = ENC_TWIDDLE, true);
    else if (letter == 'v') layout = (f.encoding = ENC_VQ, true);
    else if (number == 16) layout = (f.encoding = ENC_SMALLVQ16, true);
    else if (number == 32) layout = (f.encoding = ENC_SMALLVQ32, true);
    else if (number == 64) layout = (f.encoding = ENC_SMALLVQ64, true);
    else if (number == 128) layout = (f.encoding = ENC_SMALLVQ128, true);
    else if (number == 565) format = (f.pixelFormat = PIXEL_RGB565, true);
    else if (number == 1555) format = (f.pixelFormat = PIXEL_ARGB1555, true);
    else if (number == 4444) format = (f.pixelFormat = PIXEL_ARGB4444, true);
    else if (letter == 'y') format = (f.pixelFormat = PIXEL_YUV422, true);
    else if (letter == 'b') format = (f.pixelFormat = PIXEL_BUMP, true);
    else if (letter == 'w') {
      f.width = Number(a + 2);
      f.widthForced = job->forced = true;
    } else if (letter == 'h') {
      f.height = Number(a + 2);
      f.heightForced = job->forced = true;
    } else if (letter == 'n' || letter == 'm') {
      f.hasMipmaps = letter == 'm';
      f.mipmapForced = job->forced = true;
    } else if (letter == 'j' && Number(a + 2) >= 0) {
      job->simultaneousFiles = Number(a + 2);
    } else if (letter == 'e') {
      job->encode = true;
    } else if (letter == 'g' && encoding) {
      if (!Index(a + 2, &job->globalIndex))
        return Stop(ScanStop::kInvalidArgument, a, 1);
      job->globalIndexGiven = true;
    } else {
      return Stop(ScanStop::kInvalidArgument, a, 1);
    }
    if (layout) f.encodingForced = job->forced = true;
    if (format) f.pixelFormatForced = job->forced = true;
    if ((letter == 'w' || letter == 'h') && firstSize == 0) firstSize = i;
    if (letter == 'b') lastBump = i;
  }
  if (job->encode) {
    if (f.pixelFormat != PIXEL_BUMP) lastBump = 0;
    size_t refused = firstSize;
    if (lastBump != 0 && (refused == 0 || lastBump < refused)) refused = lastBump;
    if (refused != 0) return Stop(ScanStop::kInvalidArgument, argv[refused], 1);
  }
  return ScanOutcome();
}

bool SameJob(const ConversionJob &a, const ConversionJob &b) {
  const texmill::ForcedFormat &f = a.forcedFormat, &g = b.forcedFormat;
  return a.quiet == b.quiet && a.infoOnly == b.infoOnly &&
         a.source == b.source && a.sourceGiven == b.sourceGiven &&
         a.destination == b.destination &&
         a.destinationGiven == b.destinationGiven && a.forced == b.forced &&
         f.encodingForced == g.encodingForced && f.encoding == g.encoding &&
         f.pixelFormatForced == g.pixelFormatForced &&
         f.pixelFormat == g.pixelFormat && f.widthForced == g.widthForced &&
         f.width == g.width && f.heightForced == g.heightForced &&
         f.height == g.height && f.mipmapForced == g.mipmapForced &&
         f.hasMipmaps == g.hasMipmaps &&
         a.simultaneousFiles == b.simultaneousFiles && a.encode == b.encode &&
         a.globalIndexGiven == b.globalIndexGiven &&
         a.globalIndex == b.globalIndex;
}

char Fold(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// '*' any run, '?' one character, letters without regard to case.
bool Matches(const std::string &pattern, const std::string &name) {
  // row[j]: pattern[0, i) matches name[0, j).
  std::vector<char> row(name.size() + 1, 0), next(name.size() + 1);
  row[0] = 1;
  for (char p : pattern) {
    next[0] = p == '*' && row[0];
    for (size_t j = 1; j <= name.size(); ++j) {
      if (p == '*')
        next[j] = row[j] || next[j - 1];
      else
        next[j] = row[j - 1] && (p == '?' || Fold(p) == Fold(name[j - 1]));
    }
    row.swap(next);
  }
  return row[name.size()] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Split at every NUL; each piece keeps its own terminator in storage.
  std::vector<std::string> pieces(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      pieces.emplace_back();
    else
      pieces.back().push_back(static_cast<char>(data[i]));
  }
  std::vector<const char *> argv{"texmill"};
  for (const std::string &piece : pieces) argv.push_back(piece.c_str());

  ConversionJob job;
  const ScanOutcome outcome = texmill::ScanArguments(
      static_cast<int>(argv.size()), argv.data(), &job);
  ConversionJob modelJob;
  const ScanOutcome expected = Model(argv, &modelJob);
  FUZZ_CHECK(outcome.stop == expected.stop);
  FUZZ_CHECK(outcome.status == expected.status);
  if (outcome.stop != ScanStop::kContinue)
    FUZZ_CHECK(outcome.argument == expected.argument);
  FUZZ_CHECK(SameJob(job, modelJob));

  for (const std::string &piece : pieces)
    FUZZ_CHECK(texmill::LeadingNumber(piece.c_str()) == Number(piece.c_str()));

  for (size_t i = 1; i < pieces.size(); ++i)
    FUZZ_CHECK(texmill::MatchWildcard(pieces[0], pieces[i]) ==
               Matches(pieces[0], pieces[i]));
  return 0;
}

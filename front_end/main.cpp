// texmill: converts Dreamcast PVR textures into PNG images, and with -e PNG
// images into PVR textures.
//
// Exit status: 0 when every matched file was converted (with -i: every
// report was of a supported texture), or help or the version was asked for;
// 1 for an invalid argument or a missing source; 2 when the batch ran and
// anything failed (nothing matched, a file could not be read, converted or
// written, a report said "Bad file" or "Unsupported format") or standard
// output could not be written. The same holds for encoding.
#include <cstdio>

#include <texmill/pvr.h>

#include "batch.h"
#include "encode_batch.h"
#include "messages.h"
#include "options.h"
#include "platform.h"
#include "png_writer.h"

namespace {

using namespace texmill;

constexpr int kSucceeded = 0;
constexpr int kUnusable = 1;  // invalid argument or no source
constexpr int kFailed = 2;    // the batch ran and something failed

int Run(int argc, char **argv) {
  ConversionJob job;
  const ScanOutcome outcome = ScanArguments(argc, argv, &job);
  switch (outcome.stop) {
    case ScanStop::kInvalidArgument:
      PrintError("Invalid argument: %s\n", outcome.argument.c_str());
      return kUnusable;
    case ScanStop::kHelp:
    case ScanStop::kLongHelp:
      // Only the options read before the help option count here.
      PrintMessage(job.quiet, "\n%s\n\n", kBanner);
      PrintUsage(outcome.stop == ScanStop::kHelp ? stderr : stdout);
      return kSucceeded;
    case ScanStop::kVersion:
      std::printf("texmill %s\n", PvrVersionString());
      return kSucceeded;
    case ScanStop::kContinue:
      break;
  }

  PrintMessage(job.quiet, "\n%s\n\n", kBanner);
  if (!job.sourceGiven) {
    PrintUsage(stderr);
    return kUnusable;
  }
  const bool succeeded = job.encode ? RunEncodeBatch(job) : RunBatch(job);
  return succeeded ? kSucceeded : kFailed;
}

}  // namespace

int main(int argc, char **argv) {
  ReserveStandardDescriptors();
  // A PNG being written when the program is interrupted or terminated must
  // not stay behind as a temporary file.
  InstallTerminationCleanup(RemovePngTemporaries);
  const int status = Run(argc, argv);
  // Lost output is a failure too, reported once, whatever else happened.
  if (!FinishStandardOutput() && status == kSucceeded) return kFailed;
  return status;
}

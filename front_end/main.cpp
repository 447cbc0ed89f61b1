// texmill: converts Dreamcast PVR textures into PNG images.
//
// Exit status: 0 when the command line was usable (also when single files
// fail to convert) or help was asked for; 1 for an invalid argument or a
// missing source.
#include "batch.h"
#include "messages.h"
#include "options.h"

int main(int argc, char **argv) {
  using namespace texmill;
  ConversionJob job;
  const ScanOutcome outcome = ScanArguments(argc, argv, &job);
  switch (outcome.stop) {
    case ScanStop::kInvalidArgument:
      PrintError("Invalid argument: %s\n", outcome.argument.c_str());
      return outcome.status;
    case ScanStop::kHelp:
      // Only the options read before -? count here.
      PrintMessage(job.quiet, "\n%s\n\n", kBanner);
      PrintUsage();
      return outcome.status;
    case ScanStop::kContinue:
      break;
  }

  PrintMessage(job.quiet, "\n%s\n\n", kBanner);
  if (!job.sourceGiven) {
    PrintUsage();
    return 1;
  }
  RunBatch(job);
  return 0;
}

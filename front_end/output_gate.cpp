/*
 * Applies the run's output rules: ClaimOutput refuses a path that OutputIsProtected matches by
 * file identity against the run's inputs, the conversion's own source or, without a shared
 * destination, an earlier placed output. PlaceOutput moves the pending file into place and records
 * it in outputs->written for later claims. Both report refusal or failure through
 * ReportUnwritable.
 */
#include "output_gate.h"

#include "messages.h"
#include "platform.h"

namespace texmill {

void ReportUnwritable(const FileState &state) {
  PrintError(state.outputIsTexture ? "Error creating PVR file: %s\n"
                                   : "Error creating PNG file: %s\n",
             state.outputPath.c_str());
}

bool OutputIsProtected(const FileState &state, const RunOutputs &outputs) {
  FileIdentity output;
  // A path without an identity, such as one not yet created, is never protected.
  if (!GetFileIdentity(state.outputPath, &output)) return false;  // new file
  if (outputs.inputs.count(output) != 0) return true;
  // The file the texture comes from, also when it was not among the
  // matched files.
  FileIdentity input;
  if (GetFileIdentity(state.source.filePath, &input) && input == output)
    return true;
  return !outputs.sharedDestination && outputs.written.count(output) != 0;
}

bool ClaimOutput(const FileState &state, const RunOutputs &outputs) {
  if (!OutputIsProtected(state, outputs)) return true;
  ReportUnwritable(state);
  return false;
}

bool PlaceOutput(const FileState &state, PendingPng *png,
                 RunOutputs *outputs) {
  if (!png->Place()) {
    ReportUnwritable(state);
    return false;
  }
  FileIdentity written;
  // The identity is read only after placing, since the path may not have existed before; if it
  // cannot be read, the file goes unrecorded.
  if (GetFileIdentity(state.outputPath, &written))
    outputs->written.insert(written);
  return true;
}

}  // namespace texmill

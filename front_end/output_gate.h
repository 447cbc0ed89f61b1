// Where the PNGs of a run go: the rules that keep a run from destroying
// what it must keep, and the gate every conversion passes its PNG through,
// which applies them at once or, in a parallel batch, in the order of the
// files.
#ifndef TEXMILL_FRONT_END_OUTPUT_GATE_H
#define TEXMILL_FRONT_END_OUTPUT_GATE_H

#include <string>

#include "file_state.h"
#include "platform.h"
#include "png_writer.h"

namespace texmill {

// Reports on standard error that state.outputPath cannot be written: "Error
// creating PNG file", or "Error creating PVR file" for a texture.
void ReportUnwritable(const FileState &state);

// Whether writing state.outputPath would destroy something the run must
// keep: a file the run reads (the input itself or any other matched file,
// however it is named), or a PNG that an earlier file of the run wrote
// there, unless the destination is shared.
bool OutputIsProtected(const FileState &state, const RunOutputs &outputs);

// true when state.outputPath may be written; otherwise reports "Error
// creating PNG file" ("Error creating PVR file" for a texture) on standard
// error and returns false.
bool ClaimOutput(const FileState &state, const RunOutputs &outputs);

// Puts png (a PNG, or the texture WritePendingFile wrote) in place at
// state.outputPath and records the file in outputs; reports the error as
// ClaimOutput does and returns false when it cannot.
bool PlaceOutput(const FileState &state, PendingPng *png,
                 RunOutputs *outputs);

// What a conversion does with its output path, in this order: Claim before
// anything is read, Place with the PNG written to a temporary file (only
// when it was), Close once the conversion has printed its last line. A file
// whose PNGs go into a folder of their own asks for it with MakeFolder
// before the first of them.
class OutputGate {
 public:
  virtual ~OutputGate() = default;
  // Creates the folder at path (not its parents) unless it is one already.
  virtual void MakeFolder(const std::string &path) = 0;
  // Whether the PNG may be written; a refusal has been reported.
  virtual bool Claim(const FileState &state) = 0;
  // Whether the PNG is in place; a failure has been reported.
  virtual bool Place(const FileState &state, PendingPng png) = 0;
  virtual void Close() = 0;
};

// The gate of a one-at-a-time run: every decision is made when asked.
class ImmediateGate : public OutputGate {
 public:
  explicit ImmediateGate(RunOutputs *outputs) : outputs_(outputs) {}
  void MakeFolder(const std::string &path) override { MakeDirectory(path); }
  bool Claim(const FileState &state) override {
    return ClaimOutput(state, *outputs_);
  }
  bool Place(const FileState &state, PendingPng png) override {
    return PlaceOutput(state, &png, outputs_);
  }
  void Close() override {}

 private:
  RunOutputs *outputs_;
};

}  // namespace texmill

#endif

// Conversion of one probed texture into a PNG file.
#ifndef TEXMILL_FRONT_END_CONVERT_H
#define TEXMILL_FRONT_END_CONVERT_H

#include "file_state.h"
#include "options.h"

namespace texmill {

// Reads the largest mip level of the texture state.source describes (by its
// header, or as the forcing options describe it when job.forced; a span of a
// stream is read as if it were a file of its own) and writes it to
// state.outputPath: RGBA for ARGB1555 and ARGB4444, RGB otherwise. Progress
// goes to standard output unless quiet; a failure is reported on standard
// error with the path concerned (state.inputPath for the texture), and the
// caller goes on with the next file.
//
// An output path that names the file the texture comes from, or (unless the
// destination is shared) a PNG that this run wrote before, is refused with
// "Error creating PNG file" before anything is read. A PNG written is
// recorded in outputs. Returns true when the PNG was written.
bool ConvertFile(const ConversionJob &job, const FileState &state,
                 RunOutputs *outputs);

// Whether writing state.outputPath would destroy something this run must
// keep: the file the input comes from (state.source.filePath, the same
// file however it is named), or a file that an earlier file of the run
// wrote there (unless the destination is shared).
bool OutputIsProtected(const FileState &state, const RunOutputs &outputs);

}  // namespace texmill

#endif

// Conversion of one probed texture into a PNG file.
#ifndef TEXMILL_FRONT_END_CONVERT_H
#define TEXMILL_FRONT_END_CONVERT_H

#include "file_state.h"
#include "options.h"
#include "output_gate.h"

namespace texmill {

// Reads the largest mip level of the texture state.source describes (by its
// header, or as the forcing options describe it when job.forced; a span of a
// stream is read as if it were a file of its own) and writes it to
// state.outputPath: RGBA for ARGB1555 and ARGB4444, RGB otherwise. Progress
// goes to standard output unless quiet; a failure is reported on standard
// error with the path concerned (state.inputPath for the texture), and the
// caller goes on with the next file.
//
// The gate is asked before anything is read whether the output may be
// written, and puts the PNG in place (OutputGate). Returns true when the PNG
// was written.
bool ConvertFile(const ConversionJob &job, const FileState &state,
                 OutputGate *gate);

}  // namespace texmill

#endif

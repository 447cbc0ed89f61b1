// Converting several files at the same time, with the printed output, the
// PNGs and the outcome of a run that converts them one after another.
#ifndef TEXMILL_FRONT_END_PARALLEL_BATCH_H
#define TEXMILL_FRONT_END_PARALLEL_BATCH_H

#include <cstddef>
#include <functional>

#include "file_state.h"
#include "output_gate.h"

namespace texmill {

// The whole work of one matched file: probes, reports and converts file
// number index, prints through PrintMessage and PrintError, hands every PNG
// it makes (any number) through gate, and returns whether it succeeded.
using FileWork = std::function<bool(size_t index, OutputGate *gate)>;

// Runs work for the files 0 .. count - 1 on up to `threads` threads, so at
// most that many files are being converted (textures in memory, files open
// for reading) at any time. Each file's output is held back and released
// whole, standard output and standard error as they would have been
// interleaved, strictly in file order; at most 4 x threads files are taken
// and not yet released, each holding its printed lines and its PNGs in
// closed temporary files. The gate's decisions (may the PNG be written, is
// it in place) are made at release, against outputs as the earlier files
// left it, so that a PNG of a later file never takes the place of an
// earlier one's. With one thread (or when no thread can be started) the
// files run one after another on the calling thread, every decision made at
// once and nothing held back. Returns true when every file succeeded.
bool RunInParallel(size_t count, int threads, const FileWork &work,
                   RunOutputs *outputs);

}  // namespace texmill

#endif

// The batch loop: expands the source into directory entries, probes and
// reports each one and hands it to the conversion.
#ifndef TEXMILL_FRONT_END_BATCH_H
#define TEXMILL_FRONT_END_BATCH_H

#include <cstddef>
#include <string>
#include <vector>

#include "file_state.h"
#include "options.h"
#include "output_gate.h"
#include "parallel_batch.h"
#include "platform.h"

namespace texmill {

// The most files converted at the same time, whatever -j asks for: each
// holds a texture in memory and up to two files open.
constexpr size_t kMostFilesAtATime = 256;

// Runs the whole batch for job; failures of single files are reported and
// the next file is taken. Returns true when every file succeeded: something
// matched, and every matched file was converted (with -i: every report was
// of a texture the library can read). Directories are skipped; a source
// that matches nothing else fails. With -j several files are converted at
// the same time; what is printed, written and returned stays the same.
bool RunBatch(const ConversionJob &job);

// Runs work for each of entries, the files pattern matched (every one of
// them is an input the run must not replace): one after another, or with -j
// several at the same time, with what is printed, written and returned the
// same either way (RunInParallel). Returns true when every file succeeded.
bool RunMatchedFiles(const ConversionJob &job, const std::string &pattern,
                     const std::vector<DirectoryEntry> &entries,
                     bool sharedDestination, const FileWork &work);

// Probes the texture state->source describes, applies the forcing options,
// prints the report and (unless -i) converts it to state->outputPath, as
// for every file of the batch. Returns true when it succeeded: converted,
// or with -i reported as a texture the library can read.
bool HandleTexture(const ConversionJob &job, FileState *state,
                   OutputGate *gate);

// The six report lines of a texture after its paths (global index, size,
// data size, pixel format, encoding, mipmaps), or nothing when quiet.
void PrintTextureLines(bool quiet, const TextureInfo &info);

// Sets info->dataSize to what the texture's size, format, encoding and
// level count (mipmaps when more than one) need.
void SetDataSize(TextureInfo *info);

// The enumeration pattern for a source: the source itself when it holds a
// wildcard or ends in ".pvr", ".pvm" or ".prs" (any case), else the "*.pvr"
// files inside it.
std::string ExpandSource(const std::string &source);

// Every pattern the source is enumerated with: ExpandSource's, and for a
// folder also the "*.pvm" files inside it.
std::vector<std::string> SourcePatterns(const std::string &source);

// The files the patterns match, in byte-wise order of their names over all
// patterns; directories are skipped, so patterns that match nothing else
// match nothing.
std::vector<DirectoryEntry> MatchingFiles(
    const std::vector<std::string> &patterns);

// Whether text ends with suffix (given in lower case), ignoring case.
bool EndsWithNoCase(const std::string &text, const char *suffix);

// The path of the entry called name that pattern enumerated: the pattern's
// directory part joined with name, or name alone when there is none.
std::string InputPathFor(const std::string &pattern, const std::string &name);

// name up to its last dot, or all of it when it has none.
std::string BaseNameOf(const std::string &name);

// Whether the destination is one output file name (ends in extension, any
// case: ".png", or ".pvr" when encoding), to which every file of the batch
// is written.
bool HasSharedDestination(const ConversionJob &job,
                          const char *extension = ".png");

// Where the output for baseName goes: the destination itself when it ends
// in extension (any case), else baseName + extension in the destination
// directory, else in the current directory.
std::string OutputPathFor(const ConversionJob &job, const std::string &baseName,
                          const char *extension = ".png");

// Replaces the probed fields that the forcing options give, recomputes the
// level count when mipmap presence is forced, and recomputes the data size.
void ApplyForcing(const ForcedFormat &forced, TextureInfo *info);

}  // namespace texmill

#endif

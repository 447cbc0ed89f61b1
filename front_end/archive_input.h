// The inputs that are more than one texture read by name: texture archives
// (PVM), whose every entry becomes a PNG of its own, and PRS-compressed
// files, which are decompressed into memory and then handled by what they
// hold. Each function here handles one matched file of the batch.
#ifndef TEXMILL_FRONT_END_ARCHIVE_INPUT_H
#define TEXMILL_FRONT_END_ARCHIVE_INPUT_H

#include <cstddef>
#include <string>
#include <vector>

#include <texmill/pvr.h>

#include "file_state.h"
#include "options.h"
#include "output_gate.h"

namespace texmill {

// Whether name ends in ".prs" (any case): a compressed file.
bool IsCompressedName(const std::string &name);

// The base name of the outputs made from the file called name: name without
// a ".prs" ending (any case), then up to its last dot ("TITLE.PVM.PRS" gives
// "TITLE", "a.b.pvr" gives "a.b").
std::string OutputBaseNameOf(const std::string &name);

// The folder an archive's PNGs go into, inside the destination: its base
// name, with "_" appended when that is empty, "." or "..", which name no
// folder of the archive's own, and on Windows changed by AvoidReservedName.
std::string ArchiveFolderName(const std::string &baseName);

// The PNG base names of an archive's entries, in table order. Each is the
// entry's table name with every byte other than ASCII letters, digits, '-',
// '_' and '.' made '_'; an empty name, "." or ".." becomes the entry number
// in decimal; on Windows AvoidReservedName changes a device name such as
// "aux" ("aux_"). A name an earlier entry already has (letters compared without
// regard to case, as some file systems do) gets '_' and the entry number
// appended, and then '_' and the entry's position in the table until it is
// unique. No result holds a path separator or climbs out of a folder.
std::vector<std::string> EntryBaseNames(const PvrArchiveEntry *entries,
                                        size_t count);

// When the regular file at inputPath (matched as name) starts with "PVMH",
// whatever its name: converts every texture of the archive into the folder
// ArchiveFolderName(base name) inside the destination (or, with -i, reports
// each), sets *succeeded and returns true. Each entry is handled as a file
// is, reported as "<inputPath>:<entry base name>". A broken table or chunk
// walk is reported as "Error reading PVR file: <inputPath>" after the
// entries before the fault were handled, and fails the archive.
//
// Returns false, having printed nothing, for any other file: the caller
// handles it as one texture.
bool HandleIfArchive(const ConversionJob &job, const std::string &inputPath,
                     const std::string &name, OutputGate *gate,
                     bool *succeeded);

// Decompresses the PRS file at inputPath (matched as name) and handles what
// it holds as a file of that content: an archive ("PVMH"), one texture
// ("GBIX" or "PVRT"), or neither, which gets "Error reading PVR file:
// <inputPath>" as does a file that cannot be read or decompressed within
// PVR_PRS_DEFAULT_LIMIT. Outputs are named by OutputBaseNameOf(name);
// reports show inputPath. Returns true when it succeeded.
bool HandleCompressedFile(const ConversionJob &job,
                          const std::string &inputPath,
                          const std::string &name, OutputGate *gate);

}  // namespace texmill

#endif

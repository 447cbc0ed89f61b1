// The encoding batch (-e): PNG images in, PVR textures out. Sources,
// destinations, the report, the exit status and the protection of files
// follow the decoding batch, with the roles of the two formats swapped.
#ifndef TEXMILL_FRONT_END_ENCODE_BATCH_H
#define TEXMILL_FRONT_END_ENCODE_BATCH_H

#include <string>

#include "options.h"

namespace texmill {

// Encodes every PNG file the source matches, in name order; failures of
// single files are reported and the next file is taken. Returns true when
// something matched and every matched file was encoded (with -i: every
// report was of an image that can be encoded as chosen).
bool RunEncodeBatch(const ConversionJob &job);

// The enumeration pattern for a source: the source itself when it holds a
// wildcard or ends in ".png" (any case), else the "*.png" files inside it.
std::string ExpandPngSource(const std::string &source);

// Where the texture for baseName goes: the destination itself when it ends
// in ".pvr" (any case), else a file in the destination directory, else a
// file in the current directory.
std::string PvrOutputPathFor(const ConversionJob &job,
                             const std::string &baseName);

}  // namespace texmill

#endif

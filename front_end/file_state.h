// What the batch loop knows about one directory entry, rebuilt for every
// entry and handed to the per-file conversion, and the files of the run.
#ifndef TEXMILL_FRONT_END_FILE_STATE_H
#define TEXMILL_FRONT_END_FILE_STATE_H

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include <texmill/pvr.h>

#include "platform.h"

namespace texmill {

// The header probe's seven outputs, in PvrGetInfo's order.
struct TextureInfo {
  int32_t width = 0;
  int32_t height = 0;
  PixelFormat pixelFormat = PIXEL_UNKNOWN;
  Encoding encoding = ENC_UNKNOWN;
  int32_t levelCount = 0;
  uint32_t globalIndex = 0;
  int32_t dataSize = 0;
};

// Where a texture's bytes come from: a file read by name, or a span of an
// open stream (an archive entry, or a file decompressed into memory).
struct TextureSource {
  // The file on disk that holds the texture; no output may replace it.
  std::string filePath;
  // When set, the texture is the bytes [start, end) of this stream, which
  // the caller keeps open; else the whole file at filePath.
  std::FILE *stream = nullptr;
  int64_t start = 0;
  int64_t end = 0;
  // An archive table's global index, which the report shows in place of the
  // texture's own.
  bool hasTableGlobalIndex = false;
  uint32_t tableGlobalIndex = 0;
};

struct FileState {
  std::string inputPath;  // as reported: a path, or "<archive>:<entry>"
  std::string outputPath;
  std::string baseName;
  TextureSource source;
  TextureInfo info;  // as probed, then with the forcing options applied
  PvrResult probeResult = PVR_OK;
  // What outputPath receives, for the messages about it: a PNG image, or
  // with -e a PVR texture.
  bool outputIsTexture = false;
};

// The files of one run, so that no PNG of the run replaces a file the run
// reads or a PNG that an earlier file of the same run wrote.
struct RunOutputs {
  // The destination is one PNG file name: every file of the run is written
  // there, each replacing the one before.
  bool sharedDestination = false;
  std::set<FileIdentity> inputs;   // every matched file
  std::set<FileIdentity> written;  // every PNG written so far
};

}  // namespace texmill

#endif

// Stream helpers of the texture library: 64-bit positions on every platform,
// little-endian field loads, and the file-name wrapper that every file-name
// entry point shares.
#ifndef TEXMILL_PVR_STREAM_H
#define TEXMILL_PVR_STREAM_H

#include <cstdint>
#include <cstdio>
#include <memory>

#include "texmill/pvr.h"

namespace pvr {

int64_t Tell(FILE *stream);
// Seeks to an absolute position; false when the stream refused.
bool SeekTo(FILE *stream, int64_t position);
bool SeekBy(FILE *stream, int64_t offset);
// Position of the stream's end, or -1 when it cannot be found. The position
// is unchanged.
int64_t EndOf(FILE *stream);
// Bytes between the current position and the end of the stream (0 when the
// stream stands at or past its end), or -1 when the stream cannot tell. The
// position is unchanged.
int64_t Remaining(FILE *stream);
// Whether the stream's position can be told and set and its end found: what
// every stream entry point needs before it reads anything. A pipe or a
// terminal is not seekable. The position is unchanged.
bool Seekable(FILE *stream);

inline uint32_t LoadLE32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t LoadLE16(const unsigned char *p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

struct FileCloser {
  void operator()(FILE *file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Opens path for binary reading when it names a regular file once links are
// followed; null for anything else (a FIFO, socket or device is refused
// without waiting for a writer or touching the device).
FILE *OpenRegularFile(const char *path);

// Opens path with OpenRegularFile, runs the stream form on it and closes the
// file again; PVR_ERR_OPEN when it cannot be opened or is not a regular file.
template <class StreamForm>
PvrResult WithFile(const char *path, StreamForm &&streamForm) {
  FileHandle file(OpenRegularFile(path));
  if (!file) return PVR_ERR_OPEN;
  return streamForm(file.get());
}

}  // namespace pvr

#endif

/*
 * Forwards each stream helper to its sysfile counterpart, fixing the seek origin so that SeekTo is
 * absolute (SEEK_SET) and SeekBy relative (SEEK_CUR).
 */
#include "stream.h"

#include "file_streams.h"

namespace pvr {

FILE *OpenRegularFile(const char *path) {
  return sysfile::OpenRegularFile(path);
}

int64_t Tell(FILE *stream) { return sysfile::Tell(stream); }

bool SeekTo(FILE *stream, int64_t position) {
  return sysfile::Seek(stream, position, SEEK_SET);
}

bool SeekBy(FILE *stream, int64_t offset) {
  return sysfile::Seek(stream, offset, SEEK_CUR);
}

int64_t EndOf(FILE *stream) { return sysfile::EndOf(stream); }

int64_t Remaining(FILE *stream) { return sysfile::Remaining(stream); }

// Seekable is decided by EndOf alone: EndOf reports -1 when the end cannot be found.
bool Seekable(FILE *stream) { return EndOf(stream) >= 0; }

}  // namespace pvr

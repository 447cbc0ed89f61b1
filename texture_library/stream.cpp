#include "stream.h"

#include "regular_file.h"

#if defined(_WIN32)
#define PVR_FTELL _ftelli64
#define PVR_FSEEK _fseeki64
#else
#define PVR_FTELL ftello
#define PVR_FSEEK fseeko
#endif

namespace pvr {

FILE *OpenRegularFile(const char *path) {
  return sysfile::OpenRegularFile(path);
}

int64_t Tell(FILE *stream) { return static_cast<int64_t>(PVR_FTELL(stream)); }

bool SeekTo(FILE *stream, int64_t position) {
  return PVR_FSEEK(stream, position, SEEK_SET) == 0;
}

bool SeekBy(FILE *stream, int64_t offset) {
  return PVR_FSEEK(stream, offset, SEEK_CUR) == 0;
}

int64_t EndOf(FILE *stream) {
  const int64_t here = Tell(stream);
  if (here < 0) return -1;
  if (PVR_FSEEK(stream, 0, SEEK_END) != 0) return -1;
  const int64_t end = Tell(stream);
  if (!SeekTo(stream, here)) return -1;
  return end;
}

int64_t Remaining(FILE *stream) {
  const int64_t here = Tell(stream);
  const int64_t end = here < 0 ? -1 : EndOf(stream);
  if (end < 0) return -1;
  // A stream positioned past its end (a GBIX chunk longer than the file
  // makes the probe seek there) has nothing left.
  return end > here ? end - here : 0;
}

bool Seekable(FILE *stream) { return EndOf(stream) >= 0; }

}  // namespace pvr

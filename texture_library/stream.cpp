#include "stream.h"

#if defined(_WIN32)
#include "files.h"
#define PVR_FTELL _ftelli64
#define PVR_FSEEK _fseeki64
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#define PVR_FTELL ftello
#define PVR_FSEEK fseeko
#endif

namespace pvr {

#if defined(_WIN32)

// path is UTF-8; the wide-character functions open it, so that every name
// can be reached.
FILE *OpenRegularFile(const char *path) { return winfile::OpenRegularFile(path); }

#else

FILE *OpenRegularFile(const char *path) {
  // Looked at first, so that a device is not even opened ...
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  // ... and checked again on what was opened, in case the name changed
  // meanwhile. O_NONBLOCK keeps the open of a FIFO from waiting for a
  // writer; for a regular file it changes nothing and is cleared anyway.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  FILE *file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

#endif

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

// Files by name and positions in streams, the same on every system:
// opening a file for reading only when it is a regular file (a FIFO, socket,
// device or directory given as a texture or image is refused before
// anything is read from it), and 64-bit positions. Header only and free of
// the C++ library, so that the texture library, the PNG reader and the
// front end all use it; the functions have internal linkage, so the library
// exports no symbol of them.
#ifndef TEXMILL_SYSTEM_FILE_STREAMS_H
#define TEXMILL_SYSTEM_FILE_STREAMS_H

#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include "files.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace sysfile {

// Opens path (on Windows UTF-8) for binary reading when it names a regular
// file once links are followed; null for anything else.
static inline std::FILE *OpenRegularFile(const char *path) {
#ifdef _WIN32
  return winfile::OpenRegularFile(path);
#else
  // Looked at first, so that a device is not even opened ...
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  // ... and checked again on what was opened, in case the name changed
  // meanwhile. O_NONBLOCK keeps the open of a FIFO from waiting for a
  // writer; for a regular file it changes nothing and is cleared again, so
  // that reads block as usual.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE *file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
#endif
}

// The stream's position, or -1 when it cannot tell (a pipe, a terminal).
static inline int64_t Tell(std::FILE *stream) {
#ifdef _WIN32
  return _ftelli64(stream);
#else
  return static_cast<int64_t>(ftello(stream));
#endif
}

// Moves the position to offset from whence (SEEK_SET, SEEK_CUR, SEEK_END);
// false when the stream refused.
static inline bool Seek(std::FILE *stream, int64_t offset, int whence) {
#ifdef _WIN32
  return _fseeki64(stream, offset, whence) == 0;
#else
  return fseeko(stream, static_cast<off_t>(offset), whence) == 0;
#endif
}

// Position of the stream's end, or -1 when it cannot be found. The position
// is unchanged.
static inline int64_t EndOf(std::FILE *stream) {
  const int64_t here = Tell(stream);
  if (here < 0 || !Seek(stream, 0, SEEK_END)) return -1;
  const int64_t end = Tell(stream);
  return Seek(stream, here, SEEK_SET) ? end : -1;
}

// Bytes between the position and the end of the stream (0 when the stream
// stands at or past its end, as after seeking beyond it), or -1 when the
// stream cannot tell. The position is unchanged.
static inline int64_t Remaining(std::FILE *stream) {
  const int64_t here = Tell(stream);
  const int64_t end = here < 0 ? -1 : EndOf(stream);
  if (end < 0) return -1;
  return end > here ? end - here : 0;
}

}  // namespace sysfile

#endif

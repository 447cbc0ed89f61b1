// Opening a file for reading by name, only when it is a regular file: a
// FIFO, socket, device or directory given as a texture or image is refused
// before anything is read from it. Header only and free of the C++ library,
// so that the texture library, the PNG reader and the front end all use it;
// the function has internal linkage, so the library exports no symbol of it.
#ifndef TEXMILL_SYSTEM_REGULAR_FILE_H
#define TEXMILL_SYSTEM_REGULAR_FILE_H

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

}  // namespace sysfile

#endif

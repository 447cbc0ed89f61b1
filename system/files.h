// Files on Windows by UTF-8 name: a regular file opened for reading, and a
// temporary file that goes away when it is closed. Header only, and free of
// the C++ library, so that the texture library can use it too.
#ifndef TEXMILL_SYSTEM_FILES_H
#define TEXMILL_SYSTEM_FILES_H

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "utf16.h"

namespace winfile {

// Opens path (UTF-8) for binary reading when it names a regular file once
// links are followed; null for anything else. A directory or device is
// refused without being opened, a pipe or a device with a file-like name
// (NUL) once opened, before anything is read. Others may read, write, rename
// and delete the file meanwhile, as on other systems.
inline std::FILE *OpenRegularFile(const char *path) {
  const utf16::WideText name(path);
  if (name.get() == nullptr) return nullptr;
  const DWORD attributes = GetFileAttributesW(name.get());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return nullptr;
  const HANDLE handle = CreateFileW(
      name.get(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return nullptr;
  }
  const int fd =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE *file = _fdopen(fd, "rb");
  if (file == nullptr) _close(fd);
  return file;
}

// A new, empty file in the system's temporary folder, open for reading and
// writing in binary mode and removed when it is closed (also when the
// process ends without closing it); null when none can be made. Every
// process and call gets a name of its own: std::tmpfile's names can collide
// between processes.
inline std::FILE *OpenTemporaryFile() {
  static volatile LONG counter = 0;
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return nullptr;
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[MAX_PATH + 64];
    _snwprintf(name, MAX_PATH + 64, L"%lstexmill-%d-%ld.tmp", folder, _getpid(),
               static_cast<long>(InterlockedIncrement(&counter)));
    name[MAX_PATH + 63] = L'\0';
    int fd = -1;
    if (_wsopen_s(&fd, name,
                  _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY,
                  _SH_DENYNO, _S_IREAD | _S_IWRITE) == 0) {
      std::FILE *file = _fdopen(fd, "w+b");
      if (file == nullptr) _close(fd);
      return file;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

}  // namespace winfile

#endif  // _WIN32

#endif

#include "temporary_stream.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <string>
#endif

namespace pvrtest {

#ifdef _WIN32

FILE *OpenTemporaryStream() {
  static std::atomic<unsigned> counter{0};
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return nullptr;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = std::wstring(folder) + L"texmill-stream-" +
                              std::to_wstring(_getpid()) + L"-" +
                              std::to_wstring(counter++) + L".tmp";
    int fd = -1;
    // _O_TEMPORARY: removed when the last descriptor is closed.
    if (_wsopen_s(&fd, name.c_str(),
                  _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY,
                  _SH_DENYNO, _S_IREAD | _S_IWRITE) == 0) {
      FILE *file = _fdopen(fd, "w+b");
      if (file == nullptr) _close(fd);
      return file;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

#else

FILE *OpenTemporaryStream() { return std::tmpfile(); }

#endif

}  // namespace pvrtest

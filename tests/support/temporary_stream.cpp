/*
 * Opens a scratch stream through the Windows helper there, or std::tmpfile elsewhere.
 */
#include "temporary_stream.h"

#ifdef _WIN32
#include "files.h"
#endif

namespace pvrtest {

FILE *OpenTemporaryStream() {
#ifdef _WIN32
  return winfile::OpenTemporaryFile();
#else
  return std::tmpfile();
#endif
}

}  // namespace pvrtest

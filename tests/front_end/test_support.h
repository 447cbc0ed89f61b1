// Helpers for the front-end tests: scratch directories, running the texmill
// binary with its output captured, and reading back PNG headers.
#ifndef TEXMILL_TESTS_FRONT_END_TEST_SUPPORT_H
#define TEXMILL_TESTS_FRONT_END_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "pvr_writer.h"

namespace fetest {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  // path() joined with a relative name.
  std::string operator/(const std::string &name) const;
  // Creates a subdirectory (and its parents) and returns its full path.
  std::string MakeDir(const std::string &name) const;

 private:
  std::string path_;
};

struct RunResult {
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
  int status = -1;  // exit status, or -1 when the program did not exit
  int signal = 0;   // the signal that ended the program, or 0
};

// Where the program's standard output goes.
enum class StandardOutput {
  kCaptured,    // a file, read back into RunResult::out
  kFullDevice,  // /dev/full: every write fails with "no space"
  kClosed,      // no descriptor 1 at all
  kBrokenPipe,  // a pipe whose reading end is already closed
};

struct RunSetup {
  StandardOutput standardOutput = StandardOutput::kCaptured;
  // When positive, the largest file the program may write (RLIMIT_FSIZE),
  // with SIGXFSZ ignored: a write beyond it fails as on a full disk. Applies
  // to the captured output streams too.
  long fileSizeLimit = 0;
};

// Runs the texmill binary with args in workingDirectory, standard input
// empty, and captures both output streams separately. The program starts
// with the default action for every signal, and is killed by SIGALRM if it
// has not ended after 60 seconds, so that a hang fails the test instead of
// blocking it.
RunResult RunTexmill(const std::string &workingDirectory,
                     const std::vector<std::string> &args,
                     const RunSetup &setup = RunSetup());

// Starts the texmill binary in the background, output discarded; the
// caller must end it with WaitForTexmill.
int StartTexmill(const std::string &workingDirectory,
                 const std::vector<std::string> &args);
// Waits for a program StartTexmill started; fills status and signal only.
RunResult WaitForTexmill(int processId);

// The names in a directory, without "." and "..", sorted.
std::vector<std::string> ListDirectory(const std::string &path);

// Waits until the directory holds count entries, for 30 seconds at most;
// whether it does.
bool WaitForEntries(const std::string &path, size_t count);

// A side x side RGB565 rectangle whose PNG takes a while to write: texels
// drawn from only four values keep zlib's level 9 busy searching for
// matches.
pvrtest::Bytes SlowTexture(uint16_t side, uint32_t seed);

// What the start of a PNG file says, as libpng's reader sees it.
struct PngHeader {
  bool valid = false;  // libpng read the file's header without error
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 0;
  int colorType = -1;    // 2 truecolour, 6 truecolour with alpha
  std::string comment;   // text of the "Comment" chunk, if any
  int textChunks = 0;
};
PngHeader ReadPngHeader(const std::string &path);

bool FileExists(const std::string &path);

// The report lines after "PVR File" (and "PNG File") for a probed or forced
// texture: global index, size, data size, pixel format, encoding, mipmaps.
std::string ReportBody(uint32_t globalIndex, uint32_t width, uint32_t height,
                       uint32_t dataSize, const char *pixelFormat,
                       const char *encoding, bool mipmaps);

// The text every run prints first on standard output, unless quiet.
extern const char kBannerBlock[];
// The comment every PNG carries.
extern const char kPngComment[];
// The usage text on standard error.
extern const char kUsage[];

}  // namespace fetest

#endif

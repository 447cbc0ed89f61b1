// Helpers for the front-end tests: scratch directories, running the texmill
// binary with its output captured, and reading back PNG headers. Paths are
// UTF-8 on every platform.
#ifndef TEXMILL_TESTS_FRONT_END_TEST_SUPPORT_H
#define TEXMILL_TESTS_FRONT_END_TEST_SUPPORT_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "pvr_writer.h"

// The separator JoinPath inserts, as a literal to paste into expected paths
// ("dir" SEP "a.png").
#ifdef _WIN32
#define SEP "\\"
#else
#define SEP "/"
#endif

namespace fetest {

// parts joined as texmill joins a folder and a name: with "\\" on Windows,
// "/" elsewhere (Joined({"out", "a.png"}) is out\a.png on Windows).
std::string Joined(std::initializer_list<std::string> parts);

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

// On Windows both streams are in text mode; out and err hold what the
// program wrote, with each "\r\n" read back as "\n" (a bare "\n" fails the
// test).
struct RunResult {
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
  int status = -1;  // exit status, or -1 when the program did not exit
  int signal = 0;   // the signal that ended the program, or 0
};

// Where the program's standard output goes.
enum class StandardOutput {
  kCaptured,    // a file, read back into RunResult::out
  kFullDevice,  // every write fails: /dev/full ("no space"); on Windows a
                // handle open for reading only
  kClosed,      // no descriptor 1 (on Windows no standard output handle)
  kBrokenPipe,  // a pipe whose reading end is already closed
};

struct RunSetup {
  StandardOutput standardOutput = StandardOutput::kCaptured;
  // When positive, the largest file the program may write (RLIMIT_FSIZE),
  // with SIGXFSZ ignored: a write beyond it fails as on a full disk. Applies
  // to the captured output streams too. Not on Windows, which has no such
  // limit.
  long fileSizeLimit = 0;
};

// Runs the texmill binary with args in workingDirectory, standard input
// empty, and captures both output streams separately. The program starts
// with the default action for every signal, and is killed (by SIGALRM) if it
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
#ifdef _WIN32
// Ends a program StartTexmill started at once, with the given exit status,
// as TerminateProcess does: no handler of the program runs. A file the
// program has just created may not be marked for deletion yet: let it run
// a moment after its temporary files appear.
void TerminateTexmill(int processId, int status);
#endif

// Makes path name a file that texmill cannot open, for as long as the
// object lives: a symbolic link that leads nowhere, or on Windows a file
// that this process holds open without sharing it.
class UnopenableFile {
 public:
  explicit UnopenableFile(const std::string &path);
  ~UnopenableFile();
  UnopenableFile(const UnopenableFile &) = delete;
  UnopenableFile &operator=(const UnopenableFile &) = delete;

 private:
#ifdef _WIN32
  void *handle_ = nullptr;  // the file, held without sharing
#endif
};

// The names in a directory, without "." and "..", sorted.
std::vector<std::string> ListDirectory(const std::string &path);

// Waits until the directory holds count entries, for 30 seconds at most;
// whether it does.
bool WaitForEntries(const std::string &path, size_t count);

// The names in a directory (as ListDirectory) once they are expected, or
// after two seconds. On Windows the files a program held open, marked for
// deletion, go a moment after the program has ended.
std::vector<std::string> SettledNames(const std::string &path,
                                      const std::vector<std::string> &expected);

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

// Helpers for the front-end tests: scratch directories, running the texmill
// binary with its output captured, and reading back PNG headers.
#ifndef TEXMILL_TESTS_FRONT_END_TEST_SUPPORT_H
#define TEXMILL_TESTS_FRONT_END_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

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
};

// Runs the texmill binary with args in workingDirectory, standard input
// empty, and captures both output streams separately.
RunResult RunTexmill(const std::string &workingDirectory,
                     const std::vector<std::string> &args);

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

// The text every run prints first on standard output, unless quiet.
extern const char kBannerBlock[];
// The comment every PNG carries.
extern const char kPngComment[];
// The usage text on standard error.
extern const char kUsage[];

}  // namespace fetest

#endif

/*
 * Supports the front-end tests by running the texmill binary as a child process and checking what
 * it leaves behind. RunTexmill builds the argument vector before fork (Launch). It then wires the
 * child's standard streams to /dev/null, capture files, /dev/full, nothing, or a pipe with no
 * reader. ExecTexmill resets signals, applies the optional file size limit and a 60-second alarm,
 * and execs; the parent waits and reads the capture files back. StartTexmill and WaitForTexmill
 * split that into a background start and a later wait, which the caller must pair. TempDir
 * supplies scratch directories, and ReadPngHeader inspects PNG output through libpng.
 */
#include "test_support.h"

#include <fcntl.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace fetest {

const char kBannerBlock[] =
    "\nTexmill 1.01 - Texture converter (PowerVR/Dreamcast)\n\n";

const char kPngComment[] =
    "File created by Texmill 1.01 - Texture converter (PowerVR/Dreamcast)";

const char kUsage[] =
    "usage: texmill <source> [<destination>] [-i] [-q] [-j<n>] [-?]\n"
    "               [-w<n>] [-h<n>] [-r|-t|-v|-16|-32|-64|-128]\n"
    "               [-565|-1555|-4444|-y|-b] [-n|-m] [-e] [-g<n>]\n"
    "\n"
    "<source>         : pvr file, pvm archive (either may be .prs compressed) or "
    "source directory\n"
    "<destination>    : png file or destination directory (default: current "
    "dir.)\n"
    "-i               : display information only (no conversion)\n"
    "-q               : quiet mode\n"
    "-j<n>            : convert up to n files at a time (-j alone: one per "
    "processor)\n"
    "-?               : this help\n"
    "\n"
    "Advanced options : force a specific format (bypass PVRT header info)\n"
    "-w<n>            : texture width  (example: -w256)\n"
    "-h<n>            : texture height (example: -h128)\n"
    "-r               : encoding rectangle\n"
    "-t               : encoding twiddle\n"
    "-v               : encoding VQ\n"
    "-16|-32|-64|-128 : encoding smallVQ 16, 32, 64 or 128\n"
    "-565|-1555|-4444 : pixel format RGB565, ARGB1555 or ARGB4444\n"
    "-y|-b            : pixel format YUV422 or BUMP\n"
    "-n               : texture contains no mipmap\n"
    "-m               : texture contains mipmap\n"
    "\n"
    "Encoding         : png images in, pvr textures out (the options above "
    "choose the format)\n"
    "-e               : encode: <source> names png files, <destination> a "
    "pvr file or directory\n"
    "-g<n>            : with -e, write global index n for the first texture, "
    "n+1 for the next\n"
    "\n";

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string();
  // mkdtemp rewrites its NUL-terminated template in place, so it needs a writable copy ending in
  // six X's rather than base.c_str().
  std::vector<char> name(base.begin(), base.end());
  const std::string suffix = "/texmill-fe-XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr)
    throw std::runtime_error("cannot create a temporary directory");
  path_ = name.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(const std::string &name) const {
  // Plain concatenation with no normalisation: "a/../b" is passed on as it stands.
  return path_ + "/" + name;
}

std::string TempDir::MakeDir(const std::string &name) const {
  const std::string full = *this / name;
  // An existing directory is not an error; any other failure throws
  // std::filesystem::filesystem_error.
  std::filesystem::create_directories(full);
  return full;
}

namespace {

std::string ReadAll(const std::string &path) {
  // A file that cannot be opened reads back as an empty string.
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream),
                     std::istreambuf_iterator<char>());
}

}  // namespace

namespace {

// Everything a child needs, prepared before fork: after it, the child only
// makes system calls.
struct Launch {
  std::vector<std::string> storage;
  std::vector<char *> argv;

  explicit Launch(const std::vector<std::string> &args) {
    storage.push_back(TEXMILL_BINARY);
    storage.insert(storage.end(), args.begin(), args.end());
    // Pointers are taken only once storage is complete, because growing it could move the strings
    // and leave argv dangling.
    for (std::string &arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
  }
};

// In the child: signals back to their defaults (a test runner may have
// started us with some ignored), except SIGXFSZ when a file size limit is to
// fail writes instead of ending the program; a hang ended by SIGALRM; exec.
[[noreturn]] void ExecTexmill(const Launch &launch,
                              const std::string &workingDirectory,
                              long fileSizeLimit = 0) {
  // Calls that fail, such as those for SIGKILL and SIGSTOP, are ignored.
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
    signal(signalNumber, SIG_DFL);
  if (fileSizeLimit > 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {static_cast<rlim_t>(fileSizeLimit),
                          static_cast<rlim_t>(fileSizeLimit)};
    // Status 127 is also what a failed chdir or execv gives, so every setup failure in the child
    // looks the same to the test.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  sigset_t none;
  sigemptyset(&none);
  // A blocked-signal mask survives exec, so it is cleared here along with the handlers.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The alarm also survives exec; its default action ends the program, which Finished reports as
  // status -1 and signal SIGALRM.
  alarm(60);
  if (chdir(workingDirectory.c_str()) == 0)
    execv(launch.argv[0], launch.argv.data());
  _exit(127);
}

RunResult Finished(int waitStatus) {
  RunResult result;
  // For example, exit(3) gives status 3 and signal 0, while death by SIGPIPE gives status -1 and
  // signal SIGPIPE.
  result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  result.signal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
  return result;
}

}  // namespace

RunResult RunTexmill(const std::string &workingDirectory,
                     const std::vector<std::string> &args,
                     const RunSetup &setup) {
  // Output goes to files rather than pipes, so that neither stream can fill
  // up and block the child while the parent waits.
  TempDir capture;
  // Both capture files live in a TempDir that is removed on return, after ReadAll has read them.
  const std::string outPath = capture / "stdout";
  const std::string errPath = capture / "stderr";
  const Launch launch(args);
  // The pipe exists before fork so that the child inherits its write end; with the read end
  // already closed, writes fail with EPIPE, or SIGPIPE ends the program under its default action.
  int brokenPipe[2] = {-1, -1};
  if (setup.standardOutput == StandardOutput::kBrokenPipe) {
    if (pipe(brokenPipe) != 0) throw std::runtime_error("pipe failed");
    close(brokenPipe[0]);
  }

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Only system calls follow in the child; everything else, including these paths, was built
    // before fork.
    const int in = open("/dev/null", O_RDONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0) _exit(127);
    int out = -1;
    switch (setup.standardOutput) {
      case StandardOutput::kCaptured:
        out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        break;
      case StandardOutput::kFullDevice:
        out = open("/dev/full", O_WRONLY);
        break;
      case StandardOutput::kClosed:
        break;
      case StandardOutput::kBrokenPipe:
        out = brokenPipe[1];
        break;
    }
    // With out at -1 (kClosed, or /dev/full failing to open), descriptor 1 is closed instead, so
    // the program starts without standard output.
    if (out >= 0 ? dup2(out, 1) < 0 : close(1) != 0) _exit(127);
    ExecTexmill(launch, workingDirectory, setup.fileSizeLimit);
  }
  // The parent drops its copy of the write end.
  if (brokenPipe[1] >= 0) close(brokenPipe[1]);
  int waitStatus = 0;
  // waitpid is repeated until it succeeds, for instance after being interrupted by a signal.
  while (waitpid(child, &waitStatus, 0) < 0) {
  }
  RunResult result = Finished(waitStatus);
  // In the other modes out stays empty.
  if (setup.standardOutput == StandardOutput::kCaptured)
    result.out = ReadAll(outPath);
  result.err = ReadAll(errPath);
  return result;
}

int StartTexmill(const std::string &workingDirectory,
                 const std::vector<std::string> &args) {
  const Launch launch(args);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Opened read-write so that one descriptor serves as input and both outputs.
    const int in = open("/dev/null", O_RDWR);
    if (in < 0 || dup2(in, 0) < 0 || dup2(in, 1) < 0 || dup2(in, 2) < 0)
      _exit(127);
    ExecTexmill(launch, workingDirectory);
  }
  return child;
}

RunResult WaitForTexmill(int processId) {
  int waitStatus = 0;
  while (waitpid(processId, &waitStatus, 0) < 0) {
  }
  return Finished(waitStatus);
}

std::vector<std::string> ListDirectory(const std::string &path) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(path))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool WaitForEntries(const std::string &path, size_t count) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The loop stops as soon as count entries are reached or exceeded; the final check then returns
  // false when there are more than count.
  while (ListDirectory(path).size() < count &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ListDirectory(path).size() == count;
}

pvrtest::Bytes SlowTexture(uint16_t side, uint32_t seed) {
  const uint16_t values[] = {0x0000, 0xFFFF, 0x1234, 0x4321};
  // size_t{side} avoids int overflow: 65535 * 65535 exceeds INT_MAX.
  const pvrtest::Bytes noise =
      pvrtest::PseudoRandomBytes(size_t{side} * side, seed);
  std::vector<uint16_t> texels;
  // The low two bits of each noise byte pick the texel; for example, byte 0x47 gives index 3, so
  // 0x4321.
  for (uint8_t b : noise) texels.push_back(values[b & 3]);
  pvrtest::PvrFile file;
  file.pixelByte = pvrtest::kByteRGB565;
  file.typeByte = pvrtest::kTypeRectangle;
  file.width = side;
  file.height = side;
  file.data = pvrtest::TexelBytes(texels);
  return pvrtest::Build(file);
}

namespace {

// Reads the header chunks with libpng; false on any libpng error. Kept free
// of objects with destructors because libpng leaves it by longjmp.
bool ReadHeaderChunks(FILE *file, PngHeader *header) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp returns non-zero when a libpng error longjmps back here; both structs are then
  // destroyed, passing null for info when it was never created.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  int interlace, compression, filter;
  png_get_IHDR(png, info, &header->width, &header->height, &header->bitDepth,
               &header->colorType, &interlace, &compression, &filter);
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, info, &texts, &count);
  header->textChunks = count;
  // textChunks counts every text chunk, but only the last one keyed "Comment" is kept.
  for (int i = 0; i < count; ++i)
    if (std::string(texts[i].key) == "Comment")
      header->comment.assign(texts[i].text, texts[i].text_length);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

PngHeader ReadPngHeader(const std::string &path) {
  PngHeader header;
  FILE *file = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened gives a header with valid left false and every other field at its
  // default.
  if (file == nullptr) return header;
  header.valid = ReadHeaderChunks(file, &header);
  std::fclose(file);
  return header;
}

bool FileExists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string ReportBody(uint32_t globalIndex, uint32_t width, uint32_t height,
                       uint32_t dataSize, const char *pixelFormat,
                       const char *encoding, bool mipmaps) {
  char text[512];
  // Text longer than 511 bytes would be truncated by snprintf rather than overflow the buffer.
  std::snprintf(text, sizeof text,
                "Global Index : %u\nImage Size   : %ux%u\nData Size    : %u\n"
                "Pixel Format : %s\nEncoding     : %s\nMipmap       : %s\n",
                globalIndex, width, height, dataSize, pixelFormat, encoding,
                mipmaps ? "Yes" : "No");
  return text;
}

}  // namespace fetest

#include "test_support.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fetest {

const char kBannerBlock[] =
    "\nTexmill 1.01 - Texture converter (PowerVR/Dreamcast)\n\n";

const char kPngComment[] =
    "File created by Texmill 1.01 - Texture converter (PowerVR/Dreamcast)";

const char kUsage[] =
    "usage: texmill <source> [<destination>] [-i] [-q] [-?]\n"
    "               [-w<n>] [-h<n>] [-r|-t|-v|-16|-32|-64|-128]\n"
    "               [-565|-1555|-4444|-y|-b] [-n|-m]\n"
    "\n"
    "<source>         : pvr file or source directory\n"
    "<destination>    : png file or destination directory (default: current "
    "dir.)\n"
    "-i               : display information only (no conversion)\n"
    "-q               : quiet mode\n"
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
    "\n";

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string();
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
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(const std::string &name) const {
  return path_ + "/" + name;
}

std::string TempDir::MakeDir(const std::string &name) const {
  const std::string full = *this / name;
  std::filesystem::create_directories(full);
  return full;
}

namespace {

std::string ReadAll(const std::string &path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream),
                     std::istreambuf_iterator<char>());
}

}  // namespace

RunResult RunTexmill(const std::string &workingDirectory,
                     const std::vector<std::string> &args) {
  // Output goes to files rather than pipes, so that neither stream can fill
  // up and block the child while the parent waits.
  TempDir capture;
  const std::string outPath = capture / "stdout";
  const std::string errPath = capture / "stderr";

  // Everything the child needs is prepared before fork: after it, the child
  // only makes system calls.
  std::vector<std::string> storage;
  storage.push_back(TEXMILL_BINARY);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(err, 2) < 0 || chdir(workingDirectory.c_str()) != 0)
      _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int waitStatus = 0;
  while (waitpid(child, &waitStatus, 0) < 0) {
  }
  RunResult result;
  result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  result.out = ReadAll(outPath);
  result.err = ReadAll(errPath);
  return result;
}

namespace {

// Reads the header chunks with libpng; false on any libpng error. Kept free
// of objects with destructors because libpng leaves it by longjmp.
bool ReadHeaderChunks(FILE *file, PngHeader *header) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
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
  if (file == nullptr) return header;
  header.valid = ReadHeaderChunks(file, &header);
  std::fclose(file);
  return header;
}

bool FileExists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace fetest

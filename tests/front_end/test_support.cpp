#include "test_support.h"

#include <gtest/gtest.h>
#include <png.h>

#ifdef _WIN32
#include <process.h>
#include <windows.h>

#include <map>
#include <random>

#include "utf16.h"
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace fetest {

namespace fs = std::filesystem;

std::string Joined(std::initializer_list<std::string> parts) {
#ifdef _WIN32
  const char separator = '\\';
#else
  const char separator = '/';
#endif
  std::string joined;
  for (const std::string &part : parts) {
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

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

#ifdef _WIN32

TempDir::TempDir() {
  // Process numbers come round again soon: a random part keeps the names of
  // one run apart from those an earlier run may have left.
  static const std::string prefix = "texmill-fe-" + std::to_string(_getpid()) +
                                    "-" + std::to_string(std::random_device()()) + "-";
  static std::atomic<unsigned> counter{0};
  const fs::path base = fs::temp_directory_path();
  std::error_code error;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const fs::path candidate = base / (prefix + std::to_string(counter++));
    if (fs::create_directory(candidate, error)) path_ = candidate.u8string();
  }
  if (path_.empty())
    throw std::runtime_error("cannot create a temporary directory in " +
                             base.u8string() + ": " + error.message());
}

#else

TempDir::TempDir() {
  std::string base = fs::temp_directory_path().string();
  std::vector<char> name(base.begin(), base.end());
  const std::string suffix = "/texmill-fe-XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr)
    throw std::runtime_error("cannot create a temporary directory");
  path_ = name.data();
}

#endif

TempDir::~TempDir() {
  const fs::path path = fs::u8path(path_);
  std::error_code ignored;
  fs::remove_all(path, ignored);
#ifdef _WIN32
  // A program that has just ended may hold its working directory and its
  // output files open a moment longer, which keeps them from being removed.
  for (int attempt = 0; attempt < 100 && fs::exists(path, ignored); ++attempt) {
    Sleep(10);
    fs::remove_all(path, ignored);
  }
#endif
}

std::string TempDir::operator/(const std::string &name) const {
  return path_ + "/" + name;
}

std::string TempDir::MakeDir(const std::string &name) const {
  const std::string full = *this / name;
  fs::create_directories(fs::u8path(full));
  return full;
}

namespace {

std::string ReadAll(const std::string &path) {
  std::ifstream stream(fs::u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream),
                     std::istreambuf_iterator<char>());
}

}  // namespace

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string &utf8) {
  const utf16::WideText text(utf8.c_str());
  if (text.get() == nullptr) throw std::runtime_error("not UTF-8: " + utf8);
  return text.get();
}

// arg quoted so that the started program's runtime splits the command line
// back into exactly this argument.
std::wstring Quoted(const std::wstring &arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    quoted.push_back(c);
    backslashes = 0;
  }
  quoted.append(2 * backslashes, L'\\');  // they stand before the closing quote
  quoted.push_back(L'"');
  return quoted;
}

// A handle the child inherits; null stays null.
HANDLE Open(const std::wstring &path, DWORD access, DWORD creation) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE handle =
      CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot open a child's stream");
  return handle;
}

// Starts texmill with the given standard handles (null: none) and closes
// this process's copies of them.
HANDLE Launch(const std::string &workingDirectory,
              const std::vector<std::string> &args, HANDLE in, HANDLE out,
              HANDLE err) {
  const std::wstring program = Wide(TEXMILL_BINARY);
  std::wstring commandLine = Quoted(program);
  for (const std::string &arg : args) commandLine += L" " + Quoted(Wide(arg));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process;
  const BOOL started = CreateProcessW(
      program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
      CREATE_NO_WINDOW, nullptr, Wide(workingDirectory).c_str(), &startup,
      &process);
  for (HANDLE handle : {in, out, err})
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (!started) throw std::runtime_error("cannot start texmill");
  CloseHandle(process.hThread);
  return process.hProcess;
}

// Waits for the child, ending it after 60 seconds so that a hang fails the
// test instead of blocking it.
RunResult Finished(HANDLE process) {
  RunResult result;
  DWORD code = 0;
  if (WaitForSingleObject(process, 60000) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(process, &code))
    result.status = static_cast<int>(code);
  else
    TerminateProcess(process, 1);
  CloseHandle(process);
  return result;
}

// Standard output and error are in text mode: each "\n" the program writes
// arrives as "\r\n". What it meant to write is compared; a "\n" without its
// "\r" went around text mode, and fails.
std::string FromTextMode(const std::string &raw) {
  std::string text;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r'))
      ADD_FAILURE() << "a line end without CR in: " << raw;
    text.push_back(raw[i]);
  }
  return text;
}

std::map<int, HANDLE> &Started() {
  static std::map<int, HANDLE> started;
  return started;
}

}  // namespace

RunResult RunTexmill(const std::string &workingDirectory,
                     const std::vector<std::string> &args,
                     const RunSetup &setup) {
  if (setup.fileSizeLimit > 0)
    throw std::runtime_error("Windows has no file size limit to set");
  TempDir capture;
  const std::wstring outPath = Wide(capture / "stdout");
  const HANDLE in = Open(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE err = Open(Wide(capture / "stderr"), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE out = nullptr;
  switch (setup.standardOutput) {
    case StandardOutput::kCaptured:
      out = Open(outPath, GENERIC_WRITE, CREATE_ALWAYS);
      break;
    case StandardOutput::kFullDevice:
      // Open for reading only: every write fails.
      out = Open(L"NUL", GENERIC_READ, OPEN_EXISTING);
      break;
    case StandardOutput::kClosed:
      out = INVALID_HANDLE_VALUE;
      break;
    case StandardOutput::kBrokenPipe: {
      SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
      HANDLE reading = nullptr;
      if (!CreatePipe(&reading, &out, &inherit, 0))
        throw std::runtime_error("pipe failed");
      CloseHandle(reading);
      break;
    }
  }
  RunResult result = Finished(Launch(workingDirectory, args, in, out, err));
  if (setup.standardOutput == StandardOutput::kCaptured)
    result.out = FromTextMode(ReadAll(capture / "stdout"));
  result.err = FromTextMode(ReadAll(capture / "stderr"));
  return result;
}

int StartTexmill(const std::string &workingDirectory,
                 const std::vector<std::string> &args) {
  const HANDLE process = Launch(
      workingDirectory, args, Open(L"NUL", GENERIC_READ, OPEN_EXISTING),
      Open(L"NUL", GENERIC_WRITE, OPEN_EXISTING),
      Open(L"NUL", GENERIC_WRITE, OPEN_EXISTING));
  const int id = static_cast<int>(GetProcessId(process));
  Started()[id] = process;
  return id;
}

RunResult WaitForTexmill(int processId) {
  const HANDLE process = Started().at(processId);
  Started().erase(processId);
  return Finished(process);
}

void TerminateTexmill(int processId, int status) {
  TerminateProcess(Started().at(processId), static_cast<UINT>(status));
}

UnopenableFile::UnopenableFile(const std::string &path) {
  // No sharing at all: nobody else opens the file while this handle lives.
  handle_ = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot hold " + path);
}

UnopenableFile::~UnopenableFile() { CloseHandle(handle_); }

#else

namespace {

// Everything a child needs, prepared before fork: after it, the child only
// makes system calls.
struct Launch {
  std::vector<std::string> storage;
  std::vector<char *> argv;

  explicit Launch(const std::vector<std::string> &args) {
    storage.push_back(TEXMILL_BINARY);
    storage.insert(storage.end(), args.begin(), args.end());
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
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
    signal(signalNumber, SIG_DFL);
  if (fileSizeLimit > 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {static_cast<rlim_t>(fileSizeLimit),
                          static_cast<rlim_t>(fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  alarm(60);
  if (chdir(workingDirectory.c_str()) == 0)
    execv(launch.argv[0], launch.argv.data());
  _exit(127);
}

RunResult Finished(int waitStatus) {
  RunResult result;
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
  const std::string outPath = capture / "stdout";
  const std::string errPath = capture / "stderr";
  const Launch launch(args);
  int brokenPipe[2] = {-1, -1};
  if (setup.standardOutput == StandardOutput::kBrokenPipe) {
    if (pipe(brokenPipe) != 0) throw std::runtime_error("pipe failed");
    close(brokenPipe[0]);
  }

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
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
    if (out >= 0 ? dup2(out, 1) < 0 : close(1) != 0) _exit(127);
    ExecTexmill(launch, workingDirectory, setup.fileSizeLimit);
  }
  if (brokenPipe[1] >= 0) close(brokenPipe[1]);
  int waitStatus = 0;
  while (waitpid(child, &waitStatus, 0) < 0) {
  }
  RunResult result = Finished(waitStatus);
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

UnopenableFile::UnopenableFile(const std::string &path) {
  fs::create_symlink("nowhere", path);
}

UnopenableFile::~UnopenableFile() {}

#endif

std::vector<std::string> ListDirectory(const std::string &path) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(fs::u8path(path)))
    names.push_back(entry.path().filename().u8string());
  std::sort(names.begin(), names.end());
  return names;
}

bool WaitForEntries(const std::string &path, size_t count) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ListDirectory(path).size() < count &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ListDirectory(path).size() == count;
}

std::vector<std::string> SettledNames(const std::string &path,
                                      const std::vector<std::string> &expected) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::vector<std::string> names = ListDirectory(path);
  while (names != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    names = ListDirectory(path);
  }
  return names;
}

pvrtest::Bytes SlowTexture(uint16_t side, uint32_t seed) {
  const uint16_t values[] = {0x0000, 0xFFFF, 0x1234, 0x4321};
  const pvrtest::Bytes noise =
      pvrtest::PseudoRandomBytes(size_t{side} * side, seed);
  std::vector<uint16_t> texels;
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
#ifdef _WIN32
  FILE *file = _wfopen(Wide(path).c_str(), L"rb");
#else
  FILE *file = std::fopen(path.c_str(), "rb");
#endif
  if (file == nullptr) return header;
  header.valid = ReadHeaderChunks(file, &header);
  std::fclose(file);
  return header;
}

bool FileExists(const std::string &path) {
  std::error_code ignored;
  return fs::exists(fs::u8path(path), ignored);
}

std::string ReportBody(uint32_t globalIndex, uint32_t width, uint32_t height,
                       uint32_t dataSize, const char *pixelFormat,
                       const char *encoding, bool mipmaps) {
  char text[512];
  std::snprintf(text, sizeof text,
                "Global Index : %u\nImage Size   : %ux%u\nData Size    : %u\n"
                "Pixel Format : %s\nEncoding     : %s\nMipmap       : %s\n",
                globalIndex, width, height, dataSize, pixelFormat, encoding,
                mipmaps ? "Yes" : "No");
  return text;
}

}  // namespace fetest

#include "platform.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <thread>

#include <csignal>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace texmill {

#ifdef _WIN32
// Windows programs take options after '-' or '/'.
bool IsOptionStart(char c) { return c == '-' || c == '/'; }
const char kPathSeparator = '\\';
// Windows accepts both separators in a path.
static bool IsSeparator(char c) { return c == '\\' || c == '/'; }
#else
bool IsOptionStart(char c) { return c == '-'; }
const char kPathSeparator = '/';
// A backslash is an ordinary character of a file name here.
static bool IsSeparator(char c) { return c == '/'; }
#endif

std::string JoinPath(const std::string &directory, const std::string &name) {
  if (!directory.empty() && IsSeparator(directory.back()))
    return directory + name;
  return directory + kPathSeparator + name;
}

std::string::size_type FindLastSeparator(const std::string &path) {
  for (std::string::size_type i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1])) return i - 1;
  return std::string::npos;
}

namespace {

char FoldCase(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

bool MatchWildcard(const std::string &pattern, const std::string &name) {
  // Greedy matching that remembers only the latest '*': on a mismatch the
  // star takes one more character and matching resumes after it. Earlier
  // stars never need to be revisited, so no input can make this exponential.
  std::string::size_type p = 0, n = 0;
  std::string::size_type starAt = std::string::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      starName = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string::npos) {
      p = starAt + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

#ifdef _WIN32

bool ListMatchingEntries(const std::string &pattern,
                         std::vector<DirectoryEntry> *entries) {
  entries->clear();
  WIN32_FIND_DATAA data;
  HANDLE handle = FindFirstFileA(pattern.c_str(), &data);
  if (handle == INVALID_HANDLE_VALUE) return false;
  do {
    entries->push_back(
        {data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileA(handle, &data));
  FindClose(handle);
  std::sort(entries->begin(), entries->end(),
            [](const DirectoryEntry &a, const DirectoryEntry &b) {
              return a.name < b.name;
            });
  return true;
}

#else

bool ListMatchingEntries(const std::string &pattern,
                         std::vector<DirectoryEntry> *entries) {
  entries->clear();
  const std::string::size_type slash = FindLastSeparator(pattern);
  // prefix is what goes in front of an entry's name to reach it: the
  // directory with its trailing separator, or nothing for the current one.
  const std::string prefix =
      slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  const std::string wildcard =
      slash == std::string::npos ? pattern : pattern.substr(slash + 1);

  DIR *dir = opendir(prefix.empty() ? "." : prefix.c_str());
  if (dir == nullptr) return false;
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!MatchWildcard(wildcard, name)) continue;
    // stat follows symbolic links, so a link counts as what it points to; a
    // link that points nowhere is listed as a file and fails when opened.
    struct stat info;
    const bool isDirectory = stat((prefix + name).c_str(), &info) == 0 &&
                             S_ISDIR(info.st_mode);
    entries->push_back({name, isDirectory});
  }
  closedir(dir);
  // std::string compares its characters as unsigned bytes.
  std::sort(entries->begin(), entries->end(),
            [](const DirectoryEntry &a, const DirectoryEntry &b) {
              return a.name < b.name;
            });
  return !entries->empty();
}

#endif

namespace {

void (*terminationCleanup)() = nullptr;

extern "C" void OnTerminatingSignal(int signalNumber) {
  if (terminationCleanup != nullptr) terminationCleanup();
  // The default action then ends the program with the signal's own status;
  // the signal is delivered once this handler returns.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

#ifdef _WIN32

bool GetFileIdentity(const std::string &path, FileIdentity *identity) {
  // No access rights are asked for: this only reads the file's attributes.
  HANDLE handle = CreateFileA(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return false;
  identity->device = info.dwVolumeSerialNumber;
  identity->file =
      static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

// The runtime gives a program without console streams harmless ones.
void ReserveStandardDescriptors() {}

void InstallTerminationCleanup(void (*cleanup)()) {
  terminationCleanup = cleanup;
  for (int signalNumber : {SIGINT, SIGTERM}) {
    if (std::signal(signalNumber, OnTerminatingSignal) == SIG_IGN)
      std::signal(signalNumber, SIG_IGN);
  }
}

int AvailableProcessors() {
  DWORD_PTR process = 0, system = 0;
  int count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1) ++count;
  }
  if (count == 0) count = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(count, 1);
}

#else

bool GetFileIdentity(const std::string &path, FileIdentity *identity) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  identity->device = static_cast<uint64_t>(info.st_dev);
  identity->file = static_cast<uint64_t>(info.st_ino);
  return true;
}

void ReserveStandardDescriptors() {
  // open takes the lowest free descriptor, so going up from 0 fills exactly
  // the closed ones. Standard input is opened for writing only, the outputs
  // for reading only: every use of them still fails.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int reserved = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (reserved >= 0 && reserved != fd) close(reserved);
  }
}

void InstallTerminationCleanup(void (*cleanup)()) {
  terminationCleanup = cleanup;
  const std::initializer_list<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,
                                              SIGPIPE, SIGTERM, SIGXFSZ};
  // While one handler runs, the others wait: a second signal must not
  // interrupt the cleanup halfway on the same thread.
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signalNumber : signals) sigaddset(&blocked, signalNumber);
  for (int signalNumber : signals) {
    struct sigaction current;
    if (sigaction(signalNumber, nullptr, &current) != 0 ||
        current.sa_handler == SIG_IGN)
      continue;
    struct sigaction action = {};
    action.sa_handler = OnTerminatingSignal;
    action.sa_mask = blocked;
    sigaction(signalNumber, &action, nullptr);
  }
}

int AvailableProcessors() {
  int count = 0;
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
#endif
  if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(count, 1);
}

#endif

#ifdef _WIN32

std::FILE *OpenRegularFile(const std::string &path) {
  struct _stat64 info;
  if (_stat64(path.c_str(), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
    return nullptr;
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file != nullptr && (_fstat64(_fileno(file), &info) != 0 ||
                          (info.st_mode & _S_IFMT) != _S_IFREG)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

int64_t StreamPosition(std::FILE *stream) { return _ftelli64(stream); }

bool SeekStream(std::FILE *stream, int64_t position) {
  return _fseeki64(stream, position, SEEK_SET) == 0;
}

static bool SeekStreamToEnd(std::FILE *stream) {
  return _fseeki64(stream, 0, SEEK_END) == 0;
}

std::FILE *OpenMemoryStream(const unsigned char *data, size_t size) {
  // There are no memory streams here: the bytes go through an anonymous
  // temporary file, which disappears when it is closed.
  std::FILE *file = std::tmpfile();
  if (file == nullptr) return nullptr;
  if ((size != 0 && std::fwrite(data, 1, size, file) != size) ||
      std::fflush(file) != 0 || !SeekStream(file, 0)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

bool MakeDirectory(const std::string &path) {
  return _mkdir(path.c_str()) == 0 || IsDirectory(path);
}

bool IsDirectory(const std::string &path) {
  struct _stat64 info;
  return _stat64(path.c_str(), &info) == 0 &&
         (info.st_mode & _S_IFMT) == _S_IFDIR;
}

#else

std::FILE *OpenRegularFile(const std::string &path) {
  // Looked at before it is opened, so that a device is never even opened.
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  // Should the name have become a FIFO meanwhile, O_NONBLOCK keeps the open
  // from waiting for a writer, and the check on what was opened refuses it.
  // Clearing the file status flags then makes reads block as usual.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE *file = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      fcntl(fd, F_SETFL, 0) == 0)
    file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

int64_t StreamPosition(std::FILE *stream) {
  return static_cast<int64_t>(ftello(stream));
}

bool SeekStream(std::FILE *stream, int64_t position) {
  return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}

static bool SeekStreamToEnd(std::FILE *stream) {
  return fseeko(stream, 0, SEEK_END) == 0;
}

std::FILE *OpenMemoryStream(const unsigned char *data, size_t size) {
  // Opened for reading only: the buffer is never written through it.
  return fmemopen(const_cast<unsigned char *>(data), size, "rb");
}

bool MakeDirectory(const std::string &path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  return errno == EEXIST && IsDirectory(path);
}

bool IsDirectory(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

#endif

int64_t StreamEnd(std::FILE *stream) {
  const int64_t here = StreamPosition(stream);
  if (here < 0 || !SeekStreamToEnd(stream)) return -1;
  const int64_t end = StreamPosition(stream);
  return SeekStream(stream, here) ? end : -1;
}

}  // namespace texmill

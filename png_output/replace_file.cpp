#include "replace_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace png_output {

namespace {

// ---------------------------------------------------------------------------
// Temporary files that a signal handler may have to remove. A slot holds a
// malloc'd copy of the path while the file exists; handlers only load the
// pointers, which is safe because the atomics are lock-free.

constexpr int kSlotCount = 16;
std::atomic<char *> pendingPaths[kSlotCount];
static_assert(std::atomic<char *>::is_always_lock_free,
              "a signal handler reads the pending paths");

int Register(const std::string &path) {
  char *copy = static_cast<char *>(std::malloc(path.size() + 1));
  if (copy == nullptr) return -1;
  std::memcpy(copy, path.c_str(), path.size() + 1);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    char *expected = nullptr;
    if (pendingPaths[slot].compare_exchange_strong(expected, copy)) return slot;
  }
  // Every slot is taken (many writes at once on other threads): this file
  // is simply not removed by a signal handler.
  std::free(copy);
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) std::free(pendingPaths[slot].exchange(nullptr));
}

// Keeps the signals of this thread blocked while a temporary file comes
// into being or goes away together with its registration, so that a handler
// never sees one without the other.
class SignalBlock {
 public:
#ifdef _WIN32
  SignalBlock() {}
#else
  SignalBlock() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
#endif
};

// ---------------------------------------------------------------------------
// Paths

#ifdef _WIN32
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
#else
bool IsSeparator(char c) { return c == '/'; }
#endif

// Everything up to and including the last separator ("" when none).
std::string DirectoryPart(const std::string &path) {
  for (std::string::size_type i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1])) return path.substr(0, i);
  return std::string();
}

uint64_t Mix(uint64_t x) {  // splitmix64's finaliser
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// A fresh name beside target: ".texmill-" and 12 hex digits that differ
// between processes, calls and attempts.
std::string TemporaryName(const std::string &target) {
  static std::atomic<uint64_t> counter{0};
#ifdef _WIN32
  const uint64_t process = static_cast<uint64_t>(_getpid());
#else
  const uint64_t process = static_cast<uint64_t>(getpid());
#endif
  const uint64_t now = static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  const uint64_t bits = Mix(Mix(process << 32 ^ counter++) ^ now);
  char digits[13];
  for (int i = 0; i < 12; ++i)
    digits[i] = "0123456789abcdef"[(bits >> (4 * i)) & 15];
  digits[12] = '\0';
  return DirectoryPart(target) + ".texmill-" + digits + ".tmp";
}

#ifdef _WIN32

bool ResolveTarget(const std::string &destination, std::string *target) {
  *target = destination;
  struct _stat64 info;
  // An existing destination must be a regular file.
  return _stat64(destination.c_str(), &info) != 0 ||
         (info.st_mode & _S_IFMT) == _S_IFREG;
}

int CreateExclusive(const std::string &path) {
  int fd = -1;
  if (_sopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
               _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0)
    return -1;
  return fd;
}

FILE *StreamOn(int fd) { return _fdopen(fd, "wb"); }
void CloseDescriptor(int fd) { _close(fd); }
bool RenameOver(const std::string &from, const std::string &to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
void RemoveFile(const char *path) { _unlink(path); }

#else

// The target of the symbolic link at path, a relative target taken from the
// link's folder; empty when it cannot be read.
std::string ReadLink(const std::string &path) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length <= 0) return std::string();
    if (static_cast<size_t>(length) < buffer.size()) {
      const std::string target(buffer.data(), static_cast<size_t>(length));
      return target[0] == '/' ? target : DirectoryPart(path) + target;
    }
    if (buffer.size() >= (size_t{1} << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

// Follows the symbolic links at the end of destination to the file they
// name (which need not exist yet). False when the links cannot be followed
// or when an existing file there is not a regular file.
bool ResolveTarget(const std::string &destination, std::string *target) {
  *target = destination;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat info;
    // Nothing there yet (or nothing that can be looked at): creating the
    // temporary file beside it decides.
    if (lstat(target->c_str(), &info) != 0) return true;
    if (S_ISREG(info.st_mode)) return true;
    if (!S_ISLNK(info.st_mode)) return false;  // directory, FIFO, device...
    *target = ReadLink(*target);
    if (target->empty()) return false;
  }
  return false;  // a loop of links
}

int CreateExclusive(const std::string &path) {
  // The kernel applies the umask to 0666, exactly as for any new file.
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
              0666);
}

FILE *StreamOn(int fd) { return fdopen(fd, "wb"); }
void CloseDescriptor(int fd) { close(fd); }
bool RenameOver(const std::string &from, const std::string &to) {
  return rename(from.c_str(), to.c_str()) == 0;
}
void RemoveFile(const char *path) { unlink(path); }

#endif

bool HasFileName(const std::string &path) {
  return !path.empty() && !IsSeparator(path.back());
}

}  // namespace

FileReplacement::~FileReplacement() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temporary_.empty()) {
    SignalBlock block;
    RemoveFile(temporary_.c_str());
    Unregister(slot_);
  }
}

bool FileReplacement::Begin(const char *destination) {
  if (!ResolveTarget(destination, &target_) || !HasFileName(target_))
    return false;

  int fd = -1;
  std::string name;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    name = TemporaryName(target_);
    SignalBlock block;
    fd = CreateExclusive(name);
    if (fd >= 0) {
      temporary_ = name;
      slot_ = Register(name);
    } else if (errno != EEXIST) {
      return false;
    }
  }
  if (fd < 0) return false;

  file_ = StreamOn(fd);
  if (file_ == nullptr) {
    CloseDescriptor(fd);
    return false;  // the destructor removes the file
  }
  return true;
}

bool FileReplacement::Commit() {
  if (file_ == nullptr) return false;
  FILE *const file = file_;
  file_ = nullptr;
  // Buffered data reaches the file only now; a full disk may also show only
  // when the file is closed.
  bool written = std::fflush(file) == 0 && !std::ferror(file);
  if (std::fclose(file) != 0) written = false;
  if (!written) return false;

  SignalBlock block;
  if (!RenameOver(temporary_, target_)) return false;
  temporary_.clear();
  Unregister(slot_);
  slot_ = -1;
  return true;
}

void RemovePendingTemporaries() {
  for (std::atomic<char *> &slot : pendingPaths) {
    const char *path = slot.load();
    if (path != nullptr) RemoveFile(path);
  }
}

}  // namespace png_output

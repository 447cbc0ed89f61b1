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
#include <windows.h>

#include "utf16.h"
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
// malloc'd copy of the path, in the form the platform's file functions take,
// while the file exists; handlers only load the pointers, which is safe
// because the atomics are lock-free.

#ifdef _WIN32
using NativeChar = wchar_t;  // UTF-16, for the wide-character functions
#else
using NativeChar = char;
#endif

constexpr int kSlotCount = 16;
std::atomic<NativeChar *> pendingPaths[kSlotCount];
// Set for a slot whose file RemovePendingTemporaries removed: that
// replacement must not complete any more.
std::atomic<bool> abandoned[kSlotCount];
static_assert(std::atomic<NativeChar *>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "a signal handler reads the pending paths");

#ifdef _WIN32

NativeChar *NativeCopy(const std::string &path) {
  return utf16::WideText(path.c_str()).release();
}
void RemoveNative(const NativeChar *path) { DeleteFileW(path); }

// Signal handlers run on a thread of their own here, so a lock, which they
// take too, keeps them from seeing a temporary file without its
// registration, or a registration while it is released.
SRWLOCK registrationLock = SRWLOCK_INIT;

class RegistrationGuard {
 public:
  RegistrationGuard() { AcquireSRWLockExclusive(&registrationLock); }
  ~RegistrationGuard() { ReleaseSRWLockExclusive(&registrationLock); }
};

#else

NativeChar *NativeCopy(const std::string &path) {
  char *copy = static_cast<char *>(std::malloc(path.size() + 1));
  if (copy != nullptr) std::memcpy(copy, path.c_str(), path.size() + 1);
  return copy;
}
void RemoveNative(const NativeChar *path) { unlink(path); }

// Keeps the signals of this thread blocked while a temporary file comes
// into being or goes away together with its registration, so that a handler
// never sees one without the other.
class RegistrationGuard {
 public:
  RegistrationGuard() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~RegistrationGuard() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

#endif

int Register(const std::string &path) {
  NativeChar *copy = NativeCopy(path);
  if (copy == nullptr) return -1;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    NativeChar *expected = nullptr;
    if (pendingPaths[slot].compare_exchange_strong(expected, copy)) return slot;
  }
  // Every slot is taken (many writes at once on other threads): this file
  // is simply not removed by a signal handler.
  std::free(copy);
  return -1;
}

void Unregister(int slot) {
  if (slot < 0) return;
  std::free(pendingPaths[slot].exchange(nullptr));
  abandoned[slot] = false;
}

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

// Looks at an existing destination without asking for any access to it. A
// read-only file is refused: Windows keeps it from being replaced. A
// symbolic link is followed to the file it names, which then is the target;
// a link that leads nowhere is refused.
bool ResolveTarget(const std::string &destination, std::string *target) {
  *target = destination;
  const utf16::WideText name(destination.c_str());
  if (name.get() == nullptr) return false;
  const DWORD attributes = GetFileAttributesW(name.get());
  // Nothing there yet (or nothing that can be looked at): creating the
  // temporary file beside it decides.
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                     FILE_ATTRIBUTE_READONLY)) != 0)
    return false;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const HANDLE handle = CreateFileW(
      name.get(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return !link;
  BY_HANDLE_FILE_INFORMATION info;
  // A pipe or a device (NUL, CON) is not a file on a disk.
  bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                 GetFileInformationByHandle(handle, &info) &&
                 (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (regular && link) {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleW(
        handle, path, MAX_PATH * 4, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    regular = length > 0 && length < MAX_PATH * 4;
    if (regular) *target = utf16::Utf8Of(path, static_cast<int>(length));
  }
  CloseHandle(handle);
  return regular;
}

// Whether the file behind handle goes away once its last handle is closed.
bool MarkForDeletion(HANDLE handle, bool deletion) {
  FILE_DISPOSITION_INFO disposition = {static_cast<BOOLEAN>(deletion)};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

int CreateExclusive(const std::string &path) {
  const utf16::WideText name(path.c_str());
  if (name.get() == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // New files take the folder's inherited permissions. Others may delete
  // the file meanwhile, as RemovePendingTemporaries does.
  const HANDLE handle =
      CreateFileW(name.get(), GENERIC_WRITE | DELETE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
                ? EEXIST
                : EACCES;
    return -1;
  }
  // Marked for deletion from the start, so that it goes away with the
  // process even when that is ended without warning (TerminateProcess runs
  // no handler); Commit lifts the mark. Where the mark cannot be set, the
  // file is removed the ordinary way.
  MarkForDeletion(handle, true);
  const int fd =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

FILE *StreamOn(int fd) { return _fdopen(fd, "wb"); }
void CloseDescriptor(int fd) { _close(fd); }
// Lifts the mark CreateExclusive set: the file stays once closed.
bool KeepOnClose(FILE *file) {
  return MarkForDeletion(
      reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), false);
}
bool RenameOver(const std::string &from, const std::string &to) {
  const utf16::WideText wideFrom(from.c_str()), wideTo(to.c_str());
  return wideFrom.get() != nullptr && wideTo.get() != nullptr &&
         MoveFileExW(wideFrom.get(), wideTo.get(), MOVEFILE_REPLACE_EXISTING) != 0;
}
void RemoveFile(const std::string &path) {
  const utf16::WideText name(path.c_str());
  if (name.get() != nullptr) RemoveNative(name.get());
}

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
bool KeepOnClose(FILE *) { return true; }  // nothing marks the file here
void RemoveFile(const std::string &path) { unlink(path.c_str()); }

#endif

bool HasFileName(const std::string &path) {
  return !path.empty() && !IsSeparator(path.back());
}

}  // namespace

FileReplacement::~FileReplacement() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temporary_.empty()) {
    RegistrationGuard guard;
    RemoveFile(temporary_);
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
    RegistrationGuard guard;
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
  bool written = std::fflush(file) == 0 && !std::ferror(file) &&
                 KeepOnClose(file);
  if (std::fclose(file) != 0) written = false;
  if (!written) return false;

  RegistrationGuard guard;
  if (slot_ >= 0 && abandoned[slot_]) return false;
  if (!RenameOver(temporary_, target_)) return false;
  temporary_.clear();
  Unregister(slot_);
  slot_ = -1;
  return true;
}

void RemovePendingTemporaries() {
#ifdef _WIN32
  RegistrationGuard guard;
#endif
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const NativeChar *path = pendingPaths[slot].load();
    if (path == nullptr) continue;
    RemoveNative(path);
    abandoned[slot] = true;
  }
}

}  // namespace png_output

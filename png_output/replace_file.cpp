#include "replace_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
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
// Temporary files that a signal handler may have to remove, from any thread.
//
// Every temporary file has a record in a list that only ever grows: records
// are reused but never freed, so a handler can walk the list at any moment.
// A record's state says who may touch its path:
//
//   kFree     unused; an owner takes it by moving it to kBusy.
//   kBusy     an owner is creating, renaming or removing the file, with
//             this thread's signals blocked; a handler waits for it to end
//             (it runs on another thread, so the wait is short).
//   kLive     the file exists; its owner or a handler may take the record.
//   kRemoving a handler is removing the file; kRemoved once it is gone.
//             The program is ending: the owner leaves the record alone.
//
// Before creating a file, an owner publishes its record (kBusy) and then
// looks at `ending`; a handler sets `ending` and then looks at the records.
// Both steps are sequentially consistent, so either the handler sees the
// record and waits for the file, or the owner sees `ending` and creates
// nothing. Every atomic used here is lock-free, as a handler needs.

enum RecordState : int { kFree, kBusy, kLive, kRemoving, kRemoved };

// A path in the form the platform's file functions take.
#ifdef _WIN32
using NativeChar = wchar_t;  // UTF-16, for the wide-character functions
#else
using NativeChar = char;
#endif

}  // namespace

struct TemporaryRecord {
  std::atomic<int> state{kBusy};
  std::atomic<NativeChar *> path{nullptr};  // malloc'd; changed only in kBusy
  TemporaryRecord *next = nullptr;  // set before the record is published
};

namespace {

std::atomic<TemporaryRecord *> records{nullptr};
std::atomic<bool> ending{false};
static_assert(std::atomic<TemporaryRecord *>::is_always_lock_free &&
                  std::atomic<NativeChar *>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "a signal handler reads the records");

// A record in state kBusy for a new temporary file, or null without memory.
TemporaryRecord *AcquireRecord() {
  for (TemporaryRecord *record = records.load(); record != nullptr;
       record = record->next) {
    int expected = kFree;
    if (record->state.compare_exchange_strong(expected, kBusy)) return record;
  }
  TemporaryRecord *record = new (std::nothrow) TemporaryRecord;
  if (record == nullptr) return nullptr;
  record->next = records.load();
  while (!records.compare_exchange_weak(record->next, record)) {
  }
  return record;
}

// Gives a kBusy record back, freeing its path.
void ReleaseRecord(TemporaryRecord *record) {
  std::free(record->path.exchange(nullptr));
  record->state.store(kFree);
}

// Takes a kLive record back for its owner (kBusy); false when a handler has
// taken it, because the program is ending.
bool ReclaimRecord(TemporaryRecord *record) {
  int expected = kLive;
  return record->state.compare_exchange_strong(expected, kBusy);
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
  // Marked for deletion at once, so that it goes away with the process even
  // when that is ended without warning (TerminateProcess runs no handler);
  // only an end between these two calls leaves it behind. Commit lifts the
  // mark. Where the mark cannot be set, the file is removed the ordinary way.
  MarkForDeletion(handle, true);
  const int fd =
      _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

FILE *StreamOn(int fd) { return _fdopen(fd, "wb"); }
void CloseDescriptor(int fd) { _close(fd); }

// A second handle of the file open as fd, which keeps the file, still
// marked for deletion, once the stream is closed: the C library's streams
// and descriptors are few (512 streams), and a parallel batch may hold many
// finished files. Null when it cannot be had.
void *HoldOpen(int fd) {
  HANDLE copy = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                       process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}
// Lifts the mark CreateExclusive set and closes the last handle: the file
// then stays.
bool CloseToKeep(void *held) {
  const bool kept = MarkForDeletion(static_cast<HANDLE>(held), false);
  return CloseHandle(static_cast<HANDLE>(held)) != 0 && kept;
}
// Closes the last handle: a file still marked goes away with it.
void CloseHeld(void *held) { CloseHandle(static_cast<HANDLE>(held)); }
bool RenameOver(const std::string &from, const std::string &to) {
  const utf16::WideText wideFrom(from.c_str()), wideTo(to.c_str());
  if (wideFrom.get() == nullptr || wideTo.get() == nullptr) return false;
  // A file that is open cannot be replaced, and the destination may be open
  // for a moment: another thread of this program or another program (a
  // virus scanner, an indexer) looking at it. So a refusal is tried again
  // for up to about half a second.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (MoveFileExW(wideFrom.get(), wideTo.get(), MOVEFILE_REPLACE_EXISTING))
      return true;
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
      return false;
    Sleep(10);
  }
  return false;
}
NativeChar *NativeCopy(const std::string &path) {
  return utf16::WideText(path.c_str()).release();
}
void RemoveNative(const NativeChar *path) { DeleteFileW(path); }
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
NativeChar *NativeCopy(const std::string &path) {
  char *copy = static_cast<char *>(std::malloc(path.size() + 1));
  if (copy != nullptr) std::memcpy(copy, path.c_str(), path.size() + 1);
  return copy;
}
void RemoveNative(const NativeChar *path) { unlink(path); }
void RemoveFile(const std::string &path) { unlink(path.c_str()); }

#endif

bool HasFileName(const std::string &path) {
  return !path.empty() && !IsSeparator(path.back());
}

}  // namespace

FileReplacement::~FileReplacement() {
  if (file_ != nullptr) std::fclose(file_);
#ifdef _WIN32
  if (held_ != nullptr) CloseHeld(held_);
#endif
  Discard();
}

// Removes the temporary file, unless a handler that ends the program is
// doing that already.
void FileReplacement::Discard() {
  if (temporary_.empty()) return;
  SignalBlock block;
  if (ReclaimRecord(record_)) {
    RemoveFile(temporary_);
    ReleaseRecord(record_);
  }
  record_ = nullptr;
  temporary_.clear();
}

bool FileReplacement::Begin(const char *destination) {
  if (!ResolveTarget(destination, &target_) || !HasFileName(target_))
    return false;

  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    const std::string name = TemporaryName(target_);
    NativeChar *path = NativeCopy(name);
    if (path == nullptr) return false;

    SignalBlock block;
    TemporaryRecord *record = AcquireRecord();
    if (record == nullptr) {
      std::free(path);
      return false;
    }
    record->path.store(path);
    // A handler is removing every temporary file: this one is not made.
    if (ending.load()) {
      ReleaseRecord(record);
      return false;
    }
    fd = CreateExclusive(name);
    if (fd < 0) {
      const int error = errno;
      ReleaseRecord(record);
      if (error != EEXIST) return false;
      continue;
    }
    temporary_ = name;
    record_ = record;
    record->state.store(kLive);
  }
  if (fd < 0) return false;

#ifdef _WIN32
  held_ = HoldOpen(fd);
  if (held_ == nullptr) {
    CloseDescriptor(fd);
    return false;  // the destructor removes the file
  }
#endif
  file_ = StreamOn(fd);
  if (file_ == nullptr) {
    CloseDescriptor(fd);
    return false;  // the destructor removes the file
  }
  return true;
}

bool FileReplacement::Finish() {
  if (finished_) return finishedWell_;
  finished_ = true;
  if (file_ == nullptr) return false;
  // Buffered data reaches the file only now; a full disk may also show only
  // when the file is closed.
  bool written = std::fflush(file_) == 0 && !std::ferror(file_);
  // On Windows the held handle keeps the file open, and marked for
  // deletion, until Commit puts it in place: a program ended without
  // warning meanwhile leaves nothing behind.
  if (std::fclose(file_) != 0) written = false;
  file_ = nullptr;
  finishedWell_ = written;
  return written;
}

bool FileReplacement::Commit() {
  if (!Finish() || temporary_.empty()) {
    Discard();
    return false;
  }
  SignalBlock block;
  if (!ReclaimRecord(record_)) return false;  // the program is ending
#ifdef _WIN32
  void *const held = held_;
  held_ = nullptr;
  const bool renamed = CloseToKeep(held) && RenameOver(temporary_, target_);
#else
  const bool renamed = RenameOver(temporary_, target_);
#endif
  if (!renamed) RemoveFile(temporary_);
  ReleaseRecord(record_);
  record_ = nullptr;
  temporary_.clear();
  return renamed;
}

void RemovePendingTemporaries() {
  ending.store(true);
  for (TemporaryRecord *record = records.load(); record != nullptr;
       record = record->next) {
    for (;;) {
      int state = record->state.load();
      if (state == kBusy || state == kRemoving) continue;  // wait: short
      if (state != kLive) break;                           // kFree, kRemoved
      if (record->state.compare_exchange_strong(state, kRemoving)) {
        RemoveNative(record->path.load());
        record->state.store(kRemoved);
        break;
      }
    }
  }
}

}  // namespace png_output

#include "platform.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <thread>

#include <csignal>
#include <cstdlib>

#include "file_streams.h"

#ifdef _WIN32
#include <windows.h>

#include "files.h"
#include "utf16.h"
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

#ifdef _WIN32
std::string AvoidReservedName(const std::string &name) {
  if (!name.empty() && (name.back() == '.' || name.back() == ' '))
    return name + "_";
  const std::string::size_type stemEnd = std::min(name.find('.'), name.size());
  std::string stem = name.substr(0, stemEnd);
  // Windows also takes "aux .png" for the device.
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char &c : stem)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool numbered = stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9' &&
                        (stem.compare(0, 3, "COM") == 0 ||
                         stem.compare(0, 3, "LPT") == 0);
  if (!numbered && stem != "CON" && stem != "PRN" && stem != "AUX" &&
      stem != "NUL")
    return name;
  return name.substr(0, stemEnd) + "_" + name.substr(stemEnd);
}
#else
std::string AvoidReservedName(const std::string &name) { return name; }
#endif

namespace {

char FoldCase(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// MatchWildcard over any kind of character, with characters compared after
// fold.
template <class Char, class Fold>
bool MatchFolded(const std::basic_string<Char> &pattern,
                 const std::basic_string<Char> &name, Fold fold) {
  // Greedy matching that remembers only the latest '*': on a mismatch the
  // star takes one more character and matching resumes after it. Earlier
  // stars never need to be revisited, so no input can make this exponential.
  using Size = typename std::basic_string<Char>::size_type;
  const Size none = std::basic_string<Char>::npos;
  Size p = 0, n = 0;
  Size starAt = none, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == Char('*')) {
      starAt = p++;
      starName = n;
    } else if (p < pattern.size() &&
               (pattern[p] == Char('?') || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != none) {
      p = starAt + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == Char('*')) ++p;
  return p == pattern.size();
}

// Splits a pattern at its last separator into what goes in front of an
// entry's name to reach it (the directory with its trailing separator, or
// nothing for the current one) and the last component.
void SplitPattern(const std::string &pattern, std::string *prefix,
                  std::string *wildcard) {
  const std::string::size_type slash = FindLastSeparator(pattern);
  *prefix = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  *wildcard = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
}

// Byte-wise order of the names (std::string compares its characters as
// unsigned bytes), so that a batch always runs in the same order.
void SortByName(std::vector<DirectoryEntry> *entries) {
  std::sort(entries->begin(), entries->end(),
            [](const DirectoryEntry &a, const DirectoryEntry &b) {
              return a.name < b.name;
            });
}

}  // namespace

bool MatchWildcard(const std::string &pattern, const std::string &name) {
  return MatchFolded(pattern, name, FoldCase);
}

#ifdef _WIN32

namespace {

// text in upper case as Windows compares file names: letters of every
// script then match in either case.
std::wstring Folded(const wchar_t *text) {
  const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE,
                                   text, -1, nullptr, 0, nullptr, nullptr, 0);
  if (length <= 0) return text;
  std::wstring folded(static_cast<size_t>(length), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text, -1, &folded[0],
                length, nullptr, nullptr, 0);
  folded.pop_back();  // the mapped NUL
  return folded;
}

wchar_t Same(wchar_t c) { return c; }

}  // namespace

bool ListMatchingEntries(const std::string &pattern,
                         std::vector<DirectoryEntry> *entries) {
  entries->clear();
  std::string prefix, wildcard;
  SplitPattern(pattern, &prefix, &wildcard);
  // Every entry of the directory is listed and the wildcard rules above
  // decide, in UTF-16 ('?' stands for one UTF-16 unit, as in Windows' own
  // matching): FindFirstFileW's own matching also looks at the short 8.3
  // names, so that *.pvr would match x.pvrx (short name X~1.PVR).
  const utf16::WideText search((prefix + "*").c_str());
  const utf16::WideText wideWildcard(wildcard.c_str());
  if (search.get() == nullptr || wideWildcard.get() == nullptr) return false;
  const std::wstring folded = Folded(wideWildcard.get());
  WIN32_FIND_DATAW data;
  const HANDLE handle = FindFirstFileExW(search.get(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, 0);
  if (handle == INVALID_HANDLE_VALUE) return false;
  do {
    if (!MatchFolded(folded, Folded(data.cFileName), Same)) continue;
    entries->push_back(
        {utf16::Utf8Of(data.cFileName),
         (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(handle, &data));
  FindClose(handle);
  SortByName(entries);
  return !entries->empty();
}

#else

bool ListMatchingEntries(const std::string &pattern,
                         std::vector<DirectoryEntry> *entries) {
  entries->clear();
  std::string prefix, wildcard;
  SplitPattern(pattern, &prefix, &wildcard);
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
  SortByName(entries);
  return !entries->empty();
}

#endif

namespace {

void (*terminationCleanup)() = nullptr;

#ifdef _WIN32
// The console's output code page before the run, 0 while it is unchanged.
UINT savedConsoleCodePage = 0;

void RestoreConsole() {
  if (savedConsoleCodePage != 0) SetConsoleOutputCP(savedConsoleCodePage);
}

// Names are UTF-8 throughout; a console shows them as such for the run.
void UseUtf8Console() {
  DWORD mode;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
      !GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode))
    return;  // output goes to files or pipes: bytes pass unchanged
  const UINT previous = GetConsoleOutputCP();
  if (previous == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  savedConsoleCodePage = previous;
  std::atexit(RestoreConsole);
}

BOOL WINAPI OnConsoleClosing(DWORD event) {
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
      event == CTRL_SHUTDOWN_EVENT) {
    if (terminationCleanup != nullptr) terminationCleanup();
    RestoreConsole();
  }
  return FALSE;  // on to the next handler (Ctrl-C and Ctrl-Break: signals)
}
#endif

extern "C" void OnTerminatingSignal(int signalNumber) {
  if (terminationCleanup != nullptr) terminationCleanup();
#ifdef _WIN32
  RestoreConsole();
#endif
  // The default action then ends the program with the signal's own status;
  // the signal is delivered once this handler returns.
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

}  // namespace

#ifdef _WIN32

bool GetFileIdentity(const std::string &path, FileIdentity *identity) {
  const utf16::WideText name(path.c_str());
  if (name.get() == nullptr) return false;
  // No access rights are asked for: this only reads the file's attributes.
  HANDLE handle = CreateFileW(
      name.get(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

// Nothing to do: the runtime keeps descriptors 0 to 2 for the standard
// streams, also for one the program was started without (every use of that
// one fails).
void ReserveStandardDescriptors() {}

// The runtime's own split of the wide-character command line (msvcrt.dll).
extern "C" int __wgetmainargs(int *argc, wchar_t ***argv, wchar_t ***environment,
                              int expandWildcards, int *startInfo);

bool InitialiseEnvironment(int *argc, char ***argv) {
  int count = 0;
  int newMode = 0;
  wchar_t **wide = nullptr;
  wchar_t **environment = nullptr;
  // Without wildcard expansion: the batch matches wildcards itself.
  __wgetmainargs(&count, &wide, &environment, 0, &newMode);
  if (wide == nullptr || count < 1) return false;
  static std::vector<std::string> arguments;
  static std::vector<char *> pointers;
  arguments.clear();
  for (int i = 0; i < count; ++i) arguments.push_back(utf16::Utf8Of(wide[i]));
  pointers.clear();
  for (std::string &argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  *argc = count;
  *argv = pointers.data();
  UseUtf8Console();
  return true;
}

void InstallTerminationCleanup(void (*cleanup)()) {
  terminationCleanup = cleanup;
  for (int signalNumber : {SIGINT, SIGBREAK, SIGTERM}) {
    if (std::signal(signalNumber, OnTerminatingSignal) == SIG_IGN)
      std::signal(signalNumber, SIG_IGN);
  }
  // Closing the console window, logging off and shutting down end the
  // program without a signal; the program ends once this handler returns.
  SetConsoleCtrlHandler(OnConsoleClosing, TRUE);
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

// Nothing to prepare: the arguments are the bytes of the names as given.
bool InitialiseEnvironment(int *, char ***) { return true; }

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

std::FILE *OpenRegularFile(const std::string &path) {
  return sysfile::OpenRegularFile(path.c_str());
}

#ifdef _WIN32

std::FILE *OpenMemoryStream(const unsigned char *data, size_t size) {
  // There are no memory streams here: the bytes go through a temporary file,
  // which disappears when it is closed.
  std::FILE *file = winfile::OpenTemporaryFile();
  if (file == nullptr) return nullptr;
  if ((size != 0 && std::fwrite(data, 1, size, file) != size) ||
      std::fflush(file) != 0 || !SeekStream(file, 0)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

bool MakeDirectory(const std::string &path) {
  const utf16::WideText name(path.c_str());
  return (name.get() != nullptr && CreateDirectoryW(name.get(), nullptr)) ||
         IsDirectory(path);
}

bool IsDirectory(const std::string &path) {
  const utf16::WideText name(path.c_str());
  if (name.get() == nullptr) return false;
  const DWORD attributes = GetFileAttributesW(name.get());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

#else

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

int64_t StreamPosition(std::FILE *stream) { return sysfile::Tell(stream); }

bool SeekStream(std::FILE *stream, int64_t position) {
  return sysfile::Seek(stream, position, SEEK_SET);
}

int64_t StreamEnd(std::FILE *stream) { return sysfile::EndOf(stream); }

}  // namespace texmill

// Everything that depends on the operating system: what starts an option,
// the path separator, the path join, the wildcard directory enumeration,
// file identities, the arguments' encoding, the standard descriptors, the
// signals that end the program and the number of processors; and the file
// operations the front end needs beyond the standard library's. Each
// platform has its branch of platform.cpp; nothing else of the front end
// differs. On Windows every path and name is UTF-8.
#ifndef TEXMILL_FRONT_END_PLATFORM_H
#define TEXMILL_FRONT_END_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace texmill {

// Whether an argument starting with c is an option. On Windows '-' and '/';
// elsewhere only '-', because '/' begins absolute paths, so "/q" is a path,
// not quiet mode.
bool IsOptionStart(char c);

// The separator JoinPath inserts: '\\' on Windows, where '/' separates too,
// '/' elsewhere, where a backslash is an ordinary character of a name.
extern const char kPathSeparator;

// directory followed by name, with one separator between them unless the
// directory already ends with one. An empty directory yields the separator
// followed by the name.
std::string JoinPath(const std::string &directory, const std::string &name);

// Position of the last path separator in path, or std::string::npos.
std::string::size_type FindLastSeparator(const std::string &path);

// name (a file or folder name without any directory), changed where Windows
// would not keep it as it is: a device name (CON, PRN, AUX, NUL, COM1 to
// COM9, LPT1 to LPT9, in any case, also before an extension) gets '_' after
// it ("aux.tex" becomes "aux_.tex"), and a name ending in '.' or ' ', which
// Windows cuts off, gets '_' appended. Elsewhere name is returned as it is.
std::string AvoidReservedName(const std::string &name);

// Whether name matches the wildcard pattern: '*' stands for any run of
// characters (also none, also a leading dot), '?' for exactly one character;
// letters are compared without regard to case. Runs in time proportional to
// the product of both lengths at worst, whatever the pattern.
bool MatchWildcard(const std::string &pattern, const std::string &name);

struct DirectoryEntry {
  std::string name;       // the entry's name, without any directory
  bool isDirectory;       // a directory, or a link to one
};

// Lists the entries that match a wildcard pattern. The pattern is split at
// its last separator into a directory (the current one when there is none),
// taken literally, and a last component that may hold wildcards. Matching
// directories are listed too, flagged, so that the caller can skip them.
// Entries come in ascending byte-wise order of their names. Returns false,
// with entries empty, when the directory cannot be read or nothing at all
// matches. On Windows names are UTF-8 and compared as Windows compares them
// (in UTF-16, letters of any script in either case).
bool ListMatchingEntries(const std::string &pattern,
                         std::vector<DirectoryEntry> *entries);

// What tells files apart: two paths name the same file exactly when their
// identities are equal (hard links, symbolic links and, on a file system
// that ignores case, names that differ only in case included).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
  bool operator==(const FileIdentity &other) const {
    return device == other.device && file == other.file;
  }
  bool operator<(const FileIdentity &other) const {
    return device != other.device ? device < other.device : file < other.file;
  }
};

// The identity of the file path names, links followed; false when there is
// no such file (or it cannot be looked at). Never opens anything that could
// block.
bool GetFileIdentity(const std::string &path, FileIdentity *identity);

// Prepares what the platform needs before the arguments are read; false,
// with nothing printed, when that fails. On Windows the arguments are taken
// again from the wide-character command line, as UTF-8 (argc and argv then
// point at that copy, which lives until the program ends), and a console
// shows UTF-8 output for the run. Elsewhere there is nothing to do.
bool InitialiseEnvironment(int *argc, char ***argv);

// Opens path for binary reading when it names a regular file once links are
// followed; null for anything else. A FIFO, socket or device is refused
// without being waited for or read.
std::FILE *OpenRegularFile(const std::string &path);

// Owns an open stream and closes it.
struct StreamCloser {
  void operator()(std::FILE *stream) const { std::fclose(stream); }
};
using StreamHandle = std::unique_ptr<std::FILE, StreamCloser>;

// 64-bit stream positions on every platform: the position (-1 when it cannot
// be told), an absolute seek (false when refused), and the position of the
// end (-1 when it cannot be found; the position is left unchanged).
int64_t StreamPosition(std::FILE *stream);
bool SeekStream(std::FILE *stream, int64_t position);
int64_t StreamEnd(std::FILE *stream);

// A seekable read-only stream over the size bytes at data, positioned at
// the start; null when none can be made. data must stay alive and unchanged
// until the stream is closed.
std::FILE *OpenMemoryStream(const unsigned char *data, size_t size);

// Creates the directory path (not its parents) unless it is one already;
// true when path is a directory afterwards.
bool MakeDirectory(const std::string &path);

// Whether path is a directory (or a link to one).
bool IsDirectory(const std::string &path);

// Makes sure that the standard input, output and error descriptors are
// open, so that no file the program opens later can take their place. One
// found closed is filled with a descriptor that refuses its direction, so
// that writing to a closed standard output still fails as it would have.
void ReserveStandardDescriptors();

// Installs handlers for the signals that end the program (interrupt,
// termination, hang-up, broken pipe and the like; on Windows Ctrl-C,
// Ctrl-Break and the closing of the console): each calls cleanup, which
// must be safe in a signal handler, and then ends the program as the signal
// would have. A signal that the program was started with ignored stays
// ignored.
void InstallTerminationCleanup(void (*cleanup)());

// How many processors the process may run on: those of its affinity mask
// where the system has one, else the number of hardware threads; at least 1.
int AvailableProcessors();

}  // namespace texmill

#endif

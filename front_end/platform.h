// Everything that depends on the operating system: what starts an option,
// the path separator, the path join and the wildcard directory enumeration.
// A build for another platform swaps platform.cpp and nothing else.
#ifndef TEXMILL_FRONT_END_PLATFORM_H
#define TEXMILL_FRONT_END_PLATFORM_H

#include <string>
#include <vector>

namespace texmill {

// Whether an argument starting with c is an option. Only '-' here: '/'
// begins absolute paths, so "/q" is a path, not quiet mode.
bool IsOptionStart(char c);

// The separator JoinPath inserts.
extern const char kPathSeparator;

// directory followed by name, with one separator between them unless the
// directory already ends with one. An empty directory yields the separator
// followed by the name.
std::string JoinPath(const std::string &directory, const std::string &name);

// Position of the last path separator in path, or std::string::npos.
std::string::size_type FindLastSeparator(const std::string &path);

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
// matches.
bool ListMatchingEntries(const std::string &pattern,
                         std::vector<DirectoryEntry> *entries);

}  // namespace texmill

#endif

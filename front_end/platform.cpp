#include "platform.h"

#include <algorithm>
#include <cctype>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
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

}  // namespace texmill

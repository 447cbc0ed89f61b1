// Replacing a file whole or not at all: the new contents go into a
// temporary file beside the destination, which is renamed over it only once
// it was written, flushed and closed without error. Replacements may run on
// several threads at once.
#ifndef TEXMILL_PNG_REPLACE_FILE_H
#define TEXMILL_PNG_REPLACE_FILE_H

#include <cstdio>
#include <string>

namespace png_output {

struct TemporaryRecord;  // a registration for RemovePendingTemporaries

class FileReplacement {
 public:
  FileReplacement() = default;
  // Removes the temporary file unless Commit succeeded.
  ~FileReplacement();
  FileReplacement(const FileReplacement &) = delete;
  FileReplacement &operator=(const FileReplacement &) = delete;

  // Prepares the replacement of destination. Symbolic links are followed, so
  // that the file a link points to is replaced and the link stays. Fails,
  // without opening anything, when that file exists and is not a regular
  // file; fails when no temporary file can be created in its folder. The
  // temporary file is created with the permissions of any new file (0666
  // less the umask) and is registered for RemovePendingTemporaries until it
  // is renamed or removed. On Windows destination is UTF-8, a read-only
  // destination is refused, and the temporary file stays open and marked
  // for deletion until Commit, so that it goes away even when the process
  // is ended without warning (a raw handle holds it: the stream itself is
  // closed by Finish, as on other systems).
  bool Begin(const char *destination);

  // The stream to write the new contents to; valid after Begin succeeded
  // and until Finish or Commit.
  FILE *stream() const { return file_; }

  // Flushes and closes the stream; false when
  // anything written did not reach the file. The temporary file stays until
  // Commit or destruction.
  bool Finish();

  // Finishes the stream unless that was done, and renames the temporary
  // file over the destination. On failure the temporary file is removed and
  // the destination is left as it was.
  bool Commit();

 private:
  void Discard();

  std::string target_;     // the file to replace, links resolved
  std::string temporary_;  // empty until a temporary file exists
  FILE *file_ = nullptr;
  bool finished_ = false;  // Finish ran; finishedWell_ tells how it went
  bool finishedWell_ = false;
  TemporaryRecord *record_ = nullptr;  // while the temporary file exists
#ifdef _WIN32
  void *held_ = nullptr;  // a handle that keeps the marked file until Commit
#endif
};

// Removes every temporary file of a replacement in progress, on every
// thread, and keeps new ones from being created from then on. Only calls
// that are safe in a signal handler are made, so a handler for a signal that
// ends the program can call it before the program ends; it may wait for a
// moment while another thread creates, renames or removes a temporary file.
void RemovePendingTemporaries();

}  // namespace png_output

#endif

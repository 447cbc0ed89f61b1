// The program's fixed texts and the functions that print them.
#ifndef TEXMILL_FRONT_END_MESSAGES_H
#define TEXMILL_FRONT_END_MESSAGES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace texmill {

extern const char kBanner[];
// The version of the build, as "major.minor.patch".

// printf-style output to standard output, or nothing when quiet; each
// message is written with one call. Every progress message and report line
// goes through it; a path is only ever passed as an argument, never as the
// format.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void PrintMessage(bool quiet, const char *format, ...);

// printf-style output to standard error, never silenced. Standard output is
// flushed first, so that on a console the line appears after the progress
// messages that led to it.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void PrintError(const char *format, ...);

// The streams held output goes to when it is released.
enum class HeldStream {
  kOutput,          // standard output
  kError,           // standard error, standard output flushed first
  kErrorUnflushed,  // standard error as it is (libpng's messages)
};

// The printed output of one file, held back while several files are
// converted at the same time, so that every file's lines come out whole and
// in the order of the files. The text is kept in pieces by stream; releasing
// them makes the same calls on the real streams as printing directly would
// have made, so the bytes and the flushes are the same.
class HeldOutput {
 public:
  void Append(HeldStream stream, const char *text, size_t length);
  // The number of pieces so far. Text appended afterwards starts a new
  // piece, so that a mark is a place between two pieces.
  size_t Mark();
  size_t size() const { return pieces_.size(); }
  // Writes pieces [from, to) to the real streams.
  void Release(size_t from, size_t to) const;

 private:
  struct Piece {
    HeldStream stream;
    std::string text;
  };
  std::vector<Piece> pieces_;
  bool marked_ = false;  // the next text starts a new piece
};

// While an object of this class lives, PrintMessage and PrintError on the
// calling thread append to held instead of printing.
class HoldOutput {
 public:
  explicit HoldOutput(HeldOutput *held);
  ~HoldOutput();
  HoldOutput(const HoldOutput &) = delete;
  HoldOutput &operator=(const HoldOutput &) = delete;

 private:
  HeldOutput *previous_;
};

// Appends text to what the calling thread holds, if it holds its output;
// false when it prints directly.
bool AppendToHeldOutput(HeldStream stream, const char *text);

// Writes the usage text to stream: standard error for -? and a missing
// source, standard output for --help.
void PrintUsage(std::FILE *stream);

// Flushes standard output and tells whether everything written to it
// arrived. When something did not (a full device, a closed descriptor),
// prints "Error writing standard output" on standard error and returns
// false. Called once, at the end of the run.
bool FinishStandardOutput();

// Display names of a PixelFormat and an Encoding value ("Unknown" for any
// value outside the enumeration).
const char *PixelFormatText(int32_t pixelFormat);
const char *EncodingText(int32_t encoding);

}  // namespace texmill

#endif

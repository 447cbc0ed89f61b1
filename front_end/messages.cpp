/*
 * Formats and routes the program's text: PrintMessage writes to standard output unless quiet, and
 * PrintError writes to standard error after flushing standard output so that the two streams keep
 * their order. A thread that installs a HoldOutput collects its text in a HeldOutput instead, as a
 * list of pieces each tied to one stream. Mark and Release then write a chosen range of those
 * pieces later, in order. The rest supplies the banner, the usage text, the final check of
 * standard output and names for pixel formats and encodings.
 */
#include "messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace texmill {

// Printed at the start of a run, and put into the comment of each PNG that ConvertFile writes.
const char kBanner[] = "Texmill 1.01 - Texture converter (PowerVR/Dreamcast)";

namespace {

const char kUsage[] =
    "usage: texmill <source> [<destination>] [-i] [-q] [-j<n>] [-?]\n"
    "               [-w<n>] [-h<n>] [-r|-t|-v|-16|-32|-64|-128]\n"
    "               [-565|-1555|-4444|-y|-b] [-n|-m] [-e] [-g<n>]\n"
    "\n"
    "<source>         : pvr file, pvm archive (either may be .prs compressed) or source directory\n"
    "<destination>    : png file or destination directory (default: current dir.)\n"
    "-i               : display information only (no conversion)\n"
    "-q               : quiet mode\n"
    "-j<n>            : convert up to n files at a time (-j alone: one per processor)\n"
    "-?               : this help\n"
    "\n"
    "Advanced options : force a specific format (bypass PVRT header info)\n"
    "-w<n>            : texture width  (example: -w256)\n"
    "-h<n>            : texture height (example: -h128)\n"
    "-r               : encoding rectangle\n"
    "-t               : encoding twiddle\n"
    "-v               : encoding VQ\n"
    "-16|-32|-64|-128 : encoding smallVQ 16, 32, 64 or 128\n"
    "-565|-1555|-4444 : pixel format RGB565, ARGB1555 or ARGB4444\n"
    "-y|-b            : pixel format YUV422 or BUMP\n"
    "-n               : texture contains no mipmap\n"
    "-m               : texture contains mipmap\n"
    "\n"
    "Encoding         : png images in, pvr textures out (the options above choose the format)\n"
    "-e               : encode: <source> names png files, <destination> a pvr file or directory\n"
    "-g<n>            : with -e, write global index n for the first texture, n+1 for the next\n"
    "\n";

// Indexed by the numeric format value. Entry 0 also serves any value out of range (see TableText).
const char *const kPixelFormatTexts[] = {"Unknown",  "RGB565", "ARGB1555",
                                         "ARGB4444", "YUV422", "Bump"};
const char *const kEncodingTexts[] = {
    "Unknown",     "Rectangle",   "Twiddle",     "VQ",
    "SmallVQ(16)", "SmallVQ(32)", "SmallVQ(64)", "SmallVQ(128)"};

// What the calling thread holds its output in, or null when it prints.
thread_local HeldOutput *heldOutput = nullptr;

// printf-style formatting into a string.
std::string Format(const char *format, va_list arguments) {
  va_list copy;
  // The list is copied because the first vsnprintf consumes it, and the second call still needs
  // the original.
  va_copy(copy, arguments);
  char small[256];
  // The stack buffer covers most messages in one pass. vsnprintf returns the full length needed
  // even when it cuts the text short.
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  // An encoding error yields empty text rather than a partial message.
  if (length < 0) return std::string();
  // For example, a length of 300 falls through, and the text is formatted again into a 301-byte
  // string.
  if (static_cast<size_t>(length) < sizeof small) return std::string(small, length);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, arguments);
  // Drops the terminator slot that vsnprintf needed.
  text.resize(static_cast<size_t>(length));
  return text;
}

// Writes text with one call: a console stream without a buffer then gets
// it whole rather than a character at a time (which also split the bytes of
// one UTF-8 character across writes).
void WriteWhole(const std::string &text, std::FILE *stream) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

template <size_t N>
const char *TableText(const char *const (&table)[N], int32_t value) {
  // Negative or too-large values fall back to entry 0; for example, 9 in the eight-entry encoding
  // table gives "Unknown".
  return value >= 0 && static_cast<size_t>(value) < N ? table[value]
                                                      : table[0];
}

}  // namespace

void HeldOutput::Append(HeldStream stream, const char *text, size_t length) {
  // Empty text is skipped, so it neither opens a piece nor clears a pending mark.
  if (length == 0) return;
  // A new piece is opened after a Mark, when nothing is held yet, or when the stream changes.
  // Otherwise consecutive text for the same stream merges into the last piece.
  if (marked_ || pieces_.empty() || pieces_.back().stream != stream)
    pieces_.push_back({stream, std::string()});
  pieces_.back().text.append(text, length);
  marked_ = false;
}

size_t HeldOutput::Mark() {
  marked_ = true;
  // Because the mark forces Append to open a new piece, Release(first mark, later mark) covers
  // exactly the text appended between the two calls.
  return pieces_.size();
}

void HeldOutput::Release(size_t from, size_t to) const {
  // Bounds past the held pieces are clipped, so `to` may exceed the piece count.
  for (size_t i = from; i < to && i < pieces_.size(); ++i) {
    const Piece &piece = pieces_[i];
    // Standard output is flushed before each error piece, so error text cannot overtake buffered
    // output text.
    if (piece.stream == HeldStream::kError) std::fflush(stdout);
    std::fwrite(piece.text.data(), 1, piece.text.size(),
                piece.stream == HeldStream::kOutput ? stdout : stderr);
  }
}

// Holders nest: each one saves this thread's previous holder and restores it on destruction.
// Constructing one with null makes the thread print directly again.
HoldOutput::HoldOutput(HeldOutput *held) : previous_(heldOutput) {
  heldOutput = held;
}

HoldOutput::~HoldOutput() { heldOutput = previous_; }

bool AppendToHeldOutput(HeldStream stream, const char *text) {
  // Returns false when this thread holds no output; the text is then not written anywhere by this
  // call.
  if (heldOutput == nullptr) return false;
  heldOutput->Append(stream, text, std::char_traits<char>::length(text));
  return true;
}

void PrintMessage(bool quiet, const char *format, ...) {
  if (quiet) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string text = Format(format, arguments);
  va_end(arguments);
  if (heldOutput != nullptr)
    heldOutput->Append(HeldStream::kOutput, text.data(), text.size());
  else
    WriteWhole(text, stdout);
}

void PrintError(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = Format(format, arguments);
  va_end(arguments);
  if (heldOutput != nullptr) {
    heldOutput->Append(HeldStream::kError, text.data(), text.size());
  } else {
    std::fflush(stdout);
    WriteWhole(text, stderr);
  }
}

void PrintUsage(std::FILE *stream) {
  // Usage sent to standard error flushes standard output first, for the same ordering reason as
  // PrintError.
  if (stream != stdout) std::fflush(stdout);
  std::fputs(kUsage, stream);
}

bool FinishStandardOutput() {
  // A failed write leaves the stream's error flag set, also when it happened
  // in a flush long before (every error line flushes standard output first).
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  // Reported only once, here. main turns a false result into a failure status only when the run
  // had otherwise succeeded.
  std::fputs("Error writing standard output\n", stderr);
  return false;
}

const char *PixelFormatText(int32_t pixelFormat) {
  return TableText(kPixelFormatTexts, pixelFormat);
}

const char *EncodingText(int32_t encoding) {
  return TableText(kEncodingTexts, encoding);
}

}  // namespace texmill

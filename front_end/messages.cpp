#include "messages.h"

#include <cstdarg>
#include <cstdio>

namespace texmill {

const char kBanner[] = "Texmill 1.01 - Texture converter (PowerVR/Dreamcast)";

namespace {

const char kUsage[] =
    "usage: texmill <source> [<destination>] [-i] [-q] [-?]\n"
    "               [-w<n>] [-h<n>] [-r|-t|-v|-16|-32|-64|-128]\n"
    "               [-565|-1555|-4444|-y|-b] [-n|-m] [-e] [-g<n>]\n"
    "\n"
    "<source>         : pvr file, pvm archive (either may be .prs compressed) or source directory\n"
    "<destination>    : png file or destination directory (default: current dir.)\n"
    "-i               : display information only (no conversion)\n"
    "-q               : quiet mode\n"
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

const char *const kPixelFormatTexts[] = {"Unknown",  "RGB565", "ARGB1555",
                                         "ARGB4444", "YUV422", "Bump"};
const char *const kEncodingTexts[] = {
    "Unknown",     "Rectangle",   "Twiddle",     "VQ",
    "SmallVQ(16)", "SmallVQ(32)", "SmallVQ(64)", "SmallVQ(128)"};

template <size_t N>
const char *TableText(const char *const (&table)[N], int32_t value) {
  return value >= 0 && static_cast<size_t>(value) < N ? table[value]
                                                      : table[0];
}

}  // namespace

int PrintMessage(bool quiet, const char *format, ...) {
  if (quiet) return 0;
  va_list arguments;
  va_start(arguments, format);
  const int result = std::vprintf(format, arguments);
  va_end(arguments);
  return result;
}

void PrintError(const char *format, ...) {
  std::fflush(stdout);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

void PrintUsage(std::FILE *stream) {
  if (stream != stdout) std::fflush(stdout);
  std::fputs(kUsage, stream);
}

bool FinishStandardOutput() {
  // A failed write leaves the stream's error flag set, also when it happened
  // in a flush long before (every error line flushes standard output first).
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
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

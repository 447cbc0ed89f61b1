// The program's fixed texts and the functions that print them.
#ifndef TEXMILL_FRONT_END_MESSAGES_H
#define TEXMILL_FRONT_END_MESSAGES_H

#include <cstdint>
#include <cstdio>

namespace texmill {

extern const char kBanner[];
// The version of the build, as "major.minor.patch".

// printf-style output to standard output, or nothing when quiet. Returns what
// vprintf returns, 0 when suppressed. Every progress message goes through it;
// a path is only ever passed as an argument, never as the format.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
int PrintMessage(bool quiet, const char *format, ...);

// printf-style output to standard error, never silenced. Standard output is
// flushed first, so that on a console the line appears after the progress
// messages that led to it.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void PrintError(const char *format, ...);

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

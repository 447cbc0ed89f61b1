// Reads a PNG image of any colour type, bit depth and interlacing that
// libpng reads, as 8-bit RGBA pixels. PNG files are hostile input: the image
// size is checked against limits before any pixel memory is allocated, and
// a file too short to hold the image it declares is refused before its
// pixels are allocated.
#ifndef TEXMILL_PNG_READER_H
#define TEXMILL_PNG_READER_H

#include <cstdint>
#include <cstdio>
#include <string>

// The largest images ReadPng accepts. The defaults: sides up to 65535 (the
// most a PVR header can state) and 16 Mi pixels (4096 x 4096, 64 MiB of
// RGBA), far beyond the console's own 1024 x 1024.
struct PngReadLimits {
  uint32_t maxSide = 65535;
  uint64_t maxPixels = uint64_t{4096} * 4096;
};

enum class PngReadResult {
  kOk,
  // Not a regular file, cannot be opened, not a PNG, damaged or cut short,
  // or out of memory.
  kUnreadable,
  // A sound PNG header, but the image is larger than the limits.
  kTooLarge,
};

struct PngImage {
  int32_t width = 0;
  int32_t height = 0;
  // width x height pixels of red, green, blue, alpha, rows top to bottom
  // without gaps; from malloc, owned by the caller after kOk (null on any
  // other result).
  unsigned char *rgba = nullptr;
  // libpng's reason for kUnreadable when libpng gave one ("Not a PNG file",
  // "IDAT: CRC error", ...), else empty.
  std::string message;
};

// Reads the PNG file at path, which must be a regular file once links are
// followed (a FIFO or device is refused at once, without waiting on it).
//
// The pixels are the stored sample values, without gamma or colour
// correction: palette entries are looked up, grey becomes red = green =
// blue, 16-bit samples are scaled to 8 bits (v * 255 / 65535, rounded),
// samples of 1, 2 and 4 bits are scaled to 8 bits (a 1-bit 1 becomes 255),
// and alpha comes from the alpha channel, from a tRNS chunk (transparent
// colour or palette alphas), or is 255. Interlaced images are delivered
// whole. Only the image data must be complete; chunks after it are not
// read. libpng's warnings are not printed; nothing is printed at all.
PngReadResult ReadPng(const char *path, const PngReadLimits &limits,
                      PngImage *image);

// The same from an open stream, from its current position; the stream is
// not closed. When the stream can tell its size, a declared image that its
// remaining bytes cannot hold even at deflate's highest compression ratio
// is refused as kUnreadable before the pixels are allocated.
PngReadResult ReadPngFromFile(std::FILE *stream, const PngReadLimits &limits,
                              PngImage *image);

#endif

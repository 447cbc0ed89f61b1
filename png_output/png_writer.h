// Writes one 8-bit RGB or RGBA image held in memory as a PNG file.
#ifndef TEXMILL_PNG_WRITER_H
#define TEXMILL_PNG_WRITER_H

#ifdef __cplusplus
extern "C" {
#endif

// Receives the progress positions of WritePng, in order: progressLow first,
// one position after each row, and progressHigh once the file is complete.
// context is handed back unchanged.
typedef void (*PngProgressCallback)(void *context, int position);

typedef struct PngProgress {
  PngProgressCallback callback;
  void *context;
} PngProgress;

#ifdef __cplusplus
}
#endif

// Writes outputPath (created or overwritten) from `pixels`: height rows of
// width pixels, top row first, rows without gaps, 4 bytes per pixel (red,
// green, blue, alpha) when hasAlpha, else 3 (red, green, blue); blue first
// when swapRedBlue. The file is an 8-bit PNG, colour type 6 with alpha, else
// 2, not interlaced, with the image data compressed at zlib level 9.
//
// comment, when not null, becomes one tEXt "Comment" chunk before the image
// data (an empty comment still writes the chunk); null writes no text chunk.
// The pixel buffer is only read: it is neither changed nor freed.
//
// progress may be null, and so may its callback. Positions are reported in
// this order: progressLow before the file is opened; after row r (counted
// from 0) progressLow + trunc((r + 1) / height * (progressHigh - progressLow))
// computed in double precision; progressHigh once the file is closed, only on
// success.
//
// Returns true when the whole file was written and closed. Returns false,
// without reporting any position or touching the file, when outputPath is
// null, width or height is negative, or pixels is null while height > 0.
// Returns false on every other failure (the file cannot be opened, out of
// memory, an error reported by libpng such as width or height 0, a write or
// close error); libpng's messages go to standard error, and the file stays on
// disk as far as it was written. The callback runs synchronously on the
// calling thread.
bool WritePng(const char *outputPath, int width, int height,
              const unsigned char *pixels, bool hasAlpha, bool swapRedBlue,
              const char *comment, const PngProgress *progress,
              int progressLow, int progressHigh);

#endif

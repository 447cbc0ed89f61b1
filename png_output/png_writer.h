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

// Writes outputPath from `pixels`: height rows of width pixels, top row
// first, rows without gaps, 4 bytes per pixel (red, green, blue, alpha) when
// hasAlpha, else 3 (red, green, blue); blue first when swapRedBlue. The file
// is an 8-bit PNG, colour type 6 with alpha, else 2, not interlaced, with the
// image data compressed at zlib level 9.
//
// The file is replaced whole or not at all: the PNG is written into a new
// temporary file in the destination's folder, which is renamed over
// outputPath only after libpng finished and the file was flushed and closed
// without error. On any failure the temporary file is removed and whatever
// was at outputPath stays exactly as it was. The new file has the
// permissions of any newly created file (0666 less the umask). When
// outputPath is a symbolic link, the link stays and the file it points to is
// replaced (or created). An existing outputPath that is not a regular file
// once links are followed (a directory, a FIFO, a device) is refused without
// being opened. Writing needs permission to create files in the folder. On
// Windows outputPath is UTF-8, new files take the folder's inherited
// permissions, and a read-only destination is refused.
//
// comment, when not null, becomes one tEXt "Comment" chunk before the image
// data (an empty comment still writes the chunk); null writes no text chunk.
// The pixel buffer is only read: it is neither changed nor freed.
//
// progress may be null, and so may its callback. Positions are reported in
// this order: progressLow before any file is created; after row r (counted
// from 0) progressLow + trunc((r + 1) / height * (progressHigh - progressLow))
// computed in double precision; progressHigh once the file is in place, only
// on success.
//
// Returns true when the whole file was written and put in place. Returns
// false, without reporting any position or touching any file, when
// outputPath is null, width or height is negative, or pixels is null while
// height > 0. Returns false on every other failure (a destination that is
// not a regular file, no temporary file can be created, out of memory, an
// error reported by libpng such as width or height 0, a write, close or
// rename error); libpng's messages go to standard error. The callback runs
// synchronously on the calling thread.
bool WritePng(const char *outputPath, int width, int height,
              const unsigned char *pixels, bool hasAlpha, bool swapRedBlue,
              const char *comment, const PngProgress *progress,
              int progressLow, int progressHigh);

// Removes the temporary file of every WritePng call in progress, so that a
// program ended by a signal leaves none behind. Makes only calls that are
// safe in a signal handler; meant for a handler that then ends the program.
void RemovePngTemporaries();

#endif

// Writes one 8-bit RGB or RGBA image held in memory as a PNG file.
#ifndef TEXMILL_PNG_WRITER_H
#define TEXMILL_PNG_WRITER_H

#include <cstddef>
#include <memory>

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

// Receives one of libpng's messages as a whole line, exactly as libpng's
// default handlers would print it on standard error: "libpng error: ...\n"
// or "libpng warning: ...\n". context is handed back unchanged.
typedef void (*PngMessageCallback)(void *context, const char *line);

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
// being opened. Writing needs permission to create files in the folder.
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
// rename error); libpng's messages go to standard error (or to the callback
// SetPngMessageCallback gave this thread). The progress callback runs
// synchronously on the calling thread. Calls on different threads may run
// at the same time.
bool WritePng(const char *outputPath, int width, int height,
              const unsigned char *pixels, bool hasAlpha, bool swapRedBlue,
              const char *comment, const PngProgress *progress,
              int progressLow, int progressHigh);

namespace png_output {
class FileReplacement;
}

// A PNG written completely into a temporary file beside its destination
// and closed, waiting to take the destination's place. Destroying it
// unplaced removes the temporary file and leaves the destination as it was.
class PendingPng {
 public:
  PendingPng();
  ~PendingPng();
  PendingPng(PendingPng &&other) noexcept;
  PendingPng &operator=(PendingPng &&other) noexcept;

  // Whether a complete PNG waits to be placed.
  bool pending() const { return replacement_ != nullptr; }

  // Renames the PNG over its destination. False, with the temporary file
  // removed and the destination unchanged, when that fails or nothing is
  // pending. Either way nothing is pending afterwards.
  bool Place();

 private:
  friend bool WritePendingPng(const char *, int, int, const unsigned char *,
                              bool, bool, const char *, PendingPng *);
  friend bool WritePendingFile(const char *, const unsigned char *, size_t,
                               PendingPng *);
  std::unique_ptr<png_output::FileReplacement> replacement_;
};

// WritePng without the last step: the PNG is written into its temporary
// file, which is flushed and closed, and handed over in *pending (replacing
// whatever it held) to be put in place later with Place. Several calls may
// run at the same time on different threads, and several PNGs may wait for
// the same destination. Returns false on the failures WritePng reports
// before the rename; nothing is pending then.
bool WritePendingPng(const char *outputPath, int width, int height,
                     const unsigned char *pixels, bool hasAlpha,
                     bool swapRedBlue, const char *comment,
                     PendingPng *pending);

// The same for contents already made (a PVR texture): size bytes of data
// are written into the temporary file beside outputPath, which is flushed
// and closed, and handed over in *pending to be put in place with Place.
// Returns false, with nothing pending and nothing left behind, when the
// file cannot be created or written.
bool WritePendingFile(const char *outputPath, const unsigned char *data,
                      size_t size, PendingPng *pending);

// Sends libpng's error and warning messages of the WritePng and
// WritePendingPng calls made on the calling thread to callback instead of
// standard error, from now on; a null callback restores standard error.
void SetPngMessageCallback(PngMessageCallback callback, void *context);

// Removes the temporary file of every WritePng call in progress and of every
// PendingPng not yet placed, on every thread, so that a program ended by a
// signal leaves none behind; no new one is created afterwards. Makes only
// calls that are safe in a signal handler; meant for a handler that then
// ends the program.
void RemovePngTemporaries();

#endif

// Writes one 8-bit RGB or RGBA image held in memory as a PNG file.
#ifndef TEXMILL_PNG_WRITER_H
#define TEXMILL_PNG_WRITER_H

#ifdef __cplusplus
extern "C" {
#endif

// Receives the progress positions of WritePng, in order: progressLow before
// anything else, one position after each row, and progressHigh once the file
// is complete. context is handed back unchanged.
typedef void (*PngProgressCallback)(void *context, int position);

typedef struct PngProgress {
  PngProgressCallback callback;
  void *context;
} PngProgress;

#ifdef __cplusplus
}
#endif

// Writes outputPath (created or overwritten) from `pixels`: height rows of
// width pixels, 4 bytes per pixel (red, green, blue, alpha) when hasAlpha,
// else 3 (red, green, blue); blue first when swapRedBlue. comment, when not
// null, becomes one tEXt "Comment" chunk before the image data. progress may
// be null. Returns true when the whole file was written; on failure the file
// stays on disk as far as it was written.
bool WritePng(const char *outputPath, int width, int height,
              const unsigned char *pixels, bool hasAlpha, bool swapRedBlue,
              const char *comment, const PngProgress *progress,
              int progressLow, int progressHigh);

#endif

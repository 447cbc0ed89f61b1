#include "png_writer.h"

#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "malloc_ptr.h"
#include "replace_file.h"

namespace {

// Where libpng's messages of this thread's writes go; null: standard error,
// through libpng's own default handlers.
struct MessageTarget {
  PngMessageCallback callback = nullptr;
  void *context = nullptr;
};
thread_local MessageTarget messageTarget;

// Sends the line libpng's default handlers would print. Nothing may throw
// through libpng's C frames: a line that cannot be built is dropped.
void SendLine(const char *kind, png_const_charp message) noexcept {
  try {
    const std::string line = std::string("libpng ") + kind + ": " +
                             (message != nullptr ? message : "undefined") +
                             "\n";
    messageTarget.callback(messageTarget.context, line.c_str());
  } catch (...) {
  }
}

extern "C" void SendError(png_structp png, png_const_charp message) {
  SendLine("error", message);
  png_longjmp(png, 1);  // back to WriteImage's recovery point
}

extern "C" void SendWarning(png_structp, png_const_charp message) {
  SendLine("warning", message);
}

void ReportPosition(const PngProgress *progress, int position) {
  if (progress != nullptr && progress->callback != nullptr) {
    progress->callback(progress->context, position);
  }
}

// Position after `rowsDone` of `height` rows: the fraction of rows done is
// formed first, scaled by the range in double precision and truncated toward
// zero. The range is taken in double so that extreme bounds cannot overflow
// an int; the result always lies between low and high, so it fits an int.
int RowPosition(int low, int high, int rowsDone, int height) {
  const double fraction = static_cast<double>(rowsDone) / height;
  const double range = static_cast<double>(high) - static_cast<double>(low);
  return static_cast<int>(low + std::trunc(fraction * range));
}

// One pointer per row into the caller's buffer (the pixels are not copied),
// from malloc; null when height is 0 or the allocation fails.
const unsigned char **RowPointers(const unsigned char *pixels, int height,
                                  size_t stride) {
  if (height <= 0 ||
      static_cast<size_t>(height) > SIZE_MAX / sizeof(const unsigned char *)) {
    return nullptr;
  }
  const unsigned char **rows = static_cast<const unsigned char **>(
      std::malloc(static_cast<size_t>(height) * sizeof *rows));
  if (rows != nullptr) {
    for (int r = 0; r < height; ++r) {
      rows[r] = pixels + static_cast<size_t>(r) * stride;
    }
  }
  return rows;
}

using RowArray = texmill::MallocPtr<const unsigned char *>;

// Writes the whole PNG to file through libpng, one row pointer per row;
// false on any error libpng reports. libpng reports errors by longjmp back to
// the setjmp below, so this function manages its resources by hand: no object
// with a destructor lives across the setjmp, and everything touched after a
// longjmp (png, info) is set before setjmp and never changed afterwards.
bool WriteImage(FILE *file, int width, int height,
                const unsigned char *const *rows, bool hasAlpha,
                bool swapRedBlue, const char *comment,
                const PngProgress *progress, int progressLow,
                int progressHigh) {
  // Without a message target no error or warning functions: libpng's
  // defaults print "libpng error: ..." / "libpng warning: ..." on standard
  // error and longjmp to the recovery point on errors. SendError and
  // SendWarning hand the same lines to the target instead.
  const bool redirected = messageTarget.callback != nullptr;
  png_structp png = png_create_write_struct(
      PNG_LIBPNG_VER_STRING, nullptr, redirected ? SendError : nullptr,
      redirected ? SendWarning : nullptr);
  if (png == nullptr) {
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }

  if (setjmp(png_jmpbuf(png))) {
    // libpng failed (write error, out of memory, refused header).
    png_destroy_write_struct(&png, &info);
    return false;
  }

  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width),
               static_cast<png_uint_32>(height), 8,
               hasAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (comment != nullptr) {
    png_text text;
    std::memset(&text, 0, sizeof text);
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char *>("Comment");
    text.text = const_cast<char *>(comment);  // png_set_text copies it
    text.text_length = std::strlen(comment);
    png_set_text(png, info, &text, 1);
  }
  // Set before png_write_info, so the level is in force whenever libpng
  // opens the image data stream.
  png_set_compression_level(png, 9);
  png_write_info(png, info);  // signature, IHDR, tEXt
  if (swapRedBlue) {
    png_set_bgr(png);
  }

  for (int r = 0; r < height; ++r) {
    png_write_row(png, rows[r]);
    ReportPosition(progress, RowPosition(progressLow, progressHigh, r + 1, height));
  }

  // Drop the text entry (this sets the info's text count to 0) so that
  // png_write_end cannot write the comment a second time after the image data.
  png_free_data(png, info, PNG_FREE_TEXT, -1);
  png_write_end(png, info);  // IEND

  png_destroy_write_struct(&png, &info);
  return true;
}

// Everything WritePng does but putting the file in place: checks the
// arguments, reports progressLow, writes the PNG into replacement's
// temporary file and finishes it.
bool WriteTemporary(const char *outputPath, int width, int height,
                    const unsigned char *pixels, bool hasAlpha,
                    bool swapRedBlue, const char *comment,
                    const PngProgress *progress, int progressLow,
                    int progressHigh,
                    png_output::FileReplacement *replacement) {
  // Calls that could only end in a crash or a garbled file are refused before
  // anything is touched, so an existing file at outputPath survives them.
  // Width or height 0 is left to libpng, which refuses it as an image.
  if (outputPath == nullptr || width < 0 || height < 0 ||
      (pixels == nullptr && height > 0)) {
    return false;
  }
  const size_t bytesPerPixel = hasAlpha ? 4 : 3;
  if (static_cast<size_t>(width) > SIZE_MAX / bytesPerPixel) {
    return false;
  }
  const size_t stride = static_cast<size_t>(width) * bytesPerPixel;
  if (height > 0 && stride > SIZE_MAX / static_cast<size_t>(height)) {
    return false;
  }

  ReportPosition(progress, progressLow);

  // With height 0 there are no rows and libpng refuses the header.
  const RowArray rows(RowPointers(pixels, height, stride));
  if (height > 0 && rows == nullptr) {
    return false;
  }
  // The PNG goes into a temporary file beside the destination, which takes
  // the destination's place only once it is complete; on every failure the
  // replacement removes it and the destination stays as it was.
  return replacement->Begin(outputPath) &&
         WriteImage(replacement->stream(), width, height, rows.get(),
                    hasAlpha, swapRedBlue, comment, progress, progressLow,
                    progressHigh) &&
         replacement->Finish();
}

}  // namespace

bool WritePng(const char *outputPath, int width, int height,
              const unsigned char *pixels, bool hasAlpha, bool swapRedBlue,
              const char *comment, const PngProgress *progress,
              int progressLow, int progressHigh) {
  png_output::FileReplacement replacement;
  if (!WriteTemporary(outputPath, width, height, pixels, hasAlpha,
                      swapRedBlue, comment, progress, progressLow,
                      progressHigh, &replacement) ||
      !replacement.Commit()) {
    return false;
  }
  ReportPosition(progress, progressHigh);
  return true;
}

PendingPng::PendingPng() = default;
PendingPng::~PendingPng() = default;
PendingPng::PendingPng(PendingPng &&other) noexcept = default;
PendingPng &PendingPng::operator=(PendingPng &&other) noexcept = default;

bool PendingPng::Place() {
  if (replacement_ == nullptr) return false;
  const std::unique_ptr<png_output::FileReplacement> replacement =
      std::move(replacement_);
  return replacement->Commit();
}

bool WritePendingPng(const char *outputPath, int width, int height,
                     const unsigned char *pixels, bool hasAlpha,
                     bool swapRedBlue, const char *comment,
                     PendingPng *pending) {
  if (pending == nullptr) return false;
  pending->replacement_.reset();
  std::unique_ptr<png_output::FileReplacement> replacement(
      new (std::nothrow) png_output::FileReplacement);
  if (replacement == nullptr ||
      !WriteTemporary(outputPath, width, height, pixels, hasAlpha,
                      swapRedBlue, comment, nullptr, 0, 0,
                      replacement.get())) {
    return false;
  }
  pending->replacement_ = std::move(replacement);
  return true;
}

bool WritePendingFile(const char *outputPath, const unsigned char *data,
                      size_t size, PendingPng *pending) {
  if (pending == nullptr) return false;
  pending->replacement_.reset();
  if (outputPath == nullptr || (data == nullptr && size > 0)) return false;
  std::unique_ptr<png_output::FileReplacement> replacement(
      new (std::nothrow) png_output::FileReplacement);
  if (replacement == nullptr || !replacement->Begin(outputPath) ||
      std::fwrite(data, 1, size, replacement->stream()) != size ||
      !replacement->Finish()) {
    return false;
  }
  pending->replacement_ = std::move(replacement);
  return true;
}

void SetPngMessageCallback(PngMessageCallback callback, void *context) {
  messageTarget.callback = callback;
  messageTarget.context = callback != nullptr ? context : nullptr;
}

void RemovePngTemporaries() { png_output::RemovePendingTemporaries(); }

#include "png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <new>

#include "malloc_ptr.h"
#include "file_streams.h"

namespace {

// deflate codes a 258-byte match in two bits at the very least, so no
// compressed stream expands more than 1032-fold. The slack covers the zlib
// and block headers of tiny images.
constexpr uint64_t kDeflateMaxRatio = 1032;
constexpr uint64_t kSlackBytes = 1024;

// What libpng may keep of the chunks besides the image: at most 8 MB for
// one chunk (a compressed text or profile included, once inflated) and at
// most 1000 ancillary chunks.
constexpr png_alloc_size_t kChunkMemoryMax = 8 * 1000 * 1000;
constexpr png_uint_32 kChunkCountMax = 1000;

// libpng's error message, kept for the caller; the handler leaves through
// longjmp to the setjmp of the function that called libpng.
struct ErrorText {
  char text[200] = {0};
};

void OnError(png_structp png, png_const_charp message) {
  ErrorText *error = static_cast<ErrorText *>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The read and info structures, destroyed together.
struct ReadStructs {
  explicit ReadStructs(ErrorText *error) {
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, OnError,
                                 OnWarning);
    if (png != nullptr) info = png_create_info_struct(png);
  }
  ~ReadStructs() {
    if (png != nullptr)
      png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
  ReadStructs(const ReadStructs &) = delete;
  ReadStructs &operator=(const ReadStructs &) = delete;

  png_structp png = nullptr;
  png_infop info = nullptr;
};

// The three steps below call libpng, which reports errors by longjmp back to
// their setjmp; each keeps nothing with a destructor in its own frame.

// Reads the signature and the chunks before the image data.
bool ReadHeader(png_structp png, png_infop info, std::FILE *stream) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, stream);
  // The size limits are checked by the caller, so that an image too large
  // is told apart from a damaged file; libpng keeps only its own bounds.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_chunk_malloc_max(png, kChunkMemoryMax);
  png_set_chunk_cache_max(png, kChunkCountMax);
  png_read_info(png, info);
  return true;
}

// Asks for 8-bit RGBA rows, whatever the file stores.
bool RequestRgba(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int colorType = png_get_color_type(png, info);
  // Palette to RGB, grey of 1, 2 or 4 bits to 8, tRNS to an alpha channel.
  png_set_expand(png);
  if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 &&
      png_get_valid(png, info, PNG_INFO_tRNS) == 0)
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool ReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

PngReadResult Unreadable(PngImage *image, const char *message) {
  image->message = message;
  return PngReadResult::kUnreadable;
}

}  // namespace

PngReadResult ReadPngFromFile(std::FILE *stream, const PngReadLimits &limits,
                              PngImage *image) {
  *image = PngImage();
  const int64_t remaining = sysfile::Remaining(stream);
  ErrorText error;
  ReadStructs read(&error);
  if (read.info == nullptr) return Unreadable(image, "out of memory");
  if (!ReadHeader(read.png, read.info, stream))
    return Unreadable(image, error.text);

  const png_uint_32 width = png_get_image_width(read.png, read.info);
  const png_uint_32 height = png_get_image_height(read.png, read.info);
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  const uint64_t pixels = uint64_t{width} * height;
  if (width > limits.maxSide || height > limits.maxSide ||
      pixels > limits.maxPixels || pixels > SIZE_MAX / 4)
    return PngReadResult::kTooLarge;

  // The stored samples need at least this many bytes once inflated (filter
  // bytes and interlacing only add to it).
  const uint64_t bitsPerPixel = uint64_t{png_get_channels(read.png, read.info)} *
                                png_get_bit_depth(read.png, read.info);
  const uint64_t sampleBytes = (uint64_t{width} * bitsPerPixel + 7) / 8 * height;
  if (remaining >= 0 &&
      sampleBytes > kDeflateMaxRatio * static_cast<uint64_t>(remaining) +
                        kSlackBytes)
    return Unreadable(image, "");

  if (!RequestRgba(read.png, read.info)) return Unreadable(image, error.text);
  const size_t rowBytes = size_t{width} * 4;
  if (png_get_rowbytes(read.png, read.info) != rowBytes)
    return Unreadable(image, "");

  texmill::MallocPtr<unsigned char> rgba(
      static_cast<unsigned char *>(std::malloc(rowBytes * height)));
  std::unique_ptr<png_bytep[]> rows(new (std::nothrow) png_bytep[height]);
  if (!rgba || !rows) return Unreadable(image, "out of memory");
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = rgba.get() + rowBytes * y;
  if (!ReadRows(read.png, rows.get())) return Unreadable(image, error.text);

  image->rgba = rgba.release();
  return PngReadResult::kOk;
}

PngReadResult ReadPng(const char *path, const PngReadLimits &limits,
                      PngImage *image) {
  *image = PngImage();
  std::FILE *file = path != nullptr ? sysfile::OpenRegularFile(path) : nullptr;
  if (file == nullptr) return PngReadResult::kUnreadable;
  const PngReadResult result = ReadPngFromFile(file, limits, image);
  std::fclose(file);
  return result;
}

// Reading entry points: load the wanted texel levels, convert them to pixels,
// release the texels. Every operation exists as a stream form and as a
// file-name form; both go through one function per kind of read, which
// checks the arguments before it opens or touches anything.
#include <algorithm>
#include <array>

#include "memory.h"
#include "pvr_internal.h"
#include "stream.h"

namespace {

// No texture has more mip levels than a 32-bit width has bits, so the
// temporary texel array never needs more entries than this, whatever count
// the caller asks for.
constexpr int32_t kMaxLevels = 32;

// The input of a read: the stream, or when there is none the file at path,
// opened "rb" for the call and closed again.
struct Input {
  const char *path;
  FILE *stream;

  bool Given() const { return stream || path; }
  template <class StreamRead>
  PvrResult Read(StreamRead &&read) const {
    return stream ? read(stream) : pvr::WithFile(path, read);
  }
};
Input FromPath(const char *path) { return {path, nullptr}; }
Input FromStream(FILE *stream) { return {nullptr, stream}; }

// Where the pixels go: 3-byte RGB levels with optional alpha planes, or
// 4-byte RGBA levels.
struct Output {
  unsigned char **levels;
  unsigned char **alphaLevels;  // RGB only; may be null
  bool rgba;

  PvrResult Convert(int32_t width, int32_t height, PixelFormat format,
                    uint16_t *const *texels, int32_t count) const {
    return rgba ? pvr::ToRGBA(width, height, format, texels, levels, count)
                : pvr::ToRGB(width, height, format, texels, levels,
                             alphaLevels, count);
  }
};
Output Rgb(unsigned char **rgbLevels, unsigned char **alphaLevels) {
  return {rgbLevels, alphaLevels, false};
}
Output Rgba(unsigned char **rgbaLevels) { return {rgbaLevels, nullptr, true}; }

bool ArgumentsValid(const Input &input, const Output &output,
                    const int32_t *levelsWanted) {
  return input.Given() && output.levels && (!levelsWanted || *levelsWanted > 0);
}

// One load, one conversion; the texel levels never outlive the call.
template <class Load, class Convert>
PvrResult ReadPipeline(int32_t *levelsWanted, Load &&load, Convert &&convert) {
  int32_t count = levelsWanted ? std::min(*levelsWanted, kMaxLevels) : 1;
  std::array<uint16_t *, kMaxLevels> texels{};
  pvr::LevelGuard<uint16_t> release(texels.data(), kMaxLevels);
  PvrResult result = load(texels.data(), &count);
  if (result != PVR_OK) return result;
  result = convert(static_cast<uint16_t *const *>(texels.data()), count);
  if (result == PVR_OK && levelsWanted) *levelsWanted = count;
  return result;
}

// A read whose layout comes from the texture's PVRT header.
PvrResult ReadDescribedByHeader(const Input &input, int32_t *width,
                                int32_t *height, const Output &output,
                                int32_t *levelsWanted) {
  if (!ArgumentsValid(input, output, levelsWanted) || !width || !height)
    return PVR_ERR_ARGUMENT;
  return input.Read([&](FILE *stream) {
    PixelFormat format = PIXEL_UNKNOWN;
    return ReadPipeline(
        levelsWanted,
        [&](uint16_t **texels, int32_t *count) {
          return pvr::LoadTexels(stream, width, height, &format, texels,
                                 count);
        },
        [&](uint16_t *const *texels, int32_t count) {
          return output.Convert(*width, *height, format, texels, count);
        });
  });
}

// A read whose layout the caller describes.
struct Description {
  int32_t width, height;
  PixelFormat pixelFormat;
  Encoding encoding;
  unsigned char hasMipmaps;
};

PvrResult ReadDescribedByCaller(const Input &input, const Description &d,
                                const Output &output, int32_t *levelsWanted) {
  if (!ArgumentsValid(input, output, levelsWanted)) return PVR_ERR_ARGUMENT;
  return input.Read([&](FILE *stream) {
    return ReadPipeline(
        levelsWanted,
        [&](uint16_t **texels, int32_t *count) {
          return pvr::LoadRawTexels(stream, d.width, d.height, d.pixelFormat,
                                    d.encoding, d.hasMipmaps, texels, count);
        },
        [&](uint16_t *const *texels, int32_t count) {
          return output.Convert(d.width, d.height, d.pixelFormat, texels,
                                count);
        });
  });
}

}  // namespace

PvrResult PvrReadRGBFromFile(FILE *stream, int32_t *width, int32_t *height,
                             unsigned char **rgbLevels,
                             unsigned char **alphaLevels,
                             int32_t *levelsWanted) {
  return ReadDescribedByHeader(FromStream(stream), width, height,
                               Rgb(rgbLevels, alphaLevels), levelsWanted);
}

PvrResult PvrReadRGBAFromFile(FILE *stream, int32_t *width, int32_t *height,
                              unsigned char **rgbaLevels,
                              int32_t *levelsWanted) {
  return ReadDescribedByHeader(FromStream(stream), width, height,
                               Rgba(rgbaLevels), levelsWanted);
}

PvrResult PvrReadRawRGBFromFile(FILE *stream, int32_t width, int32_t height,
                                PixelFormat pixelFormat, Encoding encoding,
                                unsigned char hasMipmaps,
                                unsigned char **rgbLevels,
                                unsigned char **alphaLevels,
                                int32_t *levelsWanted) {
  return ReadDescribedByCaller(
      FromStream(stream), {width, height, pixelFormat, encoding, hasMipmaps},
      Rgb(rgbLevels, alphaLevels), levelsWanted);
}

PvrResult PvrReadRawRGBAFromFile(FILE *stream, int32_t width, int32_t height,
                                 PixelFormat pixelFormat, Encoding encoding,
                                 unsigned char hasMipmaps,
                                 unsigned char **rgbaLevels,
                                 int32_t *levelsWanted) {
  return ReadDescribedByCaller(
      FromStream(stream), {width, height, pixelFormat, encoding, hasMipmaps},
      Rgba(rgbaLevels), levelsWanted);
}

PvrResult PvrReadRGB(const char *path, int32_t *width, int32_t *height,
                     unsigned char **rgbLevels, unsigned char **alphaLevels,
                     int32_t *levelsWanted) {
  return ReadDescribedByHeader(FromPath(path), width, height,
                               Rgb(rgbLevels, alphaLevels), levelsWanted);
}

PvrResult PvrReadRGBA(const char *path, int32_t *width, int32_t *height,
                      unsigned char **rgbaLevels, int32_t *levelsWanted) {
  return ReadDescribedByHeader(FromPath(path), width, height,
                               Rgba(rgbaLevels), levelsWanted);
}

PvrResult PvrReadRawRGB(const char *path, int32_t width, int32_t height,
                        PixelFormat pixelFormat, Encoding encoding,
                        unsigned char hasMipmaps, unsigned char **rgbLevels,
                        unsigned char **alphaLevels, int32_t *levelsWanted) {
  return ReadDescribedByCaller(
      FromPath(path), {width, height, pixelFormat, encoding, hasMipmaps},
      Rgb(rgbLevels, alphaLevels), levelsWanted);
}

PvrResult PvrReadRawRGBA(const char *path, int32_t width, int32_t height,
                         PixelFormat pixelFormat, Encoding encoding,
                         unsigned char hasMipmaps, unsigned char **rgbaLevels,
                         int32_t *levelsWanted) {
  return ReadDescribedByCaller(
      FromPath(path), {width, height, pixelFormat, encoding, hasMipmaps},
      Rgba(rgbaLevels), levelsWanted);
}

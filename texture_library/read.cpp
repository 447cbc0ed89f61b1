// Reading entry points: load the wanted texel levels, convert them to pixels,
// release the texels. Every operation exists as a stream form and as a
// file-name form that opens the file and calls it.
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

bool LevelsWantedValid(const int32_t *levelsWanted) {
  return !levelsWanted || *levelsWanted > 0;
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

}  // namespace

PvrResult PvrReadRGBFromFile(FILE *stream, int32_t *width, int32_t *height,
                             unsigned char **rgbLevels,
                             unsigned char **alphaLevels,
                             int32_t *levelsWanted) {
  if (!stream || !width || !height || !rgbLevels ||
      !LevelsWantedValid(levelsWanted))
    return PVR_ERR_ARGUMENT;
  PixelFormat format = PIXEL_UNKNOWN;
  return ReadPipeline(
      levelsWanted,
      [&](uint16_t **texels, int32_t *count) {
        return pvr::LoadTexels(stream, width, height, &format, texels, count);
      },
      [&](uint16_t *const *texels, int32_t count) {
        return pvr::ToRGB(*width, *height, format, texels, rgbLevels,
                          alphaLevels, count);
      });
}

PvrResult PvrReadRGBAFromFile(FILE *stream, int32_t *width, int32_t *height,
                              unsigned char **rgbaLevels,
                              int32_t *levelsWanted) {
  if (!stream || !width || !height || !rgbaLevels ||
      !LevelsWantedValid(levelsWanted))
    return PVR_ERR_ARGUMENT;
  PixelFormat format = PIXEL_UNKNOWN;
  return ReadPipeline(
      levelsWanted,
      [&](uint16_t **texels, int32_t *count) {
        return pvr::LoadTexels(stream, width, height, &format, texels, count);
      },
      [&](uint16_t *const *texels, int32_t count) {
        return pvr::ToRGBA(*width, *height, format, texels, rgbaLevels, count);
      });
}

PvrResult PvrReadRawRGBFromFile(FILE *stream, int32_t width, int32_t height,
                                PixelFormat pixelFormat, Encoding encoding,
                                unsigned char hasMipmaps,
                                unsigned char **rgbLevels,
                                unsigned char **alphaLevels,
                                int32_t *levelsWanted) {
  if (!stream || !rgbLevels || !LevelsWantedValid(levelsWanted))
    return PVR_ERR_ARGUMENT;
  return ReadPipeline(
      levelsWanted,
      [&](uint16_t **texels, int32_t *count) {
        return pvr::LoadRawTexels(stream, width, height, pixelFormat, encoding,
                                  hasMipmaps, texels, count);
      },
      [&](uint16_t *const *texels, int32_t count) {
        return pvr::ToRGB(width, height, pixelFormat, texels, rgbLevels,
                          alphaLevels, count);
      });
}

PvrResult PvrReadRawRGBAFromFile(FILE *stream, int32_t width, int32_t height,
                                 PixelFormat pixelFormat, Encoding encoding,
                                 unsigned char hasMipmaps,
                                 unsigned char **rgbaLevels,
                                 int32_t *levelsWanted) {
  if (!stream || !rgbaLevels || !LevelsWantedValid(levelsWanted))
    return PVR_ERR_ARGUMENT;
  return ReadPipeline(
      levelsWanted,
      [&](uint16_t **texels, int32_t *count) {
        return pvr::LoadRawTexels(stream, width, height, pixelFormat, encoding,
                                  hasMipmaps, texels, count);
      },
      [&](uint16_t *const *texels, int32_t count) {
        return pvr::ToRGBA(width, height, pixelFormat, texels, rgbaLevels,
                           count);
      });
}

PvrResult PvrReadRGB(const char *path, int32_t *width, int32_t *height,
                     unsigned char **rgbLevels, unsigned char **alphaLevels,
                     int32_t *levelsWanted) {
  if (!path || !width || !height || !rgbLevels ||
      !LevelsWantedValid(levelsWanted))
    return PVR_ERR_ARGUMENT;
  return pvr::WithFile(path, [&](FILE *stream) {
    return PvrReadRGBFromFile(stream, width, height, rgbLevels, alphaLevels,
                              levelsWanted);
  });
}

PvrResult PvrReadRGBA(const char *path, int32_t *width, int32_t *height,
                      unsigned char **rgbaLevels, int32_t *levelsWanted) {
  if (!path || !width || !height || !rgbaLevels ||
      !LevelsWantedValid(levelsWanted))
    return PVR_ERR_ARGUMENT;
  return pvr::WithFile(path, [&](FILE *stream) {
    return PvrReadRGBAFromFile(stream, width, height, rgbaLevels,
                               levelsWanted);
  });
}

PvrResult PvrReadRawRGB(const char *path, int32_t width, int32_t height,
                        PixelFormat pixelFormat, Encoding encoding,
                        unsigned char hasMipmaps, unsigned char **rgbLevels,
                        unsigned char **alphaLevels, int32_t *levelsWanted) {
  if (!path || !rgbLevels || !LevelsWantedValid(levelsWanted))
    return PVR_ERR_ARGUMENT;
  return pvr::WithFile(path, [&](FILE *stream) {
    return PvrReadRawRGBFromFile(stream, width, height, pixelFormat, encoding,
                                 hasMipmaps, rgbLevels, alphaLevels,
                                 levelsWanted);
  });
}

PvrResult PvrReadRawRGBA(const char *path, int32_t width, int32_t height,
                         PixelFormat pixelFormat, Encoding encoding,
                         unsigned char hasMipmaps, unsigned char **rgbaLevels,
                         int32_t *levelsWanted) {
  if (!path || !rgbaLevels || !LevelsWantedValid(levelsWanted))
    return PVR_ERR_ARGUMENT;
  return pvr::WithFile(path, [&](FILE *stream) {
    return PvrReadRawRGBAFromFile(stream, width, height, pixelFormat,
                                  encoding, hasMipmaps, rgbaLevels,
                                  levelsWanted);
  });
}

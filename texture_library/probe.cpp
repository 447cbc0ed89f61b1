// The header probe: finds the optional GBIX chunk and the PVRT header and
// maps the header bytes to pixel format, encoding and level count.
#include <cstring>

#include "pvr_internal.h"
#include "stream.h"

namespace {

constexpr int kScanPositions = 65;  // the PVRT magic may start at S .. S + 64
constexpr int kHeaderBytes = 16;

PixelFormat MapPixelByte(unsigned char byte) {
  switch (byte) {
    case 0: return PIXEL_ARGB1555;
    case 1: return PIXEL_RGB565;
    case 2: return PIXEL_ARGB4444;
    case 3: return PIXEL_YUV422;
    case 4: return PIXEL_BUMP;
    default: return PIXEL_UNKNOWN;
  }
}

// Maps the texture-type byte (and, for small VQ, the width) to encoding and
// level count; false when the combination cannot be read.
bool MapTextureType(unsigned char type, int32_t width, Encoding *encoding,
                    int32_t *levelCount) {
  *levelCount = 1;
  switch (type) {
    case 0x00:
    case 0x01:
    case 0x0D:
      *encoding = ENC_TWIDDLE;
      return true;
    case 0x02:
      *encoding = ENC_TWIDDLE;
      *levelCount = PvrLevelCount(width);
      return true;
    case 0x03:
      *encoding = ENC_VQ;
      return true;
    case 0x04:
      *encoding = ENC_VQ;
      *levelCount = PvrLevelCount(width);
      return true;
    case 0x09:
    case 0x0B:
      *encoding = ENC_RECTANGLE;
      return true;
    case 0x10:
      // Without mipmaps a 64-wide texture uses the 128-entry codebook.
      *encoding = width == 32   ? ENC_SMALLVQ32
                  : width == 64 ? ENC_SMALLVQ128
                                : ENC_SMALLVQ16;
      return width == 16 || width == 32 || width == 64;
    case 0x11:
      // With mipmaps a 32-wide texture uses the 64-entry codebook.
      *encoding = width == 32 ? ENC_SMALLVQ64 : ENC_SMALLVQ16;
      *levelCount = PvrLevelCount(width);
      return width == 16 || width == 32;
    default:
      *encoding = ENC_UNKNOWN;
      *levelCount = 0;
      return false;
  }
}

// The seven outputs every probe function takes, all required.
bool OutputsGiven(const int32_t *width, const int32_t *height,
                  const PixelFormat *pixelFormat, const Encoding *encoding,
                  const int32_t *levelCount, const uint32_t *globalIndex,
                  const int32_t *dataSize) {
  return width && height && pixelFormat && encoding && levelCount &&
         globalIndex && dataSize;
}

}  // namespace

PvrResult PvrParseHeader(FILE *stream, int32_t *width, int32_t *height,
                         PixelFormat *pixelFormat, Encoding *encoding,
                         int32_t *levelCount, uint32_t *globalIndex,
                         int32_t *dataSize) {
  if (!stream || !OutputsGiven(width, height, pixelFormat, encoding,
                               levelCount, globalIndex, dataSize))
    return PVR_ERR_ARGUMENT;
  *width = *height = 0;
  *pixelFormat = PIXEL_UNKNOWN;
  *encoding = ENC_UNKNOWN;
  *levelCount = 0;
  *globalIndex = 0;
  *dataSize = 0;
  // The scan reads ahead and steps back: on a stream that cannot seek it
  // would go on from the wrong place, so such a stream is not read at all.
  if (!pvr::Seekable(stream)) return PVR_ERR_READ;

  unsigned char chunk[12];
  if (std::fread(chunk, 1, sizeof chunk, stream) != sizeof chunk)
    return PVR_ERR_READ;
  const uint32_t gbixLength = pvr::LoadLE32(chunk + 4);
  if (std::memcmp(chunk, "GBIX", 4) == 0 && gbixLength >= 4 &&
      gbixLength <= 8) {
    *globalIndex = pvr::LoadLE32(chunk + 8);
    pvr::SeekBy(stream, int64_t{gbixLength} - 4);
  } else {
    pvr::SeekBy(stream, -int64_t{sizeof chunk});
  }

  // Look for the magic at each of the scan positions; a position counts only
  // when the whole 16-byte header behind it can be read.
  const int64_t scanStart = pvr::Tell(stream);
  if (scanStart < 0) return PVR_ERR_READ;
  unsigned char window[kScanPositions - 1 + kHeaderBytes];
  const size_t got = std::fread(window, 1, sizeof window, stream);
  const unsigned char *header = nullptr;
  int64_t hit = 0;
  for (size_t i = 0; i < kScanPositions && i + kHeaderBytes <= got; ++i) {
    if (std::memcmp(window + i, "PVRT", 4) == 0) {
      header = window + i;
      hit = static_cast<int64_t>(i);
      break;
    }
  }
  const int32_t headerWidth = header ? pvr::LoadLE16(header + 12) : 0;
  const int32_t headerHeight = header ? pvr::LoadLE16(header + 14) : 0;
  if (headerWidth == 0 || headerHeight == 0) {
    pvr::SeekTo(stream, scanStart);
    return PVR_ERR_READ;
  }
  pvr::SeekTo(stream, scanStart + hit + kHeaderBytes);

  *width = headerWidth;
  *height = headerHeight;
  *dataSize = static_cast<int32_t>(pvr::LoadLE32(header + 4) - 8u);

  PvrResult result = PVR_OK;
  *pixelFormat = MapPixelByte(header[8]);
  if (*pixelFormat == PIXEL_UNKNOWN) result = PVR_ERR_UNSUPPORTED;
  if (!MapTextureType(header[9], headerWidth, encoding, levelCount))
    result = PVR_ERR_UNSUPPORTED;
  if (!PvrCheckGeometry(*encoding, *levelCount > 1, headerWidth, headerHeight))
    result = PVR_ERR_UNSUPPORTED;
  return result;
}

PvrResult PvrGetInfoFromFile(FILE *stream, int32_t *width, int32_t *height,
                             PixelFormat *pixelFormat, Encoding *encoding,
                             int32_t *levelCount, uint32_t *globalIndex,
                             int32_t *dataSize) {
  // Telling the position changes nothing, and the probe refuses missing
  // pointers before it touches the stream, so only a probe that ran seeks.
  const int64_t entry = stream ? pvr::Tell(stream) : -1;
  const PvrResult result =
      PvrParseHeader(stream, width, height, pixelFormat, encoding, levelCount,
                     globalIndex, dataSize);
  if (result != PVR_ERR_ARGUMENT && entry >= 0) pvr::SeekTo(stream, entry);
  return result;
}

PvrResult PvrGetInfo(const char *path, int32_t *width, int32_t *height,
                     PixelFormat *pixelFormat, Encoding *encoding,
                     int32_t *levelCount, uint32_t *globalIndex,
                     int32_t *dataSize) {
  if (!path || !OutputsGiven(width, height, pixelFormat, encoding,
                             levelCount, globalIndex, dataSize))
    return PVR_ERR_ARGUMENT;
  return pvr::WithFile(path, [&](FILE *stream) {
    return PvrGetInfoFromFile(stream, width, height, pixelFormat, encoding,
                              levelCount, globalIndex, dataSize);
  });
}

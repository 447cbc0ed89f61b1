// The encoding entry points: RGBA pixels to a complete PVR file (an optional
// GBIX chunk, the PVRT header and the texel data block), laid out exactly as
// the loader reads it back.
#include <cstring>

#include "encode_internal.h"
#include "pvr_internal.h"

namespace {

using pvr::Array;

// What the header says and how the texel data block is laid out.
struct Plan {
  unsigned char pixelByte;
  unsigned char typeByte;
  int32_t levelCount;  // levels stored (1 without mipmaps)
  int32_t dataSize;    // bytes of the texel data block
};

unsigned char PixelByte(PixelFormat format) {
  switch (format) {
    case PIXEL_ARGB1555: return 0;
    case PIXEL_RGB565: return 1;
    case PIXEL_ARGB4444: return 2;
    default: return 3;  // PIXEL_YUV422
  }
}

// The texture-type byte that makes the reader see this encoding, or -1 when
// none does. The small-VQ codebook follows from the width and the mipmap
// flag: 16 wide always 16 entries, 32 wide 32 entries (64 with mipmaps),
// 64 wide 128 entries without mipmaps.
int TypeByte(Encoding encoding, bool mipmaps, int32_t width) {
  switch (encoding) {
    case ENC_RECTANGLE: return mipmaps ? -1 : 0x09;
    case ENC_TWIDDLE: return mipmaps ? 0x02 : 0x01;
    case ENC_VQ: return mipmaps ? 0x04 : 0x03;
    case ENC_SMALLVQ16: return width == 16 ? (mipmaps ? 0x11 : 0x10) : -1;
    case ENC_SMALLVQ32: return !mipmaps && width == 32 ? 0x10 : -1;
    case ENC_SMALLVQ64: return mipmaps && width == 32 ? 0x11 : -1;
    case ENC_SMALLVQ128: return !mipmaps && width == 64 ? 0x10 : -1;
    default: return -1;
  }
}

// Refuses what the reader would refuse, and sizes the rest.
PvrResult MakePlan(int32_t width, int32_t height, PixelFormat format,
                   Encoding encoding, unsigned char hasMipmaps, Plan *plan) {
  if (!pvr::EncodableFormat(format) || !pvr::HasLayout(encoding))
    return PVR_ERR_UNSUPPORTED;
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
    return PVR_ERR_UNSUPPORTED;
  const int32_t levelCount = hasMipmaps ? PvrLevelCount(width) : 1;
  // A mipmapped rectangle with more than one level has no texture type; with
  // one level it is a plain rectangle.
  const int type = TypeByte(encoding, hasMipmaps && (encoding != ENC_RECTANGLE ||
                                                     levelCount > 1),
                            width);
  if (type < 0) return PVR_ERR_UNSUPPORTED;
  const unsigned char mipmapped = levelCount > 1;
  if (!PvrCheckGeometry(encoding, mipmapped, width, height))
    return PVR_ERR_UNSUPPORTED;
  const int32_t dataSize =
      PvrDataSize(width, height, format, encoding, mipmapped);
  if (dataSize <= 0 || dataSize > INT32_MAX - 8) return PVR_ERR_UNSUPPORTED;
  plan->pixelByte = PixelByte(format);
  plan->typeByte = static_cast<unsigned char>(type);
  plan->levelCount = levelCount;
  plan->dataSize = dataSize;
  return PVR_OK;
}

void StoreLE16(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void StoreLE32(unsigned char *p, uint32_t v) {
  StoreLE16(p, v);
  StoreLE16(p + 2, v >> 16);
}

// Level 0 as the encoder works on it: a copy of the caller's pixels, alpha
// made opaque for the formats without alpha (it would otherwise weigh in
// the mipmap filter and the VQ distances), and for a mipmapped texture wider
// than tall extended to the square its levels are stored in, by repeating
// the last row (the decoder never shows those rows).
bool PrepareLevel0(const unsigned char *rgba, int32_t width, int32_t height,
                   int32_t rows, PixelFormat format, Array<unsigned char> *out) {
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  if (!out->Allocate(rowBytes * rows)) return false;
  unsigned char *p = out->data();
  std::memcpy(p, rgba, rowBytes * height);
  for (int32_t y = height; y < rows; ++y)
    std::memcpy(p + rowBytes * y, p + rowBytes * (height - 1), rowBytes);
  if (!pvr::FormatHasAlpha(format))
    for (size_t k = 3; k < rowBytes * rows; k += 4) p[k] = 255;
  return true;
}

// Rectangle and twiddled levels: texels in the layout's order, little-endian.
PvrResult WriteTexelLevel(const unsigned char *rgba, int32_t width,
                          int32_t height, PixelFormat format, Encoding encoding,
                          unsigned char *out) {
  const size_t n = static_cast<size_t>(width) * height;
  Array<uint16_t> linear, ordered;
  if (!linear.Allocate(n)) return PVR_ERR_MEMORY;
  pvr::EncodeTexels(format, rgba, n, linear.data());
  const uint16_t *texels = linear.data();
  if (encoding == ENC_TWIDDLE) {
    if (!ordered.Allocate(n)) return PVR_ERR_MEMORY;
    pvr::TwiddleTexels(linear.data(), width, height, ordered.data());
    texels = ordered.data();
  }
  for (size_t k = 0; k < n; ++k) StoreLE16(out + 2 * k, texels[k]);
  return PVR_OK;
}

// The texel data block: codebook, the two bytes before a mipmapped twiddled
// texture's levels (zero), then the levels from the smallest up.
PvrResult WriteBlock(const unsigned char *rgba, int32_t width, int32_t height,
                     PixelFormat format, Encoding encoding, const Plan &plan,
                     unsigned char *block) {
  const int32_t count = plan.levelCount;
  const bool mipmapped = count > 1;
  Array<unsigned char> levels[32];
  // Mip levels are squares of the width's side; a single level keeps its
  // own sides.
  if (!PrepareLevel0(rgba, width, height, mipmapped ? width : height, format,
                     &levels[0]))
    return PVR_ERR_MEMORY;
  PvrResult result = pvr::BuildMipLevels(levels, width, count);
  if (result != PVR_OK) return result;

  int32_t offset[32];
  const int32_t codebook = pvr::CodebookBytes(encoding);
  int32_t cursor = codebook + (mipmapped && encoding == ENC_TWIDDLE ? 2 : 0);
  std::memset(block, 0, static_cast<size_t>(cursor));
  for (int32_t i = count - 1; i >= 0; --i) {
    offset[i] = cursor;
    cursor += mipmapped
                  ? static_cast<int32_t>(pvr::LevelBytes(encoding, width >> i))
                  : plan.dataSize - cursor;
  }

  if (pvr::IsVQ(encoding)) {
    pvr::VQLevel vq[32];
    for (int32_t i = 0; i < count; ++i)
      vq[i] = {levels[i].data(), mipmapped ? width >> i : width,
               block + offset[i]};
    return pvr::EncodeVQ(format, codebook / 8, vq, count, block);
  }
  for (int32_t i = 0; i < count && result == PVR_OK; ++i) {
    const int32_t w = mipmapped ? width >> i : width;
    const int32_t h = mipmapped ? width >> i : height;
    result = WriteTexelLevel(levels[i].data(), w, h, format, encoding,
                             block + offset[i]);
  }
  return result;
}

PvrResult Encode(const unsigned char *rgba, int32_t width, int32_t height,
                 PixelFormat format, Encoding encoding, unsigned char hasMipmaps,
                 const uint32_t *globalIndex, Array<unsigned char> *file) {
  Plan plan;
  const PvrResult planned =
      MakePlan(width, height, format, encoding, hasMipmaps, &plan);
  if (planned != PVR_OK) return planned;
  const size_t gbixBytes = globalIndex ? 16 : 0;
  const size_t size = gbixBytes + 16 + static_cast<size_t>(plan.dataSize);
  if (!file->Allocate(size)) return PVR_ERR_MEMORY;
  unsigned char *p = file->data();
  if (globalIndex) {
    // The GBIX chunk: its length field counts the index and 4 zero bytes.
    std::memcpy(p, "GBIX", 4);
    StoreLE32(p + 4, 8);
    StoreLE32(p + 8, *globalIndex);
    StoreLE32(p + 12, 0);
    p += 16;
  }
  std::memcpy(p, "PVRT", 4);
  StoreLE32(p + 4, static_cast<uint32_t>(plan.dataSize) + 8);
  p[8] = plan.pixelByte;
  p[9] = plan.typeByte;
  p[10] = p[11] = 0;
  StoreLE16(p + 12, static_cast<uint32_t>(width));
  StoreLE16(p + 14, static_cast<uint32_t>(height));
  return WriteBlock(rgba, width, height, format, encoding, plan, p + 16);
}

}  // namespace

PvrResult PvrEncode(const unsigned char *rgba, int32_t width, int32_t height,
                    PixelFormat pixelFormat, Encoding encoding,
                    unsigned char hasMipmaps, const uint32_t *globalIndex,
                    unsigned char **fileData, size_t *fileSize) {
  if (!rgba || !fileData || !fileSize) return PVR_ERR_ARGUMENT;
  *fileData = nullptr;
  *fileSize = 0;
  Array<unsigned char> file;
  const PvrResult result = Encode(rgba, width, height, pixelFormat, encoding,
                                  hasMipmaps, globalIndex, &file);
  if (result != PVR_OK) return result;
  *fileSize = file.size();
  *fileData = file.Release();
  return PVR_OK;
}

PvrResult PvrEncodeToFile(FILE *stream, const unsigned char *rgba,
                          int32_t width, int32_t height,
                          PixelFormat pixelFormat, Encoding encoding,
                          unsigned char hasMipmaps,
                          const uint32_t *globalIndex) {
  if (!stream || !rgba) return PVR_ERR_ARGUMENT;
  Array<unsigned char> file;
  const PvrResult result = Encode(rgba, width, height, pixelFormat, encoding,
                                  hasMipmaps, globalIndex, &file);
  if (result != PVR_OK) return result;
  if (std::fwrite(file.data(), 1, file.size(), stream) != file.size())
    return PVR_ERR_WRITE;
  return PVR_OK;
}

// Dimension rules: mip level counts, texel data sizes and the layouts each
// encoding accepts. All sizes are worked out in 64 bits and refused, never
// wrapped, when they do not fit a signed 32-bit count.
#include <cstdint>

#include "pvr_internal.h"

namespace {

constexpr int32_t kCodebookBytes[8] = {0, 0, 0, 2048, 128, 256, 512, 1024};

bool IsPowerOfTwo(int64_t value) {
  return value > 0 && (value & (value - 1)) == 0;
}

}  // namespace

bool pvr::HasLayout(Encoding encoding) {
  return encoding >= ENC_RECTANGLE && encoding <= ENC_SMALLVQ128;
}

bool pvr::IsVQ(Encoding encoding) {
  return encoding >= ENC_VQ && encoding <= ENC_SMALLVQ128;
}

int32_t pvr::CodebookBytes(Encoding encoding) {
  return pvr::IsVQ(encoding) ? kCodebookBytes[encoding] : 0;
}

int64_t pvr::LevelBytes(Encoding encoding, int64_t side) {
  if (pvr::IsVQ(encoding)) return side == 1 ? 1 : (side / 2) * (side / 2);
  return 2 * side * side;
}

int32_t PvrLevelCount(int32_t width) {
  if (width == 0) return 1;
  // Trailing zero bits plus one; the bit pattern of a negative width gives
  // the same count as halving it arithmetically would.
  uint32_t bits = static_cast<uint32_t>(width);
  int32_t count = 1;
  while ((bits & 1u) == 0) {
    bits >>= 1;
    ++count;
  }
  return count;
}

namespace {

int64_t DataSize64(int32_t width, int32_t height, Encoding encoding,
                   bool hasMipmaps) {
  const bool vq = pvr::IsVQ(encoding);
  const int64_t codebook = pvr::CodebookBytes(encoding);
  const int32_t levels = PvrLevelCount(width);
  if (hasMipmaps && levels > 1) {
    // Square levels of side 1, 2, 4, ... up to the width, smallest first.
    int64_t size = codebook + (encoding == ENC_TWIDDLE ? 2 : 0);
    for (int32_t i = 0; i < levels; ++i) {
      const int64_t side = int64_t{1} << i;
      size += pvr::LevelBytes(encoding, side);
    }
    return size;
  }
  if (vq) {
    if (width == 1 && height == 1) return codebook + 1;
    return codebook + int64_t{width >> 1} * (height >> 1);
  }
  return int64_t{width} * height * 2;
}

}  // namespace

int32_t PvrDataSize(int32_t width, int32_t height, PixelFormat pixelFormat,
                    Encoding encoding, unsigned char hasMipmaps) {
  (void)pixelFormat;  // every texel is 16 bits
  if (width < 0 || height < 0) return -1;
  const int64_t size = DataSize64(width, height, encoding, hasMipmaps != 0);
  return size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

int PvrCheckGeometry(Encoding encoding, unsigned char hasMipmaps,
                     int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || encoding == ENC_UNKNOWN) return 0;
  const bool mipmapped = hasMipmaps != 0 && PvrLevelCount(width) > 1;
  bool fits;
  switch (encoding) {
    case ENC_RECTANGLE:
      fits = hasMipmaps ? width == height && IsPowerOfTwo(width) : true;
      break;
    case ENC_TWIDDLE:
      // Mip levels are squares sized from the width: a texture taller than
      // wide would need more rows than its levels hold.
      fits = IsPowerOfTwo(width) && IsPowerOfTwo(height) &&
             !(mipmapped && height > width);
      break;
    case ENC_VQ:
    case ENC_SMALLVQ16:
    case ENC_SMALLVQ32:
    case ENC_SMALLVQ64:
    case ENC_SMALLVQ128:
      fits = width == height && IsPowerOfTwo(width);
      break;
    default:
      fits = true;  // no layout rule; the loaders refuse these encodings
      break;
  }
  if (!fits) return 0;
  // Both the data block and the largest texel level must be countable in a
  // signed 32-bit number of bytes.
  const int64_t levelBytes =
      mipmapped ? int64_t{width} * width * 2 : int64_t{width} * height * 2;
  return levelBytes <= INT32_MAX &&
         DataSize64(width, height, encoding, hasMipmaps != 0) <= INT32_MAX;
}

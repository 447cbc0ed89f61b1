// Internal interface of the encoder: the way from 8-bit RGBA pixels back to
// texels. Each step lives in a file of its own:
//   encode_pixels.cpp  nearest texel codes of the RGB and ARGB formats
//   encode_yuv.cpp     nearest YUV422 pair of texels
//   encode_mipmap.cpp  mip levels from level 0
//   encode_vq.cpp      codebook and indices of the VQ encodings
//   encode_layout.cpp  twiddled order of texels and VQ indices
//   encode.cpp         the public entry points and the file layout
// Everything here is the exact inverse of the decoder: a texel is chosen by
// what the decoder makes of it, never by a formula of its own.
#ifndef TEXMILL_PVR_ENCODE_INTERNAL_H
#define TEXMILL_PVR_ENCODE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "memory.h"
#include "texmill/pvr.h"

namespace pvr {

// A malloc'd array of plain values that frees itself. Allocation failure is
// reported, never thrown: the library is built without exceptions.
template <class T>
class Array {
 public:
  Array() = default;
  Array(const Array &) = delete;
  Array &operator=(const Array &) = delete;

  // Room for `count` values (contents undefined); any earlier contents are
  // released. False when the byte size overflows or malloc fails.
  bool Allocate(size_t count) {
    ptr_.reset();
    size_ = 0;
    if (count > SIZE_MAX / sizeof(T)) return false;
    ptr_.reset(static_cast<T *>(std::malloc(count ? count * sizeof(T) : 1)));
    if (!ptr_) return false;
    size_ = count;
    return true;
  }
  T *data() const { return ptr_.get(); }
  T &operator[](size_t i) const { return ptr_.get()[i]; }
  size_t size() const { return size_; }
  // Hands the buffer over (to a caller who frees it with free).
  T *Release() {
    size_ = 0;
    return ptr_.release();
  }
  void Swap(Array &other) {
    ptr_.swap(other.ptr_);
    const size_t size = size_;
    size_ = other.size_;
    other.size_ = size;
  }

 private:
  MallocPtr<T> ptr_;
  size_t size_ = 0;
};

// True for the formats the encoder can produce: RGB565, ARGB1555, ARGB4444
// and YUV422 (a bump map has no meaning the encoder could give it).
bool EncodableFormat(PixelFormat format);
// True when the decoder shows the format's alpha (ARGB1555, ARGB4444).
bool FormatHasAlpha(PixelFormat format);

// ---- Texel codes (encode_pixels.cpp) ----------------------------------------
// Each channel becomes the code whose decoded 8-bit value is nearest to the
// input, ties going to the lower code; for YUV422 see EncodeYuvPair.

// n pixels (4 bytes each) to n texels of an encodable format. For YUV422 the
// pixels pair up along their order (0 and 1, 2 and 3, ...); an odd last pixel
// gets a texel that carries its U and V both.
void EncodeTexels(PixelFormat format, const unsigned char *rgba, size_t n,
                  uint16_t *texels);

// The four texels of one 2 x 2 block from float colours (red, green, blue,
// alpha, 0..255 each) in codebook order: (0,0), (0,1), (1,0), (1,1). For
// YUV422 the two rows, (0,0)-(1,0) and (0,1)-(1,1), are the pairs.
void EncodeBlock(PixelFormat format, const float *rgba16, uint16_t *texels4);

// ---- YUV422 (encode_yuv.cpp) ---------------------------------------------
// The two texels (first Y0 and U, second Y1 and V) whose decoded colours are
// nearest, by summed squared error over both pixels' red, green and blue, to
// the targets p0 and p1 (0..255 each).
void EncodeYuvPair(const float *p0, const float *p1, uint16_t *texels2);
// One texel whose U and V are both its own low byte (the decoder's rule for
// a last texel without a partner), nearest to p.
uint16_t EncodeYuvSingle(const float *p);
// The decoder's colour of luma y with a pair's u and v: red, green, blue.
void DecodeYuv(int y, int u, int v, unsigned char *rgb);

// ---- Mip levels (encode_mipmap.cpp) ---------------------------------------
// levels[0] holds a side x side RGBA image (side a power of two); fills
// levels[1 .. count-1] with the sides side/2, side/4, ... Each level is the
// 2 x 2 box average of the one above it in linear light (the colour channels
// are taken as sRGB-encoded), the colours weighted by alpha so that
// transparent texels lend no colour to their neighbours; alpha is averaged
// as it is. Computed from level 0 in floating point, rounded once per level.
PvrResult BuildMipLevels(Array<unsigned char> *levels, int32_t side,
                         int32_t count);

// ---- Vector quantisation (encode_vq.cpp) ------------------------------------
// One square level of a VQ texture: its pixels in, its index bytes out
// ((side/2)^2 bytes in twiddled block order, one byte for side 1).
struct VQLevel {
  const unsigned char *rgba;
  int32_t side;
  unsigned char *indices;
};

// Builds a codebook of `entries` 2 x 2 blocks (entries * 8 bytes, texels
// little-endian) shared by all `count` levels (levels[0] the largest) and
// every level's indices. Unused entries are zero.
PvrResult EncodeVQ(PixelFormat format, int32_t entries, const VQLevel *levels,
                   int32_t count, unsigned char *codebook);

// ---- Layout (encode_layout.cpp) --------------------------------------------
// The inverse of pvr::DetwiddleRect: a row-major width x height level to
// twiddled order (squares of the shorter side along the longer one).
void TwiddleTexels(const uint16_t *linear, int32_t width, int32_t height,
                   uint16_t *twiddled);

}  // namespace pvr

#endif

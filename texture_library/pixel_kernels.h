// Per-level pixel kernels of the conversion: n texels of one level into
// 3-byte RGB (plus an optional alpha plane) or 4-byte RGBA pixels.
#ifndef TEXMILL_PVR_PIXEL_KERNELS_H
#define TEXMILL_PVR_PIXEL_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace pvr {

// YUV422: `width` is the level's width (a level of width 1 is black).
// channels is 3 or 4; alpha, when not null, receives n bytes of 255.
void ConvertYuv422(const uint16_t *texels, int32_t width, size_t n,
                   int channels, unsigned char *out, unsigned char *alpha);

}  // namespace pvr

#endif

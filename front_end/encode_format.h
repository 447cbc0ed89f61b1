// The texture an encoding run makes of one image: the forcing options give
// the layout, pixel format and mipmaps, and the image decides what they
// leave open.
#ifndef TEXMILL_FRONT_END_ENCODE_FORMAT_H
#define TEXMILL_FRONT_END_ENCODE_FORMAT_H

#include <cstddef>
#include <cstdint>

#include <texmill/pvr.h>

#include "options.h"

namespace texmill {

struct EncodeChoice {
  PixelFormat pixelFormat = PIXEL_UNKNOWN;
  Encoding encoding = ENC_UNKNOWN;
  bool hasMipmaps = false;
};

// RGB565 when every alpha is 255, ARGB1555 when every alpha is 0 or 255,
// ARGB4444 otherwise. rgba holds `pixels` pixels of 4 bytes.
PixelFormat DefaultPixelFormat(const unsigned char *rgba, size_t pixels);

// Twiddled when both sides are powers of two, else rectangle.
Encoding DefaultEncoding(int32_t width, int32_t height);

// The forced fields of `forced`, the defaults above for the others, and no
// mipmaps unless -m was given.
EncodeChoice ChooseEncoding(const ForcedFormat &forced,
                            const unsigned char *rgba, int32_t width,
                            int32_t height);

// The number of levels the texture stores: PvrLevelCount(width) with
// mipmaps, else 1.
int32_t EncodedLevelCount(const EncodeChoice &choice, int32_t width);

// Whether PvrEncode accepts the choice for an image of these sides, by the
// rules its header states: a pixel format other than bump, sides of 1 to
// 65535 that PvrCheckGeometry accepts, no mipmapped rectangle wider than 1,
// and the widths the header can state a small-VQ codebook for. Used to
// report without encoding; encoding itself asks PvrEncode.
bool EncoderAccepts(const EncodeChoice &choice, int32_t width, int32_t height);

}  // namespace texmill

#endif

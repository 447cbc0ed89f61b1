/*
 * Decides the texture one image becomes when encoding. A forced option wins; otherwise the image's
 * alpha values pick the pixel format and its side lengths pick twiddled or rectangle layout.
 * ChooseEncoding combines these into an EncodeChoice, EncodedLevelCount derives the stored level
 * count from it, and EncoderAccepts checks a choice against the encoder's rules so that -i can
 * report without encoding.
 */
#include "encode_format.h"

namespace texmill {

namespace {

// Clearing the lowest set bit leaves zero only for a single bit: 64 & 63 is 0, while 48 & 47 is
// 32. Zero and negative sides are refused first.
bool IsPowerOfTwo(int32_t side) { return side > 0 && (side & (side - 1)) == 0; }

// The widths at which a PVRT header states each small-VQ codebook size.
bool SmallVQWidthFits(Encoding encoding, bool hasMipmaps, int32_t width) {
  switch (encoding) {
    case ENC_SMALLVQ16: return width == 16;
    case ENC_SMALLVQ32: return !hasMipmaps && width == 32;
    case ENC_SMALLVQ64: return hasMipmaps && width == 32;
    case ENC_SMALLVQ128: return !hasMipmaps && width == 64;
    // Encodings other than small VQ place no width limit here.
    default: return true;
  }
}

}  // namespace

PixelFormat DefaultPixelFormat(const unsigned char *rgba, size_t pixels) {
  bool opaque = true;
  for (size_t i = 0; i < pixels; ++i) {
    const unsigned char alpha = rgba[4 * i + 3];
    // One partial alpha settles ARGB4444, so the scan stops at once. A zero alpha only rules out
    // RGB565, and the scan goes on in case a partial alpha follows.
    if (alpha != 0 && alpha != 255) return PIXEL_ARGB4444;
    if (alpha == 0) opaque = false;
  }
  // An image with no pixels never enters the loop and gets RGB565.
  return opaque ? PIXEL_RGB565 : PIXEL_ARGB1555;
}

Encoding DefaultEncoding(int32_t width, int32_t height) {
  return IsPowerOfTwo(width) && IsPowerOfTwo(height) ? ENC_TWIDDLE
                                                     : ENC_RECTANGLE;
}

EncodeChoice ChooseEncoding(const ForcedFormat &forced,
                            const unsigned char *rgba, int32_t width,
                            int32_t height) {
  EncodeChoice choice;
  // The pixel count is multiplied as size_t, so a large width times height does not overflow
  // int32_t.
  choice.pixelFormat =
      forced.pixelFormatForced
          ? forced.pixelFormat
          : DefaultPixelFormat(rgba, static_cast<size_t>(width) *
                                         static_cast<size_t>(height));
  choice.encoding =
      forced.encodingForced ? forced.encoding : DefaultEncoding(width, height);
  // Mipmaps come only from a forced presence that is true; an unforced choice gets none.
  choice.hasMipmaps = forced.mipmapForced && forced.hasMipmaps;
  return choice;
}

int32_t EncodedLevelCount(const EncodeChoice &choice, int32_t width) {
  return choice.hasMipmaps ? PvrLevelCount(width) : 1;
}

bool EncoderAccepts(const EncodeChoice &choice, int32_t width,
                    int32_t height) {
  const PixelFormat format = choice.pixelFormat;
  if (format < PIXEL_RGB565 || format > PIXEL_YUV422) return false;
  if (choice.encoding < ENC_RECTANGLE || choice.encoding > ENC_SMALLVQ128)
    return false;
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF)
    return false;
  // Mipmap presence here follows the stored level count rather than choice.hasMipmaps, so a forced
  // -m that yields one level counts as unmipmapped for the rectangle and geometry checks.
  const bool mipmapped = EncodedLevelCount(choice, width) > 1;
  if (choice.encoding == ENC_RECTANGLE && mipmapped) return false;
  if (!SmallVQWidthFits(choice.encoding, choice.hasMipmaps, width))
    return false;
  if (!PvrCheckGeometry(choice.encoding, mipmapped, width, height))
    return false;
  const int32_t dataSize =
      PvrDataSize(width, height, format, choice.encoding, mipmapped);
  return dataSize > 0 && dataSize <= INT32_MAX - 8;
}

}  // namespace texmill

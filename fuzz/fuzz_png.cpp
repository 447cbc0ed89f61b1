// Fuzz harness: the road of a PNG file through texmill -e: the PNG reader
// (ReadPngFromFile) and the encoding of the pixels it delivers, with the
// format the command line would choose.
//
// Input: two control bytes, then the PNG file.
//   byte 0  bits 0-2 the layout option (0 none, then -r -t -v -16 -32 -64
//           -128), bits 3-5 the pixel-format option (0 none, then -565
//           -1555 -4444 -y; 5-7 none), bit 6 -m, bit 7 a global index
//   byte 1  bits 0-1 how the stream behaves (file, memory, pipe)
// Images are limited to 64 x 64 pixels, so that every run is quick, also
// for VQ.
//
// Checks: the reader hands over a buffer of exactly width x height RGBA
// pixels on success and nothing otherwise, and never accepts an image past
// the limits; the default pixel format follows the alpha values; PvrEncode
// accepts exactly what the report's check (EncoderAccepts) accepts, and the
// texture it makes reads back with the sides, format and layout chosen.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "encode_format.h"
#include "fuzz_support.h"
#include "malloc_ptr.h"
#include "png_reader.h"

namespace {

texmill::ForcedFormat Options(uint8_t control) {
  static const Encoding kLayouts[8] = {
      ENC_UNKNOWN,   ENC_RECTANGLE,  ENC_TWIDDLE,    ENC_VQ,
      ENC_SMALLVQ16, ENC_SMALLVQ32, ENC_SMALLVQ64, ENC_SMALLVQ128};
  static const PixelFormat kFormats[8] = {
      PIXEL_UNKNOWN, PIXEL_RGB565,  PIXEL_ARGB1555, PIXEL_ARGB4444,
      PIXEL_YUV422,  PIXEL_UNKNOWN, PIXEL_UNKNOWN,  PIXEL_UNKNOWN};
  texmill::ForcedFormat forced;
  forced.encoding = kLayouts[control & 7];
  forced.encodingForced = forced.encoding != ENC_UNKNOWN;
  forced.pixelFormat = kFormats[(control >> 3) & 7];
  forced.pixelFormatForced = forced.pixelFormat != PIXEL_UNKNOWN;
  forced.mipmapForced = (control & 0x40) != 0;
  forced.hasMipmaps = forced.mipmapForced;
  return forced;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Cursor cursor(data, size);
  const uint8_t control = cursor.Byte();
  const fuzz::StreamKind kind = fuzz::StreamKindFrom(cursor.Byte());
  fuzz::InputStream in(cursor.data(), cursor.size(), kind);

  PngReadLimits limits;
  limits.maxSide = 64;
  limits.maxPixels = 64 * 64;
  PngImage image;
  const PngReadResult result = ReadPngFromFile(in.file(), limits, &image);
  const texmill::MallocPtr<unsigned char> rgba(image.rgba);
  if (result != PngReadResult::kOk) {
    FUZZ_CHECK(image.rgba == nullptr);
    if (result == PngReadResult::kTooLarge)
      FUZZ_CHECK(image.width > 64 || image.height > 64 ||
                 int64_t{image.width} * image.height > 64 * 64);
    return 0;
  }
  FUZZ_CHECK(rgba != nullptr);
  FUZZ_CHECK(image.width >= 1 && image.width <= 64);
  FUZZ_CHECK(image.height >= 1 && image.height <= 64);
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  fuzz::TouchBytes(rgba.get(), 4 * pixels);

  const texmill::ForcedFormat forced = Options(control);
  const texmill::EncodeChoice choice =
      texmill::ChooseEncoding(forced, rgba.get(), image.width, image.height);
  if (!forced.pixelFormatForced) {
    bool opaque = true, cutout = true;
    for (size_t i = 0; i < pixels; ++i) {
      const unsigned char alpha = rgba.get()[4 * i + 3];
      opaque = opaque && alpha == 255;
      cutout = cutout && (alpha == 0 || alpha == 255);
    }
    FUZZ_CHECK(choice.pixelFormat == (opaque   ? PIXEL_RGB565
                                      : cutout ? PIXEL_ARGB1555
                                               : PIXEL_ARGB4444));
  }

  const uint32_t index = 77;
  unsigned char *file = nullptr;
  size_t fileSize = 0;
  const PvrResult encoded =
      PvrEncode(rgba.get(), image.width, image.height, choice.pixelFormat,
                choice.encoding, choice.hasMipmaps, (control & 0x80) ? &index : nullptr,
                &file, &fileSize);
  const texmill::MallocPtr<unsigned char> texture(file);
  FUZZ_CHECK((encoded == PVR_OK) ==
             texmill::EncoderAccepts(choice, image.width, image.height));
  if (encoded != PVR_OK) {
    FUZZ_CHECK(encoded == PVR_ERR_UNSUPPORTED);
    return 0;
  }
  fuzz::InputStream written(texture.get(), fileSize, fuzz::StreamKind::kFileLike);
  const fuzz::Probe probe = fuzz::ProbeHere(written);
  FUZZ_CHECK(probe.result == PVR_OK);
  FUZZ_CHECK(probe.width == image.width && probe.height == image.height);
  FUZZ_CHECK(probe.pixelFormat == choice.pixelFormat);
  FUZZ_CHECK(probe.encoding == choice.encoding);
  FUZZ_CHECK(probe.levelCount == texmill::EncodedLevelCount(choice, image.width));
  FUZZ_CHECK(probe.globalIndex == ((control & 0x80) ? index : 0));
  return 0;
}

// Fuzz harness: the encoder (PvrEncode, PvrEncodeToFile) over descriptions
// and pixels.
//
// Input: a 6-byte description, then the pixels.
//   byte 0     pixel format, byte 1 encoding (signed bytes, so that zero,
//              negative and out-of-range values come up)
//   byte 2     bit 0 hasMipmaps, bit 1 a global index, bit 2 the stream
//              form as well (compared with the memory form), bit 3 encode
//              the decoded texture again, bits 4-7 the global index's low
//              bits
//   bytes 3-4  width, height: 0..64 from the low 7 bits (values above 64
//              wrap), or with bit 7 set one of a few sides that are always
//              refused (0, negative, beyond 65535)
//   byte 5     unused, kept for later choices
//   the rest   RGBA pixels, repeated as often as the texture needs (zero
//              when there are none)
// Sides stay at 64 or below, so that every run is quick even for VQ.
//
// Checks: refused descriptions are PVR_ERR_UNSUPPORTED with no buffer
// delivered; an accepted one gives a file that the reader reads back with
// the sides, format, encoding, level count and global index asked for and
// a data size that fills the file; the stream form writes the same bytes;
// and with bit 3, encoding the decoded level 0 again gives the same level 0
// (within 1 per channel for YUV422).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "texmill/pvr.h"

namespace {

int32_t Side(uint8_t code) {
  static const int32_t kRefused[8] = {0,      -1,     -64,       65536,
                                      70000, INT32_MIN, INT32_MAX, -65535};
  if (code & 0x80) return kRefused[code & 7];
  return (code & 0x7F) % 65;
}

// A file in memory; owns the buffer.
struct File {
  ~File() { std::free(data); }
  unsigned char *data = nullptr;
  size_t size = 0;
};

struct Decoded {
  PvrResult result = PVR_ERR_ARGUMENT;
  int32_t width = 0, height = 0, levels = 32;
  std::vector<std::vector<unsigned char>> rgba;
};

Decoded Decode(const File &file) {
  Decoded d;
  fuzz::InputStream in(file.data, file.size, fuzz::StreamKind::kFileLike);
  unsigned char *levels[32] = {nullptr};
  d.result = PvrReadRGBAFromFile(in.file(), &d.width, &d.height, levels,
                                 &d.levels);
  if (d.result != PVR_OK) return d;
  for (int32_t i = 0; i < d.levels; ++i) {
    const size_t bytes = size_t{4} * static_cast<size_t>(d.width >> i) *
                         static_cast<size_t>(d.height >> i);
    d.rgba.emplace_back(levels[i], levels[i] + bytes);
    std::free(levels[i]);
  }
  return d;
}

// The stream form writes exactly the memory form's bytes.
void CheckStreamForm(const File &file, const unsigned char *rgba,
                     int32_t width, int32_t height, PixelFormat format,
                     Encoding encoding, unsigned char mipmaps,
                     const uint32_t *index) {
  FILE *stream = std::tmpfile();
  FUZZ_CHECK(stream != nullptr);
  FUZZ_CHECK(PvrEncodeToFile(stream, rgba, width, height, format, encoding,
                             mipmaps, index) == PVR_OK);
  FUZZ_CHECK(static_cast<size_t>(std::ftell(stream)) == file.size);
  std::rewind(stream);
  std::vector<unsigned char> written(file.size);
  FUZZ_CHECK(std::fread(written.data(), 1, written.size(), stream) ==
             written.size());
  std::fclose(stream);
  FUZZ_CHECK(std::memcmp(written.data(), file.data, file.size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Cursor cursor(data, size);
  const PixelFormat format = static_cast<int8_t>(cursor.Byte());
  const Encoding encoding = static_cast<int8_t>(cursor.Byte());
  const uint8_t flags = cursor.Byte();
  const int32_t width = Side(cursor.Byte());
  const int32_t height = Side(cursor.Byte());
  cursor.Byte();
  const unsigned char mipmaps = flags & 1u;
  const uint32_t globalIndex = 0xA5000000u | (flags >> 4);
  const uint32_t *index = (flags & 2u) ? &globalIndex : nullptr;

  // The pixels: the rest of the input, repeated; a refused side gets a
  // small buffer that the encoder must not read.
  const bool small = width > 0 && width <= 64 && height > 0 && height <= 64;
  std::vector<unsigned char> rgba(
      small ? size_t{4} * static_cast<size_t>(width) * height : 4, 0);
  if (cursor.size() > 0)
    for (size_t k = 0; k < rgba.size(); ++k)
      rgba[k] = cursor.data()[k % cursor.size()];

  File file;
  const PvrResult result =
      PvrEncode(rgba.data(), width, height, format, encoding, mipmaps, index,
                &file.data, &file.size);
  if (result != PVR_OK) {
    FUZZ_CHECK(result == PVR_ERR_UNSUPPORTED);
    FUZZ_CHECK(file.data == nullptr && file.size == 0);
    if (flags & 4u) {
      FILE *stream = std::tmpfile();
      FUZZ_CHECK(stream != nullptr);
      FUZZ_CHECK(PvrEncodeToFile(stream, rgba.data(), width, height, format,
                                 encoding, mipmaps, index) == result);
      FUZZ_CHECK(std::ftell(stream) == 0);
      std::fclose(stream);
    }
    return 0;
  }
  FUZZ_CHECK(small);
  FUZZ_CHECK(format >= PIXEL_RGB565 && format <= PIXEL_YUV422);
  FUZZ_CHECK(encoding >= ENC_RECTANGLE && encoding <= ENC_SMALLVQ128);

  // What the header says.
  {
    fuzz::InputStream in(file.data, file.size, fuzz::StreamKind::kFileLike);
    const fuzz::Probe probe = fuzz::ProbeHere(in);
    FUZZ_CHECK(probe.result == PVR_OK);
    FUZZ_CHECK(probe.width == width && probe.height == height);
    FUZZ_CHECK(probe.pixelFormat == format && probe.encoding == encoding);
    const int32_t levelCount = mipmaps ? PvrLevelCount(width) : 1;
    FUZZ_CHECK(probe.levelCount == levelCount);
    FUZZ_CHECK(probe.globalIndex == (index ? globalIndex : 0));
    FUZZ_CHECK(probe.dataSize ==
               PvrDataSize(width, height, format, encoding, levelCount > 1));
    FUZZ_CHECK(probe.after + probe.dataSize == in.size());
  }
  if (flags & 4u)
    CheckStreamForm(file, rgba.data(), width, height, format, encoding,
                    mipmaps, index);

  const Decoded first = Decode(file);
  FUZZ_CHECK(first.result == PVR_OK);
  FUZZ_CHECK(first.width == width && first.height == height);
  if (!(flags & 8u)) return 0;

  // Decoding and encoding again changes nothing in level 0.
  File again;
  FUZZ_CHECK(PvrEncode(first.rgba[0].data(), width, height, format, encoding,
                       mipmaps, index, &again.data, &again.size) == PVR_OK);
  const Decoded second = Decode(again);
  FUZZ_CHECK(second.result == PVR_OK);
  const std::vector<unsigned char> &a = first.rgba[0], &b = second.rgba[0];
  FUZZ_CHECK(a.size() == b.size());
  for (size_t k = 0; k < a.size(); ++k) {
    const int difference = a[k] > b[k] ? a[k] - b[k] : b[k] - a[k];
    FUZZ_CHECK(difference <= (format == PIXEL_YUV422 ? 1 : 0));
  }
  return 0;
}

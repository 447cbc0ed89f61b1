// Test support: builds PVR texture files byte by byte, so that every fixture
// of the test suite (and the bundled examples) is made by our own code.
#ifndef TEXMILL_TESTS_PVR_WRITER_H
#define TEXMILL_TESTS_PVR_WRITER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pvrtest {

using Bytes = std::vector<uint8_t>;

// Header bytes as they are stored in a file.
enum PixelByte : uint8_t {
  kByteARGB1555 = 0,
  kByteRGB565 = 1,
  kByteARGB4444 = 2,
  kByteYUV422 = 3,
  kByteBump = 4,
};
enum TypeByte : uint8_t {
  kTypeTwiddle = 0x01,
  kTypeTwiddleMip = 0x02,
  kTypeVQ = 0x03,
  kTypeVQMip = 0x04,
  kTypeRectangle = 0x09,
  kTypeSmallVQ = 0x10,
  kTypeSmallVQMip = 0x11,
};

struct PvrFile {
  // Optional GBIX chunk in front: its length field and global index. A
  // length of 4..8 is a valid chunk; gbixLength - 4 filler bytes follow the
  // index (other lengths are written the same way, to test the probe).
  bool gbix = false;
  uint32_t gbixLength = 8;
  uint32_t globalIndex = 0;
  // Bytes between the GBIX chunk (or the file start) and the PVRT magic.
  Bytes padding;
  uint8_t pixelByte = kByteRGB565;
  uint8_t typeByte = kTypeTwiddle;
  uint16_t width = 0;
  uint16_t height = 0;
  // The PVRT length field; by default 8 + data.size().
  std::optional<uint32_t> lengthField;
  // Texel data block (codebook, skipped bytes, levels) as stored.
  Bytes data;
  // Bytes appended after the data.
  Bytes trailer;
};

Bytes Build(const PvrFile &file);
// path is UTF-8 on every platform.
void WriteFile(const std::string &path, const Bytes &bytes);
Bytes ReadFile(const std::string &path);

// Little-endian byte image of 16-bit texels.
Bytes TexelBytes(const std::vector<uint16_t> &texels);
void AppendLE16(Bytes &out, uint16_t value);
void AppendLE32(Bytes &out, uint32_t value);

// Twiddle index: bit k of y goes to bit 2k, bit k of x to bit 2k + 1.
uint32_t TwiddleIndex(uint32_t x, uint32_t y);
// Stores a row-major width x height level in twiddled order (squares of side
// min(width, height) one after another along the longer side).
std::vector<uint16_t> Twiddle(const std::vector<uint16_t> &linear,
                              uint32_t width, uint32_t height);

// Deterministic pseudo-random bytes for fixtures.
Bytes PseudoRandomBytes(size_t count, uint32_t seed);

}  // namespace pvrtest

#endif

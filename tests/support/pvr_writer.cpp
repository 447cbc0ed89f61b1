/*
 * Writes PVR texture files and their pieces. Build serialises a PvrFile as an optional GBIX chunk,
 * padding, a PVRT chunk with its 8-byte header and data, then the trailer. The other helpers give
 * little-endian appends, file input and output that throw on failure, twiddled texel order and
 * reproducible byte streams for fixture content.
 */
#include "pvr_writer.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pvrtest {

void AppendLE16(Bytes &out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Least significant byte first: 0x12345678 appends 78 56 34 12.
void AppendLE32(Bytes &out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
}

Bytes Build(const PvrFile &file) {
  Bytes out;
  if (file.gbix) {
    out.insert(out.end(), {'G', 'B', 'I', 'X'});
    AppendLE32(out, file.gbixLength);
    AppendLE32(out, file.globalIndex);
    // Lengths above 4 get zero filler after the index; at 4 or less only the index follows,
    // whatever the field says.
    if (file.gbixLength > 4) out.resize(out.size() + (file.gbixLength - 4), 0);
  }
  out.insert(out.end(), file.padding.begin(), file.padding.end());
  out.insert(out.end(), {'P', 'V', 'R', 'T'});
  // The default counts the 8 header bytes that follow it: pixel byte, type byte, two zero bytes,
  // width and height.
  AppendLE32(out, file.lengthField.value_or(
                      static_cast<uint32_t>(8 + file.data.size())));
  out.push_back(file.pixelByte);
  out.push_back(file.typeByte);
  out.push_back(0);
  out.push_back(0);
  AppendLE16(out, file.width);
  AppendLE16(out, file.height);
  out.insert(out.end(), file.data.begin(), file.data.end());
  out.insert(out.end(), file.trailer.begin(), file.trailer.end());
  return out;
}

// Paths are UTF-8 on every platform (on Windows a narrow name would be taken
// in the ANSI code page).
void WriteFile(const std::string &path, const Bytes &bytes) {
  std::ofstream stream(std::filesystem::u8path(path),
                       std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open and a failed write both throw.
  if (!stream) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string &path) {
  std::ifstream stream(std::filesystem::u8path(path), std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(stream),
               std::istreambuf_iterator<char>());
}

Bytes TexelBytes(const std::vector<uint16_t> &texels) {
  Bytes out;
  out.reserve(texels.size() * 2);
  for (uint16_t t : texels) AppendLE16(out, t);
  return out;
}

// Interleaves the low 16 bits of each coordinate, with y in the even bits: (0,1) gives 1, (1,0)
// gives 2, (1,1) gives 3 and (2,0) gives 8.
uint32_t TwiddleIndex(uint32_t x, uint32_t y) {
  uint32_t index = 0;
  for (int bit = 0; bit < 16; ++bit) {
    index |= ((y >> bit) & 1u) << (2 * bit);
    index |= ((x >> bit) & 1u) << (2 * bit + 1);
  }
  return index;
}

std::vector<uint16_t> Twiddle(const std::vector<uint16_t> &linear,
                              uint32_t width, uint32_t height) {
  // Non-square levels are cut into side x side squares along the longer side: in an 8 x 4 level, x
  // values 4..7 land at 16 plus their twiddle index. With power-of-two sides, every index stays
  // within its square's run.
  const uint32_t side = width < height ? width : height;
  std::vector<uint16_t> out(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t block = width > height ? x / side : y / side;
      const size_t index = static_cast<size_t>(block) * side * side +
                           TwiddleIndex(x % side, y % side);
      out[index] = linear[static_cast<size_t>(y) * width + x];
    }
  }
  return out;
}

Bytes PseudoRandomBytes(size_t count, uint32_t seed) {
  Bytes out(count);
  // Derived from the seed alone, so equal seeds give equal bytes; each xorshift32 step contributes
  // its top byte.
  uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  for (auto &byte : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return out;
}

}  // namespace pvrtest

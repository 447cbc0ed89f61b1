// Writes the bundled example textures: one small PVR file per pixel format
// and layout family, with and without mip levels and GBIX chunks, and one
// small texture archive, all made from a procedural picture. Run:
// make_examples <output directory>.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pvm_writer.h"
#include "pvr_writer.h"

using pvrtest::Bytes;

namespace {

struct Colour {
  double r, g, b, a;  // 0..1
};

// A picture that shows orientation and colour: a diagonal colour gradient,
// a ring, and an alpha that fades towards the corners.
Colour Picture(double u, double v) {
  const double dx = u - 0.5, dy = v - 0.5;
  const double ring = std::fabs(std::sqrt(dx * dx + dy * dy) - 0.3) < 0.06;
  Colour c{u, v, 1.0 - 0.5 * (u + v), 1.0 - std::min(1.0, 2.0 * (dx * dx + dy * dy))};
  if (ring) c = {1.0, 1.0, 1.0, 1.0};
  if (u < 0.25 && v < 0.25) c = {1.0, 0.0, 0.0, 1.0};  // marks the top left
  return c;
}

unsigned Quant(double value, unsigned max) {
  return static_cast<unsigned>(std::lround(std::clamp(value, 0.0, 1.0) * max));
}

uint16_t Pack(uint8_t pixelByte, const Colour &c) {
  switch (pixelByte) {
    case pvrtest::kByteRGB565:
      return static_cast<uint16_t>(Quant(c.r, 31) << 11 | Quant(c.g, 63) << 5 | Quant(c.b, 31));
    case pvrtest::kByteARGB1555:
      return static_cast<uint16_t>((c.a >= 0.5 ? 0x8000 : 0) | Quant(c.r, 31) << 10 |
                                   Quant(c.g, 31) << 5 | Quant(c.b, 31));
    case pvrtest::kByteARGB4444:
      return static_cast<uint16_t>(Quant(c.a, 15) << 12 | Quant(c.r, 15) << 8 |
                                   Quant(c.g, 15) << 4 | Quant(c.b, 15));
    default:  // bump: a height field
      return static_cast<uint16_t>(Quant((c.r + c.g + c.b) / 3.0, 65535));
  }
}

// Row-major texels of a width x height picture in the given format. YUV422
// texels pair up along the row: U on the first of a pair, V on the second.
std::vector<uint16_t> Texels(uint8_t pixelByte, uint32_t width, uint32_t height) {
  std::vector<uint16_t> out(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Colour c = Picture((x + 0.5) / width, (y + 0.5) / height);
      size_t k = static_cast<size_t>(y) * width + x;
      if (pixelByte == pvrtest::kByteYUV422) {
        const double luma = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
        const double chroma = (k % 2 == 0) ? 0.5 + 0.5 * (c.b - luma) / 0.886
                                           : 0.5 + 0.5 * (c.r - luma) / 0.701;
        out[k] = static_cast<uint16_t>(Quant(luma, 255) << 8 | Quant(chroma, 255));
      } else {
        out[k] = Pack(pixelByte, c);
      }
    }
  }
  return out;
}

Bytes Concat(const std::vector<Bytes> &parts) {
  Bytes out;
  for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Twiddled levels of side 1, 2, ..., side (smallest first), or one level.
Bytes TwiddledData(uint8_t pixelByte, uint32_t width, uint32_t height, bool mipmaps) {
  if (!mipmaps) return pvrtest::TexelBytes(pvrtest::Twiddle(Texels(pixelByte, width, height), width, height));
  std::vector<Bytes> parts{Bytes{0, 0}};  // two bytes ahead of the smallest level
  for (uint32_t side = 1; side <= width; side *= 2)
    parts.push_back(pvrtest::TexelBytes(pvrtest::Twiddle(Texels(pixelByte, side, side), side, side)));
  return Concat(parts);
}

// VQ data: a codebook of `entries` flat 2 x 2 blocks taken from a colour
// cube, and per level one index byte per block naming the nearest entry.
Bytes VQData(uint8_t pixelByte, uint32_t side, bool mipmaps, unsigned entries) {
  std::vector<Colour> palette;
  const unsigned steps = entries >= 256 ? 6 : entries >= 64 ? 4 : entries >= 27 ? 3 : 2;
  for (unsigned r = 0; r < steps; ++r)
    for (unsigned g = 0; g < steps; ++g)
      for (unsigned b = 0; b < steps && palette.size() < entries; ++b)
        palette.push_back({r / (steps - 1.0), g / (steps - 1.0), b / (steps - 1.0), 1.0});
  while (palette.size() < entries) palette.push_back({0.5, 0.5, 0.5, 1.0});
  Bytes out;
  for (const Colour &c : palette)
    for (int i = 0; i < 4; ++i) pvrtest::AppendLE16(out, Pack(pixelByte, c));
  auto level = [&](uint32_t s) {
    const uint32_t blocks = s < 2 ? 1 : s / 2;
    Bytes indices(static_cast<size_t>(blocks) * blocks);
    for (uint32_t by = 0; by < blocks; ++by) {
      for (uint32_t bx = 0; bx < blocks; ++bx) {
        const Colour c = Picture((bx + 0.5) / blocks, (by + 0.5) / blocks);
        unsigned best = 0;
        double bestDistance = 1e9;
        for (unsigned e = 0; e < entries; ++e) {
          const double d = std::pow(palette[e].r - c.r, 2) + std::pow(palette[e].g - c.g, 2) +
                           std::pow(palette[e].b - c.b, 2);
          if (d < bestDistance) bestDistance = d, best = e;
        }
        indices[pvrtest::TwiddleIndex(bx, by)] = static_cast<uint8_t>(best);
      }
    }
    out.insert(out.end(), indices.begin(), indices.end());
  };
  if (mipmaps)
    for (uint32_t s = 1; s <= side; s *= 2) level(s);
  else
    level(side);
  return out;
}

struct Example {
  const char *name;
  uint8_t pixelByte, typeByte;
  uint16_t width, height;
  bool gbix;
};

pvrtest::PvrFile MakeTexture(const Example &e, uint32_t globalIndex) {
  pvrtest::PvrFile file;
  file.gbix = e.gbix;
  file.globalIndex = globalIndex;
  file.pixelByte = e.pixelByte;
  file.typeByte = e.typeByte;
  file.width = e.width;
  file.height = e.height;
  const bool mipmaps = e.typeByte == pvrtest::kTypeTwiddleMip || e.typeByte == pvrtest::kTypeVQMip ||
                       e.typeByte == pvrtest::kTypeSmallVQMip;
  switch (e.typeByte) {
    case pvrtest::kTypeRectangle:
      file.data = pvrtest::TexelBytes(Texels(e.pixelByte, e.width, e.height));
      break;
    case pvrtest::kTypeVQ:
    case pvrtest::kTypeVQMip:
      file.data = VQData(e.pixelByte, e.width, mipmaps, 256);
      break;
    case pvrtest::kTypeSmallVQ:
      // Without mipmaps a 32-wide small-VQ texture has a 32-entry codebook.
      file.data = VQData(e.pixelByte, e.width, false, e.width == 16 ? 16 : e.width == 32 ? 32 : 128);
      break;
    case pvrtest::kTypeSmallVQMip:
      file.data = VQData(e.pixelByte, e.width, true, e.width == 16 ? 16 : 64);
      break;
    default:
      file.data = TwiddledData(e.pixelByte, e.width, e.height, mipmaps);
      break;
  }
  return file;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_examples <output directory>\n");
    return 2;
  }
  const std::string dir = argv[1];
  const Example examples[] = {
      {"rgb565_twiddle_mipmaps", pvrtest::kByteRGB565, pvrtest::kTypeTwiddleMip, 128, 128, true},
      {"argb1555_rectangle", pvrtest::kByteARGB1555, pvrtest::kTypeRectangle, 96, 64, false},
      {"argb4444_twiddle_wide", pvrtest::kByteARGB4444, pvrtest::kTypeTwiddle, 64, 32, true},
      {"yuv422_rectangle", pvrtest::kByteYUV422, pvrtest::kTypeRectangle, 80, 60, false},
      {"bump_twiddle", pvrtest::kByteBump, pvrtest::kTypeTwiddle, 64, 64, false},
      {"rgb565_vq_mipmaps", pvrtest::kByteRGB565, pvrtest::kTypeVQMip, 64, 64, true},
      {"argb4444_smallvq32", pvrtest::kByteARGB4444, pvrtest::kTypeSmallVQ, 32, 32, false},
      {"rgb565_smallvq16_mipmaps", pvrtest::kByteRGB565, pvrtest::kTypeSmallVQMip, 16, 16, false},
  };
  uint32_t globalIndex = 1000;
  for (const Example &e : examples)
    pvrtest::WriteFile(dir + "/" + e.name + ".pvr", pvrtest::Build(MakeTexture(e, globalIndex++)));

  // A texture archive as games ship them: the textures back to back after a
  // table of names and global indices.
  const Example icons[] = {
      {"icon_rgb565", pvrtest::kByteRGB565, pvrtest::kTypeTwiddleMip, 32, 32, false},
      {"icon_argb4444", pvrtest::kByteARGB4444, pvrtest::kTypeTwiddle, 32, 16, false},
      {"icon_argb1555", pvrtest::kByteARGB1555, pvrtest::kTypeRectangle, 24, 24, false},
  };
  pvrtest::PvmFile archive;
  for (const Example &e : icons)
    archive.entries.push_back(pvrtest::TableEntry(static_cast<uint16_t>(archive.entries.size()), e.name,
                                                  MakeTexture(e, globalIndex++)));
  pvrtest::WriteFile(dir + "/icons.pvm", pvrtest::BuildPvm(archive));
  return 0;
}

/*
 * Produces PNG test images and the RGBA pixels a reader should get from them. RandomSpec fills a
 * PngSpec with samples, palette and tRNS data from a seeded xorshift32 stream, and RgbaSpec wraps
 * given 8-bit RGBA bytes. ExpectedRgba works out the pixels from the spec's samples without
 * calling libpng. EncodePng packs each row into PNG's stored layout and hands the rows to libpng,
 * whose output a write callback collects in memory. WritePngFile saves that encoding to disk and
 * returns false on failure.
 */
#include "png_fixture.h"

#include <png.h>

#include <csetjmp>
#include <fstream>

namespace pngtest {

namespace {

// One xorshift32 step: it updates the state in place and returns the new value; a zero state stays
// zero.
uint32_t Next(uint32_t *state) {  // xorshift32
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *state = x;
}

// Maps a sample of bitDepth bits onto 0..255. For 1, 2 and 4 bits, 255 divides exactly by the
// largest sample, so the result equals bit replication (2 bits, sample 2: 2 * 255 / 3 = 170 =
// 0b10101010). 8 bits pass through unchanged. 16 bits round to nearest (40000 gives 10232767 /
// 65535 = 156).
uint8_t Scale(uint32_t sample, int bitDepth) {
  if (bitDepth == 16) return static_cast<uint8_t>((sample * 255 + 32767) / 65535);
  return static_cast<uint8_t>(sample * 255 / ((1u << bitDepth) - 1));
}

// One stored row: samples packed most significant bits first, 16-bit
// samples big-endian.
Bytes PackRow(const PngSpec &spec, uint32_t y) {
  // Samples per row; spec.samples must hold height rows of this many, and a row of width 3 RGB at
  // 2 bits takes 18 bits, so 3 bytes.
  const size_t count = static_cast<size_t>(spec.width) * Channels(spec.colorType);
  const uint16_t *samples = spec.samples.data() + count * y;
  Bytes row((count * spec.bitDepth + 7) / 8, 0);
  for (size_t i = 0; i < count; ++i) {
    if (spec.bitDepth == 16) {
      row[2 * i] = static_cast<uint8_t>(samples[i] >> 8);
      row[2 * i + 1] = static_cast<uint8_t>(samples[i]);
    } else {
      // The bit offset of sample i within the row; the shift places it from the high end of its
      // byte, so at 4 bits sample 0 lands in the high nibble (shift 4) and sample 1 in the low
      // nibble (shift 0).
      const size_t bit = i * spec.bitDepth;
      row[bit / 8] |= static_cast<uint8_t>(samples[i] << (8 - spec.bitDepth - bit % 8));
    }
  }
  return row;
}

// libpng write callback: appends each piece of output to the Bytes registered as the io pointer.
void WriteToBytes(png_structp png, png_bytep data, png_size_t length) {
  Bytes *out = static_cast<Bytes *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Flush callback with nothing to do, because the output is held in memory.
void FlushNothing(png_structp) {}

// libpng leaves this function by longjmp on an error, so nothing in its
// frame has a destructor.
bool Encode(const PngSpec &spec, png_bytepp rows, Bytes *out) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp returns nonzero when libpng jumps back after an error. Both failure paths free the
  // write struct, and free the info struct only when it was created.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, out, WriteToBytes, FlushNothing);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth,
               spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Palette images get PLTE from the packed red, green, blue triples (entries holds at most 256).
  // They also get a tRNS of per-entry alphas when any are given.
  if (spec.colorType == kPalette) {
    png_color entries[256];
    const int count = static_cast<int>(spec.palette.size() / 3);
    for (int i = 0; i < count; ++i)
      entries[i] = {spec.palette[3 * i], spec.palette[3 * i + 1],
                    spec.palette[3 * i + 2]};
    png_set_PLTE(png, info, entries, count);
    if (!spec.paletteAlpha.empty())
      png_set_tRNS(png, info, spec.paletteAlpha.data(),
                   static_cast<int>(spec.paletteAlpha.size()), nullptr);
  } else if (spec.hasTransparentColor) {
    // libpng reads gray for grey images and red, green, blue for RGB images, so index 0 fills both
    // gray and red.
    png_color_16 colour = {};
    colour.gray = spec.transparentColor[0];
    colour.red = spec.transparentColor[0];
    colour.green = spec.transparentColor[1];
    colour.blue = spec.transparentColor[2];
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  png_write_info(png, info);
  // With Adam7 selected, this makes png_write_image emit every pass from the full rows; without
  // interlacing it leaves a single pass.
  png_set_interlace_handling(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int Channels(int colorType) {
  switch (colorType) {
    case kRgb: return 3;
    case kGreyAlpha: return 2;
    case kRgba: return 4;
    default: return 1;  // grey, palette
  }
}

PngSpec RandomSpec(int colorType, int bitDepth, uint32_t width,
                   uint32_t height, bool interlaced, uint32_t seed) {
  PngSpec spec;
  spec.width = width;
  spec.height = height;
  spec.colorType = colorType;
  spec.bitDepth = bitDepth;
  spec.interlaced = interlaced;
  // The xorshift state comes from the seed alone, so equal arguments always give equal specs.
  uint32_t state = seed * 2654435761u + 1;
  uint32_t range = 1u << bitDepth;
  if (colorType == kPalette) {
    // 8-bit palettes get 200 entries; the others get all 2^bitDepth entries (2 bits: 4). Only the
    // first entries / 2 get an alpha. Samples are then drawn below the entry count, so every index
    // names an entry.
    const uint32_t entries = bitDepth == 8 ? 200 : range;
    for (uint32_t i = 0; i < 3 * entries; ++i)
      spec.palette.push_back(static_cast<uint8_t>(Next(&state)));
    for (uint32_t i = 0; i < entries / 2; ++i)
      spec.paletteAlpha.push_back(static_cast<uint8_t>(Next(&state)));
    range = entries;
  }
  const size_t count = size_t{width} * height * Channels(colorType);
  for (size_t i = 0; i < count; ++i)
    spec.samples.push_back(static_cast<uint16_t>(Next(&state) % range));
  // The transparent colour copies the first pixel's samples, so that pixel and any equal one get
  // alpha 0 in ExpectedRgba; count > 0 guards an empty image.
  if ((colorType == kGrey || colorType == kRgb) && count > 0) {
    spec.hasTransparentColor = true;
    for (int c = 0; c < Channels(colorType); ++c)
      spec.transparentColor[c] = spec.samples[c];
  }
  return spec;
}

// Keeps the default kRgba colour type at 8 bits; rgba must hold width * height * 4 bytes, each
// widened to a 16-bit sample.
PngSpec RgbaSpec(uint32_t width, uint32_t height, const Bytes &rgba) {
  PngSpec spec;
  spec.width = width;
  spec.height = height;
  spec.samples.assign(rgba.begin(), rgba.end());
  return spec;
}

// Alpha defaults to 255, and palette entries past the end of paletteAlpha stay opaque. A tRNS
// colour is matched against the raw samples before scaling, and a match sets alpha to 0.
Bytes ExpectedRgba(const PngSpec &spec) {
  const int channels = Channels(spec.colorType);
  const size_t pixels = size_t{spec.width} * spec.height;
  Bytes rgba;
  for (size_t p = 0; p < pixels; ++p) {
    const uint16_t *s = spec.samples.data() + p * channels;
    uint8_t r, g, b, a = 255;
    if (spec.colorType == kPalette) {
      r = spec.palette[3 * s[0]];
      g = spec.palette[3 * s[0] + 1];
      b = spec.palette[3 * s[0] + 2];
      if (s[0] < spec.paletteAlpha.size()) a = spec.paletteAlpha[s[0]];
    } else if (spec.colorType == kGrey || spec.colorType == kGreyAlpha) {
      r = g = b = Scale(s[0], spec.bitDepth);
      if (spec.colorType == kGreyAlpha) a = Scale(s[1], spec.bitDepth);
      if (spec.hasTransparentColor && s[0] == spec.transparentColor[0]) a = 0;
    } else {
      r = Scale(s[0], spec.bitDepth);
      g = Scale(s[1], spec.bitDepth);
      b = Scale(s[2], spec.bitDepth);
      if (spec.colorType == kRgba) a = Scale(s[3], spec.bitDepth);
      if (spec.hasTransparentColor && s[0] == spec.transparentColor[0] &&
          s[1] == spec.transparentColor[1] && s[2] == spec.transparentColor[2])
        a = 0;
    }
    rgba.insert(rgba.end(), {r, g, b, a});
  }
  return rgba;
}

Bytes EncodePng(const PngSpec &spec) {
  std::vector<Bytes> packed;
  std::vector<png_bytep> rows;
  // Every row is packed before any pointer is taken, and packed outlives the Encode call that
  // reads through those pointers.
  for (uint32_t y = 0; y < spec.height; ++y) packed.push_back(PackRow(spec, y));
  for (Bytes &row : packed) rows.push_back(row.data());
  Bytes out;
  // A libpng failure yields an empty result, which WritePngFile treats as failure.
  if (!Encode(spec, rows.data(), &out)) return Bytes();
  return out;
}

bool WritePngFile(const std::string &path, const PngSpec &spec) {
  const Bytes bytes = EncodePng(spec);
  if (bytes.empty()) return false;
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char *>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // The stream state after the write: false if the file could not be opened or written.
  return static_cast<bool>(file);
}

}  // namespace pngtest

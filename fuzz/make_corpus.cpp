// Writes the seed corpus of the fuzz harnesses with our own PVR writer:
//   fuzz_make_corpus <directory>
// creates <directory>/<harness>/ for every harness and writes its seeds
// there (existing files of other names are left alone). Seeds cover every
// pixel format and every layout: rectangle, twiddled square and non-square,
// VQ, the small-VQ codebooks 16/32/64/128, with and without mip levels, with
// and without a GBIX chunk, plus a few damaged files. Sides stay at 64 or
// below so that the corpus stays small, except for four 256 x 256 VQ
// textures that reach the table-driven pixel conversion of large levels.
// The PNG seeds are images of every colour type and bit depth written by
// libpng through the test fixture writer. The PRS seeds are some of these textures (and a small archive of them)
// compressed with the test compressor, and streams built operation by
// operation: every kind of operation, and the streams it must refuse.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "png_fixture.h"
#include "pvm_writer.h"
#include "prs_compressor.h"
#include "pvr_writer.h"

namespace {

using pvrtest::Bytes;
namespace fs = std::filesystem;

// Encoding values of the library's interface (the raw harness passes them).
enum : uint8_t {
  kRectangle = 1, kTwiddle = 2, kVQ = 3,
  kSmallVQ16 = 4, kSmallVQ32 = 5, kSmallVQ64 = 6, kSmallVQ128 = 7,
};

struct Format {
  const char *name;
  uint8_t headerByte;  // as stored in the PVRT header
  uint8_t value;       // PixelFormat value
};
const Format kFormats[] = {
    {"rgb565", pvrtest::kByteRGB565, 1}, {"argb1555", pvrtest::kByteARGB1555, 2},
    {"argb4444", pvrtest::kByteARGB4444, 3}, {"yuv422", pvrtest::kByteYUV422, 4},
    {"bump", pvrtest::kByteBump, 5},
};

struct Layout {
  const char *name;
  uint8_t typeByte;   // texture-type byte of the header
  uint8_t encoding;   // what the header means, for the raw harness
  bool mipmapped;
  uint16_t width, height;
};
// Layouts the header can state.
const Layout kLayouts[] = {
    {"rectangle", 0x09, kRectangle, false, 8, 8},
    {"rectangle", 0x0B, kRectangle, false, 16, 8},
    {"rectangle", 0x09, kRectangle, false, 5, 3},
    {"twiddle", 0x01, kTwiddle, false, 8, 8},
    {"twiddle", 0x00, kTwiddle, false, 16, 4},
    {"twiddle", 0x0D, kTwiddle, false, 4, 16},
    {"twiddle-mip", 0x02, kTwiddle, true, 16, 16},
    {"twiddle-mip", 0x02, kTwiddle, true, 16, 8},
    {"vq", 0x03, kVQ, false, 16, 16},
    {"vq-mip", 0x04, kVQ, true, 16, 16},
    {"smallvq16", 0x10, kSmallVQ16, false, 16, 16},
    {"smallvq32", 0x10, kSmallVQ32, false, 32, 32},
    {"smallvq128", 0x10, kSmallVQ128, false, 64, 64},
    {"smallvq16-mip", 0x11, kSmallVQ16, true, 16, 16},
    {"smallvq64-mip", 0x11, kSmallVQ64, true, 32, 32},
};
// Larger ones, written with one pixel format each.
const Layout kLargeLayouts[] = {
    {"twiddle-mip", 0x02, kTwiddle, true, 64, 64},
    {"vq-mip", 0x04, kVQ, true, 64, 64},
    {"rectangle", 0x09, kRectangle, false, 64, 48},
    {"twiddle", 0x01, kTwiddle, false, 64, 16},
};

int CodebookBytes(uint8_t encoding) {
  static const int kBytes[8] = {0, 0, 0, 2048, 128, 256, 512, 1024};
  return encoding < 8 ? kBytes[encoding] : 0;
}
bool IsVQ(uint8_t encoding) { return encoding >= kVQ && encoding <= 7; }

int LevelCount(int width) {
  int count = 1;
  while (width > 0 && (width & 1) == 0) {
    width >>= 1;
    ++count;
  }
  return count;
}

// The texel data block of a texture: a pseudo-random codebook and texels,
// VQ indices limited to the codebook's entries.
Bytes Block(uint8_t encoding, bool mipmapped, int width, int height,
            uint32_t seed) {
  const bool vq = IsVQ(encoding);
  const int codebook = CodebookBytes(encoding);
  Bytes block = pvrtest::PseudoRandomBytes(static_cast<size_t>(codebook), seed);
  size_t levelBytes = 0;
  const int levels = LevelCount(width);
  if (mipmapped && levels > 1) {
    if (encoding == kTwiddle) levelBytes += 2;
    for (int i = 0; i < levels; ++i) {
      const size_t side = size_t{1} << i;
      levelBytes += vq ? (side == 1 ? 1 : (side / 2) * (side / 2))
                       : 2 * side * side;
    }
  } else if (vq) {
    levelBytes = width == 1 && height == 1
                     ? 1
                     : static_cast<size_t>(width / 2) * (height / 2);
  } else {
    levelBytes = static_cast<size_t>(width) * height * 2;
  }
  Bytes levelsData = pvrtest::PseudoRandomBytes(levelBytes, seed + 1);
  if (vq)
    for (uint8_t &index : levelsData)
      index = static_cast<uint8_t>(index % (codebook / 8));
  block.insert(block.end(), levelsData.begin(), levelsData.end());
  return block;
}

void Write(const fs::path &directory, const std::string &name,
           const Bytes &bytes) {
  pvrtest::WriteFile((directory / name).string(), bytes);
}

Bytes WithPrefix(const Bytes &prefix, const Bytes &rest) {
  Bytes out = prefix;
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

std::string Sides(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Every texture seed, with its PVR bytes and what a caller would state.
struct Seed {
  std::string name;
  pvrtest::PvrFile file;
  uint8_t encoding;
  uint8_t pixelFormat;
};

std::vector<Seed> TextureSeeds() {
  std::vector<Seed> seeds;
  uint32_t seed = 1;
  auto add = [&](const Layout &layout, const Format &format) {
    Seed s;
    s.file.typeByte = layout.typeByte;
    s.file.pixelByte = format.headerByte;
    s.file.width = layout.width;
    s.file.height = layout.height;
    s.file.data = Block(layout.encoding, layout.mipmapped, layout.width,
                        layout.height, seed);
    // Every other seed carries a GBIX chunk, of length 8 or 4.
    s.file.gbix = seed % 2 == 0;
    s.file.gbixLength = seed % 4 == 0 ? 4 : 8;
    s.file.globalIndex = seed * 1000;
    s.name = std::string(layout.name) + "-" + format.name + "-" +
             Sides(layout.width, layout.height) + (s.file.gbix ? "-gbix" : "");
    s.encoding = layout.encoding;
    s.pixelFormat = format.value;
    seeds.push_back(s);
    ++seed;
  };
  for (const Layout &layout : kLayouts)
    for (const Format &format : kFormats) add(layout, format);
  int f = 0;
  for (const Layout &layout : kLargeLayouts) add(layout, kFormats[f++ % 5]);
  // Levels of 32768 texels or more are converted through lookup tables
  // built on first use, one per pixel format (bump maps need none). VQ
  // reaches that size with the fewest bytes: 256 x 256 in 18 KiB.
  const Layout vq256 = {"vq", 0x03, kVQ, false, 256, 256};
  for (const Format &format : kFormats)
    if (format.value != 5) add(vq256, format);
  return seeds;
}

// Damaged or unusual files for the header-driven harnesses.
std::vector<std::pair<std::string, Bytes>> OddFiles() {
  std::vector<std::pair<std::string, Bytes>> files;
  pvrtest::PvrFile base;
  base.typeByte = pvrtest::kTypeTwiddle;
  base.width = base.height = 4;
  base.data = Block(kTwiddle, false, 4, 4, 99);

  pvrtest::PvrFile f = base;
  f.padding = Bytes(64, 'x');
  files.push_back({"odd-pvrt-at-64", pvrtest::Build(f)});
  f.padding = Bytes(65, 'x');
  files.push_back({"odd-pvrt-at-65", pvrtest::Build(f)});
  f = base;
  f.gbix = true;
  f.gbixLength = 12;
  files.push_back({"odd-gbix-length-12", pvrtest::Build(f)});
  f = base;
  f.lengthField = 0;
  files.push_back({"odd-length-0", pvrtest::Build(f)});
  f.lengthField = 8;
  files.push_back({"odd-length-8", pvrtest::Build(f)});
  f.lengthField = 0x7FFFFFF0u;
  files.push_back({"odd-length-huge", pvrtest::Build(f)});
  // A length field that counts the chunk header too: the declared data runs
  // 8 bytes past the end, the levels are all there.
  f.lengthField = static_cast<uint32_t>(16 + base.data.size());
  files.push_back({"odd-length-counts-header", pvrtest::Build(f)});
  f.lengthField = static_cast<uint32_t>(8 + base.data.size() - 1);
  files.push_back({"odd-length-short-of-levels", pvrtest::Build(f)});
  f = base;
  f.data.resize(f.data.size() + 24, 0x3C);
  files.push_back({"odd-declared-beyond-levels", pvrtest::Build(f)});
  f = base;
  f.data.resize(f.data.size() / 2);
  f.lengthField = static_cast<uint32_t>(8 + base.data.size());
  files.push_back({"odd-cut-short", pvrtest::Build(f)});
  f = base;
  f.pixelByte = 7;
  files.push_back({"odd-pixel-byte-7", pvrtest::Build(f)});
  f = base;
  f.typeByte = 0x05;
  files.push_back({"odd-type-5", pvrtest::Build(f)});
  f = base;
  f.width = 0;
  files.push_back({"odd-width-0", pvrtest::Build(f)});
  f = base;
  f.width = 32;
  f.height = 64;
  f.typeByte = pvrtest::kTypeTwiddleMip;
  f.data = Block(kTwiddle, true, 32, 64, 98);
  files.push_back({"odd-twiddle-mip-taller", pvrtest::Build(f)});
  f = base;
  f.typeByte = pvrtest::kTypeSmallVQ;
  f.width = f.height = 128;
  f.data = Bytes(300, 1);
  files.push_back({"odd-smallvq-128", pvrtest::Build(f)});
  f = base;
  f.typeByte = pvrtest::kTypeVQ;
  f.width = f.height = 16;
  f.data = Bytes(200, 0xFF);  // shorter than codebook plus indices
  files.push_back({"odd-vq-short-block", pvrtest::Build(f)});
  // Two textures one after the other.
  f = base;
  Bytes two = pvrtest::Build(f);
  f.pixelByte = pvrtest::kByteARGB4444;
  f.gbix = true;
  const Bytes second = pvrtest::Build(f);
  two.insert(two.end(), second.begin(), second.end());
  files.push_back({"odd-two-textures", two});
  files.push_back({"odd-eleven-bytes", Bytes(11, 'P')});
  return files;
}

// Stream kind of the n-th seed, as the harnesses' stream-kind bits: a file
// or fmemopen in turn, and every eighth seed a pipe (which every read
// refuses, so it gets few seeds).
uint8_t SeedStreamKind(unsigned n) {
  return static_cast<uint8_t>(n % 8 == 7 ? 2 : n % 2);
}

void WriteReadHeader(const fs::path &dir, const std::vector<Seed> &seeds) {
  // Control byte: API (bits 0-1), levelsWanted (2-4), stream kind (5-6),
  // successive textures (7); cycled so that every choice comes up.
  unsigned n = 0;
  for (const Seed &s : seeds) {
    const uint8_t control =
        static_cast<uint8_t>((n % 4) | ((n / 4 % 8) << 2) |
                             (SeedStreamKind(n) << 5));
    Write(dir, s.name, WithPrefix({control}, pvrtest::Build(s.file)));
    ++n;
  }
  for (const auto &odd : OddFiles()) {
    // Successive reads, all levels, all three APIs compared.
    Write(dir, odd.first, WithPrefix({0x80 | (5 << 2) | 3}, odd.second));
  }
}

void WriteReadRaw(const fs::path &dir, const std::vector<Seed> &seeds) {
  // Description: control, side mode, pixel format, encoding, hasMipmaps,
  // width, height; then a headerless texel dump or a whole PVR file (its
  // header is stepped over).
  unsigned n = 0;
  auto description = [](uint8_t control, uint8_t sideMode, uint8_t format,
                        uint8_t encoding, bool mipmapped, uint32_t width,
                        uint32_t height) {
    Bytes out = {control, sideMode, format, encoding,
                 static_cast<uint8_t>(mipmapped ? 1 : 0)};
    pvrtest::AppendLE32(out, width);
    pvrtest::AppendLE32(out, height);
    return out;
  };
  for (const Seed &s : seeds) {
    const bool mipmapped = s.file.typeByte == 0x02 || s.file.typeByte == 0x04 ||
                           s.file.typeByte == 0x11;
    const uint8_t control =
        static_cast<uint8_t>((n % 4) | ((n / 4 % 8) << 2) |
                             (SeedStreamKind(n) << 5));
    const Bytes head = description(control, 0, s.pixelFormat, s.encoding,
                                   mipmapped, s.file.width, s.file.height);
    const Bytes stream = n % 2 ? s.file.data : pvrtest::Build(s.file);
    Write(dir, s.name + (n % 2 ? "-headerless" : ""), WithPrefix(head, stream));
    ++n;
  }
  // Layouts only a caller can state, and descriptions that are refused.
  struct Raw {
    const char *name;
    uint8_t sideMode, format, encoding;
    bool mipmapped;
    uint32_t width, height;
  };
  const Raw raws[] = {
      {"raw-rectangle-mip-16x16", 0, 1, kRectangle, true, 16, 16},
      {"raw-smallvq32-mip-16x16", 0, 4, kSmallVQ32, true, 16, 16},
      {"raw-smallvq128-8x8", 0, 5, kSmallVQ128, false, 8, 8},
      {"raw-twiddle-mip-64x32", 1, 2, kTwiddle, true, 6, 5},
      {"raw-twiddle-mip-32x64", 1, 2, kTwiddle, true, 5, 6},
      {"raw-vq-1x1", 0, 3, kVQ, false, 1, 1},
      {"raw-refused-encoding-8", 0, 1, 8, false, 8, 8},
      {"raw-refused-format-6", 0, 6, kRectangle, false, 8, 8},
      {"raw-refused-negative", 2, 1, kRectangle, false, 0xFFFFFFF8u, 8},
      {"raw-refused-huge", 2, 1, kTwiddle, false, 65536, 65536},
      {"raw-width-0", 0, 1, kRectangle, false, 0, 8},
  };
  for (const Raw &r : raws) {
    const Bytes head = description(static_cast<uint8_t>((5 << 2) | 3),
                                   r.sideMode, r.format, r.encoding,
                                   r.mipmapped, r.width, r.height);
    // Enough bytes for the readable ones; those refused ignore them.
    const uint8_t encoding =
        r.encoding <= 7 ? r.encoding : static_cast<uint8_t>(kRectangle);
    const int width = r.sideMode == 1 ? 1 << r.width : 16;
    const int height = r.sideMode == 1 ? 1 << r.height : 16;
    Write(dir, r.name,
          WithPrefix(head, Block(encoding, r.mipmapped, width,
                                 r.mipmapped ? width : height, 7)));
  }
}

void WriteProbe(const fs::path &dir, const std::vector<Seed> &seeds) {
  // Control byte: stream kind (bits 0-1), entry offset (bits 2-7). The
  // probe reads no texel data, so a header and a few bytes after it do.
  // The pixel format matters little here: one per layout, in turn.
  const size_t formats = sizeof kFormats / sizeof kFormats[0];
  for (size_t i = 0; i < seeds.size(); ++i) {
    if (i < formats * (sizeof kLayouts / sizeof kLayouts[0]) &&
        i % formats != i / formats % formats)
      continue;
    Bytes bytes = pvrtest::Build(seeds[i].file);
    bytes.resize(std::min<size_t>(bytes.size(), 48));
    Write(dir, seeds[i].name,
          WithPrefix({SeedStreamKind(static_cast<unsigned>(i))}, bytes));
  }
  for (const auto &odd : OddFiles()) {
    Bytes bytes = odd.second;
    bytes.resize(std::min<size_t>(bytes.size(), 160));
    Write(dir, odd.first, WithPrefix({0}, bytes));
  }
  // A texture behind 20 bytes of something else, probed from there.
  pvrtest::PvrFile f;
  f.gbix = true;
  f.width = f.height = 8;
  f.data = Bytes(32, 0);
  Write(dir, "entry-20", WithPrefix(Bytes(1, 20 << 2), WithPrefix(Bytes(20, 'z'),
                                                              pvrtest::Build(f))));
  for (uint32_t length = 3; length <= 9; ++length) {
    f.gbixLength = length;
    Write(dir, "gbix-length-" + std::to_string(length),
          WithPrefix({0}, pvrtest::Build(f)));
  }
}

void WriteArgs(const fs::path &dir) {
  // Arguments separated by NUL bytes.
  const std::vector<std::pair<const char *, std::string>> lists = {
      {"single-file", "a.pvr"},
      {"file-and-png", std::string("tex.PVR\0out.png", 15)},
      {"info-quiet", std::string("a.pvr\0-i\0-q", 11)},
      {"help-after-quiet", std::string("-q\0-?", 5)},
      {"help-first", std::string("-?\0-q", 5)},
      {"forced", std::string("dir\0out\0-w256\0-h128\0-t\0-565\0-m", 31)},
      {"smallvq-numbers", std::string("-16x\0-0128\0-32\0-64\0-1555\0-4444", 31)},
      {"letters", std::string("-Q\0-quiet\0-W64\0-i123\0-r\0-v\0-y\0-b\0-n", 36)},
      {"invalid-dash", std::string("a.pvr\0-", 7)},
      {"invalid-double-dash", "--16"},
      {"invalid-555", "-555"},
      {"three-positional", std::string("a.pvr\0b.png\0c.png", 17)},
      {"slash-is-a-path", std::string("/q\0/tmp/x.pvr", 13)},
      {"empty-source", std::string("\0-i", 3)},
      {"numbers-out-of-range", std::string("-w99999999999\0-h-5\0- 16\0-+32", 29)},
      {"wildcard", std::string("*.PvR\0A.pvr\0b.png", 17)},
      {"wildcard-question", std::string("a?.pvr\0A1.Pvr", 13)},
      {"wildcard-stars", std::string("*a*b*?\0xaxxbyz", 14)},
      {"files-at-a-time", std::string("dir\0-j4\0-J\0-j-2", 15)},
      {"encode", std::string("-e\0png\0tex\0-t\0-565\0-m", 21)},
      {"encode-index", std::string("-G42\0png\0-E\0-g4294967295", 24)},
      {"index-without-encode", std::string("-g5\0--\0-e", 9)},
      {"encode-refused", std::string("-e\0-b\0-w8\0-565\0-h2", 18)},
  };
  for (const auto &list : lists)
    Write(dir, list.first,
          Bytes(list.second.begin(), list.second.end()));
}

// Archives for the archive harness: the layouts above bundled a few at a
// time, each table flag combination that changes the record, GBIX chunks
// and other chunks inside, unaligned textures, trailing bytes, and one of
// each kind of broken archive.
void WriteArchive(const fs::path &dir, const std::vector<Seed> &seeds) {
  // Control bytes: stream kind and archive position, then level request
  // and pixel delivery.
  unsigned n = 0;
  auto write = [&](const std::string &name, const Bytes &archive,
                   uint8_t position = 0) {
    const uint8_t control = static_cast<uint8_t>(n % 3 | position << 2);
    const uint8_t reads = static_cast<uint8_t>(n % 8 | (n % 3) << 3);
    Bytes stream(position, 'P');
    stream.insert(stream.end(), archive.begin(), archive.end());
    Write(dir, "pvm-" + name, WithPrefix({control, reads}, stream));
    ++n;
  };
  auto entry = [](const Seed &seed, uint16_t number) {
    pvrtest::PvmEntry e;
    e.number = number;
    e.name = seed.name;
    e.formatField = static_cast<uint16_t>(seed.file.pixelByte |
                                          seed.file.typeByte << 8);
    e.globalIndex = 0x80000000u + number;
    e.texture = pvrtest::Build(seed.file);
    return e;
  };
  // One pixel format per layout, in turn, five layouts per archive.
  const size_t formats = sizeof kFormats / sizeof kFormats[0];
  const size_t layouts = sizeof kLayouts / sizeof kLayouts[0];
  for (size_t first = 0; first < layouts; first += 5) {
    pvrtest::PvmFile file;
    for (size_t i = first; i < first + 5 && i < layouts; ++i)
      file.entries.push_back(
          entry(seeds[i * formats + i % formats],
                static_cast<uint16_t>(file.entries.size())));
    write("layouts-" + std::to_string(first / 5), pvrtest::BuildPvm(file),
          static_cast<uint8_t>(first));
  }

  // Two small textures, under the flag values that change the record.
  pvrtest::PvmFile two;
  two.entries = {entry(seeds[15], 0), entry(seeds[16], 1)};
  for (uint16_t flags : {0x0000, 0x0001, 0x0006, 0x0008, 0x010F}) {
    pvrtest::PvmFile file = two;
    file.flags = flags;
    write("flags-" + std::to_string(flags), pvrtest::BuildPvm(file));
  }

  pvrtest::PvmFile odd = two;
  odd.headerLength = 12 + 2 * 38 + 2 - 8;  // textures off 16-byte bounds
  odd.entries[0].name = std::string(28, 'n');
  odd.entries[1].name = "a/b\x01";
  odd.trailer = {0x42};
  write("unaligned-stray-byte", pvrtest::BuildPvm(odd));
  odd = two;
  for (uint32_t length : {8u, 4u, 12u}) {
    pvrtest::PvrFile file = seeds[15].file;
    file.gbix = true;
    file.gbixLength = length;
    file.globalIndex = 77;
    odd.entries[1].texture = pvrtest::Build(file);
    write("gbix-length-" + std::to_string(length), pvrtest::BuildPvm(odd));
  }
  odd = two;
  odd.entries[0].before = pvrtest::ForeignChunk("COMM", Bytes(6, 'c'));
  odd.entries[1].before = Bytes(5, 0);
  odd.trailer = pvrtest::ForeignChunk("MDLN", Bytes(3, 'm'));
  write("other-chunks", pvrtest::BuildPvm(odd), 9);

  // Broken archives.
  const Bytes good = pvrtest::BuildPvm(two);
  write("eleven-bytes", Bytes(good.begin(), good.begin() + 11));
  pvrtest::PvmFile broken = two;
  broken.count = 3;
  write("count-beyond", pvrtest::BuildPvm(broken));
  Bytes counted = {'P', 'V', 'M', 'H', 88, 0, 0, 0, 0x0F, 0, 0xFF, 0xFF};
  counted.resize(100, 0);
  write("count-65535-in-100-bytes", counted);
  broken = two;
  broken.headerLength = 12 + 38 - 8;
  write("table-past-header", pvrtest::BuildPvm(broken));
  Bytes cut = good;
  cut[4] = 0xFF;
  cut[5] = 0xFF;
  write("header-past-end", cut);
  cut = good;
  cut.resize(cut.size() - 1);
  write("chunk-past-end", cut);
  broken = two;
  broken.entries[1].before = {'G', 'B', 'I', 'X', 4, 0, 0, 0, 1, 2, 3, 4};
  broken.entries[1].before.insert(broken.entries[1].before.end(), 4, 0);
  write("gbix-without-pvrt", pvrtest::BuildPvm(broken));
  pvrtest::PvrFile shortLength = seeds[16].file;
  shortLength.lengthField = 7;
  broken = two;
  broken.entries[1].texture = pvrtest::Build(shortLength);
  write("pvrt-length-7", pvrtest::BuildPvm(broken));
}

void WritePrs(const fs::path &dir, const std::vector<Seed> &seeds) {
  // Control byte: limit (bits 0-1: default, 4096, 0, none), reader of the
  // output (2-3: none, probe, RGBA, RGB with alpha), stream kind (4-5).
  auto control = [](unsigned limit, unsigned reader, unsigned kind) {
    return static_cast<uint8_t>(limit | reader << 2 | kind << 4);
  };
  // Compressed textures, every reader and stream kind in turn.
  for (size_t i = 0; i < seeds.size(); i += 4) {
    const unsigned n = static_cast<unsigned>(i / 4);
    Write(dir, "texture-" + seeds[i].name,
          WithPrefix({control(0, 1 + n % 3, n / 3 % 3)},
                     pvrtest::PrsCompress(pvrtest::Build(seeds[i].file))));
  }
  pvrtest::PvmFile members;
  for (int i : {0, 8, 47})
    members.entries.push_back(pvrtest::TableEntry(
        static_cast<uint16_t>(members.entries.size()), seeds[i].name,
        seeds[i].file));
  Write(dir, "archive",
        WithPrefix({control(0, 2, 0)},
                   pvrtest::PrsCompress(pvrtest::BuildPvm(members))));
  for (const auto &odd : OddFiles())
    if (odd.first == "odd-two-textures")
      Write(dir, "two-textures", WithPrefix({control(0, 3, 1)},
                                            pvrtest::PrsCompress(odd.second)));

  // Streams built operation by operation.
  auto history = [](pvrtest::PrsWriter &w, size_t count) {
    for (uint8_t byte : pvrtest::PseudoRandomBytes(count, 3)) w.Literal(byte);
  };
  pvrtest::PrsWriter all;  // every operation, the end straddling a flag byte
  history(all, 300);
  for (unsigned length = 2; length <= 5; ++length) all.ShortCopy(length, 256);
  for (unsigned length = 3; length <= 9; ++length) all.LongCopy(length, 257);
  for (unsigned length : {1u, 10u, 256u}) all.ExtendedCopy(length, 3);
  while (all.freeBits() != 1) all.Literal(0x41);
  all.End();
  Write(dir, "operations", WithPrefix({control(0, 0, 0)}, all.bytes()));
  Bytes padded = all.bytes();
  padded.insert(padded.end(), 16, 0xFF);
  Write(dir, "trailing-bytes", WithPrefix({control(3, 0, 0)}, padded));
  Write(dir, "truncated",
        WithPrefix({control(0, 0, 0)},
                   Bytes(all.bytes().begin(), all.bytes().end() - 1)));

  pvrtest::PrsWriter far;  // 8192 back, from an offset field of 0
  history(far, 8192);
  far.LongCopy(9, 8192);
  far.End();
  Write(dir, "offset-field-0", WithPrefix({control(0, 0, 0)}, far.bytes()));
  pvrtest::PrsWriter before;
  history(before, 10);
  before.ShortCopy(2, 11);
  before.End();
  Write(dir, "copy-before-start",
        WithPrefix({control(0, 0, 0)}, before.bytes()));

  pvrtest::PrsWriter expansion;  // 40 copies of 256 bytes
  expansion.Literal(0);
  for (int i = 0; i < 40; ++i) expansion.ExtendedCopy(256, 1);
  expansion.End();
  for (unsigned limit : {1u, 3u})
    Write(dir, "expansion-limit-" + std::to_string(limit),
          WithPrefix({control(limit, 0, 0)}, expansion.bytes()));
  Write(dir, "empty", {control(2, 1, 0), 0x02, 0x00, 0x00});
}

// Seeds of the encoder harness: description bytes (format, encoding,
// flags, width, height, spare), then pixels that the harness repeats.
// Every encodable format in every layout the header can state, a few
// refused descriptions, and both kinds of images: a repeated 2 x 2 block
// (few distinct blocks, stored exactly in VQ) and random pixels (clustered).
void WriteEncode(const fs::path &dir) {
  fs::create_directories(dir);
  struct Shape {
    const char *name;
    uint8_t encoding;
    bool mipmapped;
    uint8_t width, height;
  };
  const Shape shapes[] = {
      {"rectangle-7x5", kRectangle, false, 7, 5},
      {"rectangle-mip-16x16", kRectangle, true, 16, 16},  // refused
      {"twiddle-16x8", kTwiddle, false, 16, 8},
      {"twiddle-mip-16x16", kTwiddle, true, 16, 16},
      {"twiddle-mip-32x8", kTwiddle, true, 32, 8},
      {"twiddle-mip-8x32", kTwiddle, true, 8, 32},  // refused
      {"vq-32x32", kVQ, false, 32, 32},
      {"vq-mip-16x16", kVQ, true, 16, 16},
      {"vq-1x1", kVQ, false, 1, 1},
      {"smallvq16-mip-16x16", kSmallVQ16, true, 16, 16},
      {"smallvq32-32x32", kSmallVQ32, false, 32, 32},
      {"smallvq64-mip-32x32", kSmallVQ64, true, 32, 32},
      {"smallvq128-64x64", kSmallVQ128, false, 64, 64},
      {"smallvq128-32x32", kSmallVQ128, false, 32, 32},  // refused
  };
  unsigned n = 0;
  for (const Format &format : kFormats) {
    for (const Shape &shape : shapes) {
      // Bump maps are refused whatever the layout: two of them do.
      if (format.value == 5 && n % 7 != 0) {
        ++n;
        continue;
      }
      const bool random = n % 2 == 1;
      const uint8_t flags = static_cast<uint8_t>(
          (shape.mipmapped ? 1 : 0) | (n % 3 == 0 ? 2 : 0) |
          (n % 4 == 1 ? 4 : 0) | 8 | (n % 16) << 4);
      Bytes bytes = {format.value, shape.encoding, flags, shape.width,
                     shape.height, 0};
      const Bytes pixels = random
          ? pvrtest::PseudoRandomBytes(size_t{4} * shape.width * shape.height, n)
          : pvrtest::PseudoRandomBytes(16, n);
      bytes.insert(bytes.end(), pixels.begin(), pixels.end());
      Write(dir, std::string(format.name) + "-" + shape.name +
                     (random ? "-random" : "-repeated"),
            bytes);
      ++n;
    }
  }
  // Sides that are always refused, and a format outside the enumeration.
  for (uint8_t code = 0x80; code < 0x88; ++code)
    Write(dir, "refused-side-" + std::to_string(code - 0x80),
          {1, kTwiddle, 4, code, 8, 0, 1, 2, 3, 4});
  Write(dir, "refused-format-0", {0, kRectangle, 4, 8, 8, 0, 9});
  Write(dir, "refused-encoding-8", {1, 8, 4, 8, 8, 0, 9});
}

}  // namespace

// Seeds of the PNG harness: two control bytes (the options, the stream's
// behaviour), then a PNG of every colour type and bit depth, interlaced or
// not, and files the reader must refuse.
void WritePng(const fs::path &dir) {
  fs::create_directories(dir);
  const struct {
    const char *name;
    int colorType;
    std::vector<int> depths;
  } kinds[] = {
      {"grey", pngtest::kGrey, {1, 2, 4, 8, 16}},
      {"rgb", pngtest::kRgb, {8, 16}},
      {"palette", pngtest::kPalette, {1, 2, 4, 8}},
      {"greyalpha", pngtest::kGreyAlpha, {8, 16}},
      {"rgba", pngtest::kRgba, {8, 16}},
  };
  // Options: none, -t -565, -r -1555 -m, -v -4444, -16 -m and an index,
  // -32 -y, -64 -m, -128; they walk through the seeds in turn.
  const uint8_t options[] = {0x00, 0x0A, 0x51, 0x1B, 0xC4, 0x25, 0x46, 0x07};
  const uint32_t sides[][2] = {{16, 16}, {7, 5}, {32, 8}, {64, 64}};
  unsigned n = 0;
  Bytes sample;
  for (const auto &kind : kinds) {
    for (int depth : kind.depths) {
      for (bool interlaced : {false, true}) {
        const uint32_t *side = sides[n % 4];
        const Bytes png = pngtest::EncodePng(pngtest::RandomSpec(
            kind.colorType, depth, side[0], side[1], interlaced, n));
        if (sample.empty()) sample = png;
        Bytes bytes(png.size() + 2);
        bytes[0] = options[n % 8];
        bytes[1] = static_cast<uint8_t>(n % 3);
        std::copy(png.begin(), png.end(), bytes.begin() + 2);
        Write(dir, std::string(kind.name) + std::to_string(depth) +
                       (interlaced ? "-interlaced" : "") + "-" +
                       std::to_string(side[0]) + "x" + std::to_string(side[1]),
              bytes);
        ++n;
      }
    }
  }
  // Past the harness's 64 x 64 limit; cut short; not a PNG at all.
  const Bytes large = pngtest::EncodePng(
      pngtest::RandomSpec(pngtest::kRgb, 8, 65, 2, false, 1));
  Bytes tooLarge = {0, 0};
  tooLarge.insert(tooLarge.end(), large.begin(), large.end());
  Write(dir, "too-large-65x2", tooLarge);
  Bytes cut = {0, 0};
  cut.insert(cut.end(), sample.begin(), sample.begin() + sample.size() / 2);
  Write(dir, "cut-short", cut);
  Write(dir, "not-a-png", {0, 0, 'G', 'I', 'F', '8', '9', 'a'});
}

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const fs::path root(argv[1]);
  const std::vector<Seed> seeds = TextureSeeds();
  for (const char *harness :
       {"read_header", "read_raw", "probe", "args", "prs"})
    fs::create_directories(root / harness);
  WriteReadHeader(root / "read_header", seeds);
  WriteReadRaw(root / "read_raw", seeds);
  WriteProbe(root / "probe", seeds);
  WriteArgs(root / "args");
  fs::create_directories(root / "archive");
  WriteArchive(root / "archive", seeds);
  WritePrs(root / "prs", seeds);
  WriteEncode(root / "encode");
  WritePng(root / "png");
  return 0;
}

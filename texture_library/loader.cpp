// Texel loading: reads the bytes a texture's levels occupy from its texel
// data block in one piece and lays every wanted mip level out as linear
// 16-bit texels.
#include <algorithm>
#include <cstring>

#include "memory.h"
#include "pvr_internal.h"
#include "stream.h"

namespace pvr {
namespace {

using Block = MallocPtr<unsigned char>;

// Reads the `needed` bytes that the levels occupy from the start of a
// declared texel data block of `declared` bytes, and leaves the stream past
// the declared block (at the stream's end when the block runs past it)
// without reading the rest. The allocation is the needed span, whatever the
// declared size, and is made only once the stream has shown that the span is
// there.
PvrResult ReadSpan(FILE *stream, int32_t needed, int32_t declared,
                   Block &span) {
  const int64_t start = Tell(stream);
  const int64_t end = EndOf(stream);
  if (start < 0 || end < 0) return PVR_ERR_READ;
  // Where the declared block ends, as far as the stream reaches.
  const int64_t blockEnd = std::min(start + declared, std::max(start, end));
  if (declared < needed) {
    // Too short for its levels: unusable, but stepped over like a texture
    // that was read, so that a caller can go on with the next one.
    SeekTo(stream, blockEnd);
    return PVR_ERR_READ;
  }
  if (end - start < needed) {
    SeekTo(stream, end);  // as a read cut short would leave it
    return PVR_ERR_READ;
  }
  const size_t bytes = static_cast<size_t>(needed);
  span.reset(static_cast<unsigned char *>(std::malloc(bytes)));
  if (!span) return PVR_ERR_MEMORY;
  if (std::fread(span.get(), bytes, 1, stream) != 1) return PVR_ERR_READ;
  SeekTo(stream, blockEnd);
  return PVR_OK;
}

}  // namespace
}  // namespace pvr

namespace {

// Texels are stored little-endian; on a big-endian host each decoded level is
// swapped in place (decoding only moves texels, so order does not matter).
inline void FixByteOrder(uint16_t *texels, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (size_t i = 0; i < count; ++i)
    texels[i] = static_cast<uint16_t>(texels[i] << 8 | texels[i] >> 8);
#else
  (void)texels;
  (void)count;
#endif
}

// Lays one level of width x height texels out from `cursor` into `out`.
void DecodeLevel(Encoding encoding, const unsigned char *codebook,
                 const unsigned char *cursor, uint16_t *out, int32_t width,
                 int32_t height) {
  const size_t texels = static_cast<size_t>(width) * height;
  switch (encoding) {
    case ENC_RECTANGLE:
      std::memcpy(out, cursor, texels * 2);
      FixByteOrder(out, texels);
      break;
    case ENC_TWIDDLE: {
      const auto *source = reinterpret_cast<const uint16_t *>(cursor);
      if (width == height)
        pvr::DetwiddleSquare(source, out, width, static_cast<unsigned>(width));
      else
        pvr::DetwiddleRect(source, out, width, width, height);
      FixByteOrder(out, texels);
      break;
    }
    default:  // the VQ family; pvr::DecodeVQ reads the codebook little-endian
      pvr::DecodeVQ(codebook, cursor, out, width, static_cast<unsigned>(width));
      break;
  }
}

uint16_t *AllocateLevel(int32_t width, int32_t height) {
  return static_cast<uint16_t *>(
      std::malloc(static_cast<size_t>(width) * height * 2));
}

}  // namespace

PvrResult pvr::DecodeLevels(FILE *stream, int32_t width, int32_t height,
                            Encoding encoding, int32_t levelCount,
                            int32_t dataSize, uint16_t **levels,
                            int32_t *levelsWanted) {
  // The public loaders have checked all this already; checking it again here
  // keeps every read and write below inside its buffer whoever calls.
  const bool mipmapped = levelCount > 1;
  if (!pvr::HasLayout(encoding) ||
      !PvrCheckGeometry(encoding, mipmapped, width, height) ||
      (mipmapped && levelCount != PvrLevelCount(width)) || levelCount < 1)
    return PVR_ERR_UNSUPPORTED;
  if (dataSize < 0) return PVR_ERR_MEMORY;  // no block of that size exists
  if (dataSize == 0) return PVR_ERR_READ;   // nothing to read

  // Only the bytes the levels occupy are read: codebook, skipped bytes and
  // every level, whatever the block's declared length says beyond them.
  const int32_t needed =
      PvrDataSize(width, height, PIXEL_UNKNOWN, encoding, mipmapped);
  if (needed <= 0) return PVR_ERR_UNSUPPORTED;
  pvr::Block block;
  const PvrResult read = pvr::ReadSpan(stream, needed, dataSize, block);
  if (read != PVR_OK) return read;

  // VQ indices name 8-byte entries counted from the block's start. Entries
  // that lie inside the span the levels occupy are used as they are (for
  // small VQ that may be index data); entries past it read as zero texels.
  unsigned char codebook[256 * 8] = {};
  if (pvr::IsVQ(encoding)) {
    const size_t whole = std::min<size_t>(sizeof codebook, needed / 8 * 8);
    std::memcpy(codebook, block.get(), whole);
  }
  const unsigned char *cursor =
      block.get() + pvr::CodebookBytes(encoding);

  if (!mipmapped) {
    *levelsWanted = 1;
    levels[0] = AllocateLevel(width, height);
    if (!levels[0]) return PVR_ERR_MEMORY;
    DecodeLevel(encoding, codebook, cursor, levels[0], width, height);
    return PVR_OK;
  }

  const int32_t wanted = std::min(*levelsWanted, levelCount);
  *levelsWanted = wanted;
  if (encoding == ENC_TWIDDLE) cursor += 2;  // bytes that belong to no level
  pvr::LevelGuard<uint16_t> guard(levels, wanted);
  // Smallest level first; levels that are not wanted are only stepped over.
  for (int32_t j = 0; j < levelCount; ++j) {
    const int32_t side = int32_t{1} << j;
    const int32_t index = levelCount - 1 - j;
    if (index < wanted) {
      levels[index] = AllocateLevel(side, side);
      if (!levels[index]) return PVR_ERR_MEMORY;
      DecodeLevel(encoding, codebook, cursor, levels[index], side, side);
    }
    cursor += static_cast<size_t>(pvr::LevelBytes(encoding, side));
  }
  guard.Release();
  return PVR_OK;
}

PvrResult pvr::LoadTexels(FILE *stream, int32_t *width, int32_t *height,
                          PixelFormat *pixelFormat, uint16_t **levels,
                          int32_t *levelsWanted) {
  if (!stream || !width || !height || !pixelFormat || !levels ||
      (levelsWanted && *levelsWanted <= 0))
    return PVR_ERR_ARGUMENT;
  int32_t one = 1;
  if (!levelsWanted) levelsWanted = &one;
  std::fill(levels, levels + *levelsWanted, nullptr);

  Encoding encoding;
  int32_t levelCount;
  uint32_t globalIndex;
  int32_t dataSize;
  // The probe also refuses, before reading anything, a stream that cannot
  // seek.
  const PvrResult probe =
      PvrParseHeader(stream, width, height, pixelFormat, &encoding,
                     &levelCount, &globalIndex, &dataSize);
  if (probe == PVR_OK)
    return pvr::DecodeLevels(stream, *width, *height, encoding, levelCount,
                             dataSize, levels, levelsWanted);
  // Past the refused texture's data, so that a caller reading textures one
  // after another goes on with the next. A negative size (a chunk length
  // below 8) would move the stream back onto the same header again and
  // again; the stream then stays at the header's end.
  if (probe == PVR_ERR_UNSUPPORTED && dataSize > 0)
    pvr::SeekBy(stream, dataSize);
  return probe;
}

PvrResult pvr::LoadRawTexels(FILE *stream, int32_t width, int32_t height,
                             PixelFormat pixelFormat, Encoding encoding,
                             unsigned char hasMipmaps, uint16_t **levels,
                             int32_t *levelsWanted) {
  if (!stream || !levels || (levelsWanted && *levelsWanted <= 0))
    return PVR_ERR_ARGUMENT;
  if (width == 0 || height == 0 || pixelFormat == PIXEL_UNKNOWN ||
      encoding == ENC_UNKNOWN)
    return PVR_ERR_UNSUPPORTED;
  // Only formats and layouts the library can decode are taken from a caller.
  if (pixelFormat < PIXEL_RGB565 || pixelFormat > PIXEL_BUMP ||
      !pvr::HasLayout(encoding) ||
      !PvrCheckGeometry(encoding, hasMipmaps, width, height))
    return PVR_ERR_UNSUPPORTED;
  const int32_t levelCount = hasMipmaps ? PvrLevelCount(width) : 1;
  const int32_t dataSize =
      PvrDataSize(width, height, pixelFormat, encoding, hasMipmaps);
  int32_t one = 1;
  if (!levelsWanted) levelsWanted = &one;
  std::fill(levels, levels + *levelsWanted, nullptr);
  // The probe's own refusal of such a stream is dropped below with the rest
  // of what it says, so it is made here, before anything is read.
  if (!pvr::Seekable(stream)) return PVR_ERR_READ;

  // The probe only places the stream: after a PVRT header when there is one
  // within reach, else where the stream stood (or past a GBIX chunk there).
  int32_t ignoredWidth, ignoredHeight, ignoredLevels, ignoredSize;
  PixelFormat ignoredFormat;
  Encoding ignoredEncoding;
  uint32_t ignoredIndex;
  PvrParseHeader(stream, &ignoredWidth, &ignoredHeight, &ignoredFormat,
                 &ignoredEncoding, &ignoredLevels, &ignoredIndex,
                 &ignoredSize);
  return pvr::DecodeLevels(stream, width, height, encoding, levelCount,
                           dataSize, levels, levelsWanted);
}

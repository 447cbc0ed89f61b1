// Fuzz harness: the header probe (PvrGetInfoFromFile, PvrParseHeader).
//
// Input: one control byte, then the stream.
//   bits 0-1  stream kind (see fuzz_support.h)
//   bits 2-7  entry position: the probe starts this many bytes into the
//             stream (at most at its end; a pipe is probed at its start)
//
// Both functions are compared with a direct reading of the bytes: GBIX
// chunk at the entry, PVRT magic at the scan start and the 64 bytes after
// it, header fields, the pixel-format and texture-type tables. On top of
// the result and the seven outputs, PvrGetInfoFromFile must put the stream
// back where it stood, and PvrParseHeader must leave it at the first texel
// byte (PVR_OK, PVR_ERR_UNSUPPORTED), at the scan start (no usable header)
// or at the end (fewer than 12 bytes at the entry). A pipe is refused with
// PVR_ERR_READ and every output 0 before a byte of it is read.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "texmill/pvr.h"

namespace {

struct Info {
  PvrResult result = PVR_ERR_ARGUMENT;
  int32_t width = 0, height = 0;
  PixelFormat pixelFormat = PIXEL_UNKNOWN;
  Encoding encoding = ENC_UNKNOWN;
  int32_t levelCount = 0;
  uint32_t globalIndex = 0;
  int32_t dataSize = 0;
  int64_t position = 0;  // where the stream is left

  bool SameOutputs(const Info &o) const {
    return result == o.result && width == o.width && height == o.height &&
           pixelFormat == o.pixelFormat && encoding == o.encoding &&
           levelCount == o.levelCount && globalIndex == o.globalIndex &&
           dataSize == o.dataSize;
  }
};

Info Marked() {
  Info i;
  i.width = i.height = i.pixelFormat = i.encoding = i.levelCount =
      i.dataSize = -9;
  i.globalIndex = 0xFFFFFFF7u;
  return i;
}

uint32_t LE32(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The probe's outcome, read straight off the bytes from the entry position.
Info Expected(const uint8_t *bytes, int64_t size, int64_t entry) {
  Info e;
  e.result = PVR_ERR_READ;
  if (size - entry < 12) {
    e.position = size;
    return e;
  }
  int64_t scanStart = entry;
  const uint32_t gbixLength = LE32(bytes + entry + 4);
  if (std::memcmp(bytes + entry, "GBIX", 4) == 0 && gbixLength >= 4 &&
      gbixLength <= 8) {
    e.globalIndex = LE32(bytes + entry + 8);
    scanStart = entry + 8 + gbixLength;
  }
  e.position = scanStart;
  const uint8_t *header = nullptr;
  for (int64_t at = scanStart; at <= scanStart + 64 && at + 16 <= size;
       ++at) {
    if (std::memcmp(bytes + at, "PVRT", 4) == 0) {
      header = bytes + at;
      break;
    }
  }
  if (!header) return e;
  const int32_t width = header[12] | header[13] << 8;
  const int32_t height = header[14] | header[15] << 8;
  if (width == 0 || height == 0) return e;

  e.result = PVR_OK;
  e.position = (header - bytes) + 16;
  e.width = width;
  e.height = height;
  e.dataSize = static_cast<int32_t>(LE32(header + 4) - 8u);
  static const PixelFormat kFormats[5] = {PIXEL_ARGB1555, PIXEL_RGB565,
                                          PIXEL_ARGB4444, PIXEL_YUV422,
                                          PIXEL_BUMP};
  if (header[8] < 5) {
    e.pixelFormat = kFormats[header[8]];
  } else {
    e.result = PVR_ERR_UNSUPPORTED;
  }
  bool known = true;
  e.levelCount = 1;
  switch (header[9]) {
    case 0x00: case 0x01: case 0x0D: e.encoding = ENC_TWIDDLE; break;
    case 0x02:
      e.encoding = ENC_TWIDDLE;
      e.levelCount = PvrLevelCount(width);
      break;
    case 0x03: e.encoding = ENC_VQ; break;
    case 0x04:
      e.encoding = ENC_VQ;
      e.levelCount = PvrLevelCount(width);
      break;
    case 0x09: case 0x0B: e.encoding = ENC_RECTANGLE; break;
    case 0x10:
      e.encoding = width == 32   ? ENC_SMALLVQ32
                   : width == 64 ? ENC_SMALLVQ128
                                 : ENC_SMALLVQ16;
      known = width == 16 || width == 32 || width == 64;
      break;
    case 0x11:
      e.encoding = width == 32 ? ENC_SMALLVQ64 : ENC_SMALLVQ16;
      e.levelCount = PvrLevelCount(width);
      known = width == 16 || width == 32;
      break;
    default:
      e.encoding = ENC_UNKNOWN;
      e.levelCount = 0;
      known = false;
      break;
  }
  if (!known ||
      !PvrCheckGeometry(e.encoding, e.levelCount > 1, width, height))
    e.result = PVR_ERR_UNSUPPORTED;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Cursor cursor(data, size);
  const uint8_t control = cursor.Byte();
  fuzz::InputStream in(cursor.data(), cursor.size(),
                       fuzz::StreamKindFrom(control & 3u));
  int64_t entry = in.isPipe() ? 0 : control >> 2;
  if (entry > in.size()) entry = in.size();
  in.SeekTo(entry);

  // A pipe is refused before anything is read: every output 0.
  Info expected;
  expected.result = PVR_ERR_READ;
  if (!in.isPipe()) expected = Expected(cursor.data(), in.size(), entry);

  // Outputs start as values no result leaves behind.
  Info info = Marked();
  info.result = PvrGetInfoFromFile(
      in.file(), &info.width, &info.height, &info.pixelFormat, &info.encoding,
      &info.levelCount, &info.globalIndex, &info.dataSize);
  FUZZ_CHECK(in.Tell() == entry);
  FUZZ_CHECK(info.SameOutputs(expected));

  Info parsed = Marked();
  parsed.result = PvrParseHeader(
      in.file(), &parsed.width, &parsed.height, &parsed.pixelFormat,
      &parsed.encoding, &parsed.levelCount, &parsed.globalIndex,
      &parsed.dataSize);
  parsed.position = in.Tell();
  FUZZ_CHECK(parsed.SameOutputs(expected));
  if (in.contractsHold()) FUZZ_CHECK(parsed.position == expected.position);
  return 0;
}

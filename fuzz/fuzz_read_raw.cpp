// Fuzz harness: caller-described stream reads (PvrReadRawRGBFromFile with
// and without an alpha array, PvrReadRawRGBAFromFile).
//
// Input: a 13-byte description, then the stream.
//   byte 0     control: bits 0-1 API (0 RGB, 1 RGB with alpha planes,
//              2 RGBA, 3 all three from the same position, compared),
//              bits 2-4 levelsWanted (null, 1, 2, 3, 20, 32, 64,
//              INT32_MAX), bits 5-6 stream kind (a pipe is refused
//              unread), bit 7 read the same description twice, the second
//              time from where the first read left the stream
//   byte 1     how the sides are read (bits 0-1): 0 and 3 the low 11 bits
//              of each side field (0..2047), 1 a power of two from the low
//              4 bits (1..32768), 2 the whole signed 32-bit field
//   byte 2     pixel format, byte 3 encoding (both signed bytes, so zero,
//              negative and out-of-range values come up)
//   byte 4     hasMipmaps (any byte; non-zero means true)
//   bytes 5-8  width field, bytes 9-12 height field (little-endian)
//
// Checks: a description the library cannot read is refused with
// PVR_ERR_UNSUPPORTED before the stream is touched; a readable one is
// refused with PVR_ERR_READ on a pipe before anything is read, and
// otherwise succeeds exactly when PvrDataSize bytes follow the place where
// the probe leaves the stream, delivers the documented level count and
// buffer sizes, and leaves the stream just past the data (at its end when
// the data is cut short).
#include <algorithm>
#include <cstdint>

#include "fuzz_support.h"
#include "texmill/pvr.h"

namespace {

using fuzz::Api;
using fuzz::Delivery;
using fuzz::InputStream;
using fuzz::LevelRequest;

struct Description {
  int32_t width, height;
  PixelFormat pixelFormat;
  Encoding encoding;
  unsigned char hasMipmaps;
};

int32_t Side(unsigned mode, uint32_t field) {
  switch (mode) {
    case 1: return int32_t{1} << (field & 15u);
    case 2: return static_cast<int32_t>(field);
    default: return static_cast<int32_t>(field & 0x7FFu);
  }
}

bool Readable(const Description &t) {
  return t.pixelFormat >= PIXEL_RGB565 && t.pixelFormat <= PIXEL_BUMP &&
         t.encoding >= ENC_RECTANGLE && t.encoding <= ENC_SMALLVQ128 &&
         PvrCheckGeometry(t.encoding, t.hasMipmaps, t.width, t.height);
}

void ReadOnce(InputStream &in, const Description &t,
              const LevelRequest &request, Delivery *d) {
  int32_t wanted = request.count;
  int32_t *wantedArg = request.null ? nullptr : &wanted;
  switch (d->api) {
    case Api::kRgb:
      d->result = PvrReadRawRGBFromFile(in.file(), t.width, t.height,
                                        t.pixelFormat, t.encoding,
                                        t.hasMipmaps, d->colour.data(),
                                        nullptr, wantedArg);
      break;
    case Api::kRgbAlpha:
      d->result = PvrReadRawRGBFromFile(in.file(), t.width, t.height,
                                        t.pixelFormat, t.encoding,
                                        t.hasMipmaps, d->colour.data(),
                                        d->alpha.data(), wantedArg);
      break;
    case Api::kRgba:
      d->result = PvrReadRawRGBAFromFile(in.file(), t.width, t.height,
                                         t.pixelFormat, t.encoding,
                                         t.hasMipmaps, d->colour.data(),
                                         wantedArg);
      break;
  }
  // The caller-described reads report no sides; the levels measure the
  // caller's.
  d->width = t.width;
  d->height = t.height;
  d->Finish(in, request, wanted);
}

void Check(const InputStream &in, const Description &t,
           const LevelRequest &request, const fuzz::Probe &probe,
           const Delivery &d) {
  if (!Readable(t)) {
    FUZZ_CHECK(d.result == PVR_ERR_UNSUPPORTED);
    FUZZ_CHECK(d.position == probe.entry);  // not even read
    return;
  }
  if (in.isPipe()) {
    FUZZ_CHECK(d.result == PVR_ERR_READ);
    FUZZ_CHECK(d.position == 0);  // refused before anything was read
    return;
  }
  const int32_t dataSize = PvrDataSize(t.width, t.height, t.pixelFormat,
                                       t.encoding, t.hasMipmaps);
  FUZZ_CHECK(dataSize > 0);
  // The probe places the stream: past a PVRT header within its scan, else
  // at the scan start (or the end when fewer than 12 bytes were left).
  // On fmemopen a failed seek inside the probe leaves the position to the
  // C library, so only the outcome's shape is checked there.
  const bool present = probe.after + dataSize <= in.size();
  if (!in.contractsHold()) {
    FUZZ_CHECK(d.result == PVR_OK || d.result == PVR_ERR_READ);
  } else if (!present) {
    FUZZ_CHECK(d.result == PVR_ERR_READ);
    // At the end, also when a GBIX chunk at the end claims more bytes than
    // are left and the probe stepped past the end over them.
    FUZZ_CHECK(d.position == in.size());
    return;
  } else {
    FUZZ_CHECK(d.result == PVR_OK);
    FUZZ_CHECK(d.position == probe.after + dataSize);
  }
  if (d.result != PVR_OK) return;
  const int32_t levelCount = PvrLevelCount(t.width);
  const size_t expected =
      t.hasMipmaps && levelCount > 1
          ? static_cast<size_t>(std::min(request.count, levelCount))
          : size_t{1};
  FUZZ_CHECK(d.delivered == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Cursor cursor(data, size);
  const uint8_t control = cursor.Byte();
  const unsigned sideMode = cursor.Byte() & 3u;
  Description t;
  t.pixelFormat = static_cast<int8_t>(cursor.Byte());
  t.encoding = static_cast<int8_t>(cursor.Byte());
  t.hasMipmaps = cursor.Byte();
  t.width = Side(sideMode, cursor.LE32());
  t.height = Side(sideMode, cursor.LE32());

  const unsigned apiChoice = control & 3u;
  const LevelRequest request = fuzz::LevelRequestFrom(control >> 2);
  InputStream in(cursor.data(), cursor.size(),
                 fuzz::StreamKindFrom((control >> 5) & 3u));
  const int reads = (control & 0x80u) ? 2 : 1;

  for (int r = 0; r < reads; ++r) {
    const fuzz::Probe probe = fuzz::ProbeHere(in);
    if (apiChoice < 3) {
      Delivery d(static_cast<Api>(apiChoice), request.slots);
      ReadOnce(in, t, request, &d);
      Check(in, t, request, probe, d);
    } else {
      Delivery rgb(Api::kRgb, request.slots),
          rgbAlpha(Api::kRgbAlpha, request.slots),
          rgba(Api::kRgba, request.slots);
      ReadOnce(in, t, request, &rgb);
      in.SeekTo(probe.entry);
      ReadOnce(in, t, request, &rgbAlpha);
      in.SeekTo(probe.entry);
      ReadOnce(in, t, request, &rgba);
      Check(in, t, request, probe, rgba);
      fuzz::CheckSame(in, rgb, rgbAlpha);
      fuzz::CheckSame(in, rgbAlpha, rgba);
    }
  }
  return 0;
}

// Fuzz harness: header-driven stream reads (PvrReadRGBFromFile with and
// without an alpha array, PvrReadRGBAFromFile).
//
// Input: one control byte, then the stream.
//   bits 0-1  API: 0 RGB, 1 RGB with alpha planes, 2 RGBA, 3 all three from
//             the same position, compared with each other
//   bits 2-4  levelsWanted: null, 1, 2, 3, 20, 32, 64, INT32_MAX
//   bits 5-6  stream kind (see fuzz_support.h; a pipe is refused unread)
//   bit 7     keep reading textures one after another (up to four)
//
// Besides memory safety, every read is checked against what the header probe
// reports for the same position: result, sides, delivered level count, the
// size of every delivered buffer (each byte is read), entries past the
// delivered count left alone, and where the stream is left: past the
// declared texel data (at the end when that runs past it), of which only the
// bytes the levels occupy are read.
#include <algorithm>
#include <cstdint>

#include "fuzz_support.h"
#include "texmill/pvr.h"

namespace {

using fuzz::Api;
using fuzz::Delivery;
using fuzz::InputStream;
using fuzz::LevelRequest;
using fuzz::Probe;

void ReadOnce(InputStream &in, const LevelRequest &request, Delivery *d) {
  int32_t wanted = request.count;
  int32_t *wantedArg = request.null ? nullptr : &wanted;
  switch (d->api) {
    case Api::kRgb:
      d->result = PvrReadRGBFromFile(in.file(), &d->width, &d->height,
                                     d->colour.data(), nullptr, wantedArg);
      break;
    case Api::kRgbAlpha:
      d->result =
          PvrReadRGBFromFile(in.file(), &d->width, &d->height,
                             d->colour.data(), d->alpha.data(), wantedArg);
      break;
    case Api::kRgba:
      d->result = PvrReadRGBAFromFile(in.file(), &d->width, &d->height,
                                      d->colour.data(), wantedArg);
      break;
  }
  d->Finish(in, request, wanted);
}

// The read agrees with the probe of the same position.
void CheckAgainstProbe(const InputStream &in, const Probe &p,
                       const LevelRequest &request, const Delivery &d) {
  const bool positions = in.contractsHold();
  switch (p.result) {
    case PVR_ERR_READ:
      FUZZ_CHECK(d.result == PVR_ERR_READ);
      FUZZ_CHECK(d.width == 0 && d.height == 0);
      if (positions) FUZZ_CHECK(d.position == p.after);
      return;
    case PVR_ERR_UNSUPPORTED: {
      FUZZ_CHECK(d.result == PVR_ERR_UNSUPPORTED);
      FUZZ_CHECK(d.width == p.width && d.height == p.height);
      // Past the texture's data; a negative size leaves the stream at the
      // header's end rather than moving it back.
      const int64_t past = p.after + (p.dataSize > 0 ? p.dataSize : 0);
      if (positions) FUZZ_CHECK(d.position == past);
      return;
    }
    case PVR_OK:
      break;
    default:
      FUZZ_CHECK(!"unexpected probe result");
  }
  FUZZ_CHECK(d.width == p.width && d.height == p.height);
  const bool mipmapped = p.levelCount > 1;
  const int32_t needed = PvrDataSize(p.width, p.height, p.pixelFormat,
                                     p.encoding, mipmapped);
  FUZZ_CHECK(needed > 0);
  // Only the bytes the levels occupy are read from the declared block; they
  // must be declared and present. The rest of the declared block is stepped
  // over, up to the end of the stream at most.
  const bool declared = p.dataSize >= needed;
  const bool present = p.after + needed <= in.size();
  const int64_t blockEnd =
      std::min(p.after + std::max<int64_t>(p.dataSize, 0), in.size());
  switch (d.result) {
    case PVR_OK:
      FUZZ_CHECK(declared && present);
      FUZZ_CHECK(d.delivered ==
                 (mipmapped ? static_cast<size_t>(
                                  std::min(request.count, p.levelCount))
                            : size_t{1}));
      if (positions) FUZZ_CHECK(d.position == blockEnd);
      return;
    case PVR_ERR_READ:
      // Nothing declared, declared too short for the levels (stepped over
      // all the same), or the levels cut short by the end of the stream.
      FUZZ_CHECK(p.dataSize >= 0 && !(declared && present));
      if (positions)
        FUZZ_CHECK(d.position == (p.dataSize == 0 ? p.after
                                  : !declared     ? blockEnd
                                                  : in.size()));
      return;
    case PVR_ERR_MEMORY:
      // No allocation fails here; only a negative size has no block.
      FUZZ_CHECK(p.dataSize < 0);
      if (positions) FUZZ_CHECK(d.position == p.after);
      return;
    default:
      FUZZ_CHECK(!"unexpected read result");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Cursor cursor(data, size);
  const uint8_t control = cursor.Byte();
  const unsigned apiChoice = control & 3u;
  const LevelRequest request = fuzz::LevelRequestFrom(control >> 2);
  InputStream in(cursor.data(), cursor.size(),
                 fuzz::StreamKindFrom((control >> 5) & 3u));
  const int textures = (control & 0x80u) ? 4 : 1;

  for (int t = 0; t < textures; ++t) {
    const Probe probe = fuzz::ProbeHere(in);
    int64_t next;
    if (apiChoice < 3) {
      Delivery d(static_cast<Api>(apiChoice), request.slots);
      ReadOnce(in, request, &d);
      CheckAgainstProbe(in, probe, request, d);
      next = d.position;
    } else {
      Delivery rgb(Api::kRgb, request.slots),
          rgbAlpha(Api::kRgbAlpha, request.slots),
          rgba(Api::kRgba, request.slots);
      ReadOnce(in, request, &rgb);
      in.SeekTo(probe.entry);
      ReadOnce(in, request, &rgbAlpha);
      in.SeekTo(probe.entry);
      ReadOnce(in, request, &rgba);
      CheckAgainstProbe(in, probe, request, rgba);
      fuzz::CheckSame(in, rgb, rgbAlpha);
      fuzz::CheckSame(in, rgbAlpha, rgba);
      next = rgba.position;
    }
    // Only a texture that was read or stepped over leads to the next one.
    if ((probe.result != PVR_OK && probe.result != PVR_ERR_UNSUPPORTED) ||
        next <= probe.entry || next >= in.size())
      break;
  }
  return 0;
}

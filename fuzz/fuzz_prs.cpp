// Fuzz harness: PRS decompression (PvrDecompressPrs), then the decompressed
// bytes read as textures, as a caller holding a compressed file does.
//
// Input: one control byte, then the compressed stream.
//   bits 0-1  output limit: the default, 4096, 0, SIZE_MAX (no limit but the
//             format's own)
//   bits 2-3  what reads the output: nothing, the header probe, header-driven
//             RGBA reads of every level, RGB reads with alpha planes; reads
//             go on with the next texture while one is read or stepped over
//             (up to four)
//   bits 4-5  kind of the stream over the output (see fuzz_support.h)
//
// Checks besides memory safety: only the documented results; after a
// refusal no output is handed over; after PVR_OK the output is within the
// limit and every byte of it readable, decompressing again with the limit set
// to exactly its size gives the same bytes and one byte less is refused as
// too large, and (for outputs up to 64 KiB) the test compressor's stream of
// the output decompresses back to it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "prs_compressor.h"
#include "texmill/pvr.h"

namespace {

using fuzz::InputStream;

// The decompressed bytes of one call, released on destruction.
struct Output {
  Output(const uint8_t *data, size_t size, size_t limit) {
    bytes = reinterpret_cast<unsigned char *>(uintptr_t{0x5A5A5A50});
    this->size = 77;
    result = PvrDecompressPrs(data, size, limit, &bytes, &this->size);
    if (result == PVR_OK) {
      FUZZ_CHECK(bytes != nullptr && this->size <= limit);
      fuzz::TouchBytes(bytes, this->size);
    } else {
      FUZZ_CHECK(result == PVR_ERR_READ || result == PVR_ERR_UNSUPPORTED);
      FUZZ_CHECK(bytes == nullptr && this->size == 0);
    }
  }
  ~Output() { std::free(bytes); }
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  bool Same(const Output &other) const {
    return other.result == PVR_OK && other.size == size &&
           std::memcmp(other.bytes, bytes, size) == 0;
  }

  PvrResult result;
  unsigned char *bytes;
  size_t size;
};

size_t LimitFrom(unsigned bits) {
  switch (bits & 3u) {
    case 0: return PVR_PRS_DEFAULT_LIMIT;
    case 1: return 4096;
    case 2: return 0;
    default: return SIZE_MAX;
  }
}

// Reads textures one after another from the output, as far as they go.
void ReadTextures(const Output &out, unsigned choice, fuzz::StreamKind kind) {
  InputStream in(out.bytes, out.size, kind);
  for (int t = 0; t < 4; ++t) {
    const fuzz::Probe probe = fuzz::ProbeHere(in);
    if (choice == 1) return;
    const fuzz::LevelRequest request =
        fuzz::LevelRequestFrom(choice == 2 ? 5 : 0);  // 32 levels, or null
    const fuzz::Api api = choice == 2 ? fuzz::Api::kRgba : fuzz::Api::kRgbAlpha;
    fuzz::Delivery d(api, request.slots);
    int32_t wanted = request.count;
    int32_t *wantedArg = request.null ? nullptr : &wanted;
    d.result = api == fuzz::Api::kRgba
                   ? PvrReadRGBAFromFile(in.file(), &d.width, &d.height,
                                         d.colour.data(), wantedArg)
                   : PvrReadRGBFromFile(in.file(), &d.width, &d.height,
                                        d.colour.data(), d.alpha.data(),
                                        wantedArg);
    d.Finish(in, request, wanted);
    if ((probe.result != PVR_OK && probe.result != PVR_ERR_UNSUPPORTED) ||
        d.position <= probe.entry || d.position >= in.size())
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Cursor cursor(data, size);
  const uint8_t control = cursor.Byte();
  const size_t limit = LimitFrom(control);
  const Output out(cursor.data(), cursor.size(), limit);
  if (out.result != PVR_OK) return 0;

  const Output exact(cursor.data(), cursor.size(), out.size);
  FUZZ_CHECK(out.Same(exact));
  if (out.size > 0) {
    const Output under(cursor.data(), cursor.size(), out.size - 1);
    FUZZ_CHECK(under.result == PVR_ERR_UNSUPPORTED);
  }

  if (out.size <= 65536) {
    const pvrtest::Bytes stream =
        pvrtest::PrsCompress(pvrtest::Bytes(out.bytes, out.bytes + out.size));
    const Output again(stream.data(), stream.size(), out.size);
    FUZZ_CHECK(out.Same(again));
  }

  const unsigned reader = (control >> 2) & 3u;
  if (reader != 0)
    ReadTextures(out, reader, fuzz::StreamKindFrom((control >> 4) & 3u));
  return 0;
}

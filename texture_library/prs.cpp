// PRS decompression. The stream is a run of operations, each one literal byte
// or a copy of earlier output, chosen by flag bits that are taken least
// significant first from flag bytes interleaved with the data bytes:
//
//   1            literal: the next data byte
//   0 0 a b      short copy: length 2a + b + 2 (2..5), one data byte B,
//                distance 256 - B (B = 0 reaches 256 back)
//   0 1          long copy: two data bytes, v = lo | hi << 8; v = 0 ends the
//                stream, else distance 8192 - (v >> 3) and length
//                (v & 7) + 2 (3..9), or, when v & 7 is 0, one more data byte
//                L and length L + 1 (1..256)
//
// A flag byte is fetched only when a bit is needed and the previous one is
// used up, so it sits in the stream exactly there: after the data bytes of
// the operation that used the previous flag byte's last bit, and before the
// data bytes of an operation whose bits straddle two flag bytes. Copies may
// overlap the bytes they write (distance below length): they repeat the last
// `distance` bytes.
#include <cstdint>
#include <cstring>

#include "memory.h"
#include "texmill/pvr.h"

namespace pvr {
namespace {

// Bytes kept writable past the output's capacity, so that a copy may move
// whole 8-byte words and run over its end by up to 7 bytes.
constexpr size_t kSlack = 8;
// First capacity of the output buffer (unless the limit or the stream's
// own bound is smaller).
constexpr size_t kFirstCapacity = 64 * 1024;

// The most output `size` input bytes can describe. The cheapest output is an
// extended long copy: 2 flag bits and 3 data bytes (26 bits) for 256 bytes.
size_t ExpansionBound(size_t size) {
  if (size > (SIZE_MAX - 256) / 79) return SIZE_MAX;
  return 256 * (8 * size / 26) + 256;
}

// The output buffer: `size` bytes written out of `capacity`, with kSlack
// more allocated behind them.
class Output {
 public:
  Output(size_t limit, size_t bound)
      : limit_(limit < SIZE_MAX - kSlack ? limit : SIZE_MAX - kSlack),
        bound_(bound) {}

  unsigned char *data() const { return buffer_.get(); }
  size_t capacity() const { return capacity_; }
  size_t limit() const { return limit_; }

  // Makes room for `needed` (> capacity) bytes in all: doubling, but not
  // beyond the limit or the stream's bound unless `needed` itself is.
  // The caller has checked `needed` against the limit.
  PvrResult Grow(size_t needed) {
    size_t target = capacity_ < kFirstCapacity / 2 ? kFirstCapacity
                    : capacity_ > SIZE_MAX / 2     ? SIZE_MAX
                                                   : capacity_ * 2;
    if (target > bound_) target = bound_;
    if (target > limit_) target = limit_;
    if (target < needed) target = needed;
    void *grown = std::realloc(buffer_.get(), target + kSlack);
    if (!grown) return PVR_ERR_MEMORY;
    buffer_.release();
    buffer_.reset(static_cast<unsigned char *>(grown));
    capacity_ = target;
    return PVR_OK;
  }

  // Hands the buffer over, trimmed to `size` bytes (at least one, so that
  // an empty output is still a buffer).
  unsigned char *Release(size_t size) {
    const size_t keep = size ? size : 1;
    if (void *trimmed = std::realloc(buffer_.get(), keep)) {
      buffer_.release();
      return static_cast<unsigned char *>(trimmed);
    }
    return buffer_.release();  // keeps its larger size
  }

 private:
  MallocPtr<unsigned char> buffer_;
  size_t capacity_ = 0;
  size_t limit_;
  size_t bound_;
};

// Appends `length` bytes copied from `distance` bytes before dst, one byte
// at a time in effect: where the source overlaps the bytes being written the
// pattern of the last `distance` bytes repeats. Up to 7 bytes past
// dst + length may be overwritten (the output's slack).
inline void CopyMatch(unsigned char *dst, size_t distance, size_t length) {
  const unsigned char *src = dst - distance;
  if (distance >= 8) {
    // Each word is read at least 8 bytes behind where it is written, so
    // every byte it reads is already final.
    unsigned char *const stop = dst + length;
    do {
      std::memcpy(dst, src, 8);
      dst += 8;
      src += 8;
    } while (dst < stop);
  } else if (distance == 1) {
    std::memset(dst, *src, length);
  } else {
    for (size_t i = 0; i < length; ++i) dst[i] = src[i];
  }
}

// For each state of the flag register (the bits left, above them the
// marker bit): how many literals follow, i.e. the run of 1 bits at the
// bottom, within the bits left.
struct LiteralRuns {
  uint8_t length[512];
  constexpr LiteralRuns() : length() {
    for (unsigned flags = 2; flags < 512; ++flags) {
      unsigned run = 0;
      for (unsigned f = flags; f > 1 && (f & 1); f >>= 1) ++run;
      length[flags] = static_cast<uint8_t>(run);
    }
  }
};
constexpr LiteralRuns kLiteralRuns;

PvrResult Decompress(const unsigned char *in, size_t size, Output &out,
                     size_t *outSize) {
  const unsigned char *const end = in + size;
  // The flag bits not yet used, above them a marker bit: 1 alone means the
  // flag byte is used up.
  unsigned flags = 1;
  unsigned char *dst = nullptr;
  size_t written = 0;
  size_t room = 0;  // capacity - written

  // Takes the next flag bit into `bit`; false when the input has ended.
  auto nextBit = [&](unsigned &bit) {
    if (flags == 1) {
      if (in == end) return false;
      flags = 0x100u | *in++;
    }
    bit = flags & 1;
    flags >>= 1;
    return true;
  };
  // Makes room for `length` more bytes within the limit.
  auto reserve = [&](size_t length) -> PvrResult {
    if (length > out.limit() - written) return PVR_ERR_UNSUPPORTED;
    const PvrResult result = out.Grow(written + length);
    if (result != PVR_OK) return result;
    dst = out.data() + written;
    room = out.capacity() - written;
    return PVR_OK;
  };

  for (;;) {
    if (flags == 1) {
      if (in == end) return PVR_ERR_READ;
      flags = 0x100u | *in++;
    }
    if (flags & 1) {
      // The literals up to the next 0 bit of this flag byte, at once.
      size_t run = kLiteralRuns.length[flags];
      if (end - in >= 8 && room >= 8) {
        std::memcpy(dst, in, 8);
      } else {
        if (static_cast<size_t>(end - in) < run) run = end - in;
        if (run == 0) return PVR_ERR_READ;
        if (run > room) {
          const PvrResult result = reserve(run);
          if (result != PVR_OK) return result;
        }
        std::memcpy(dst, in, run);
      }
      flags >>= run;
      in += run;
      dst += run;
      written += run;
      room -= run;
      continue;
    }
    flags >>= 1;

    size_t length, distance;
    unsigned bit;
    if (!nextBit(bit)) return PVR_ERR_READ;
    if (bit) {
      if (end - in < 2) return PVR_ERR_READ;
      const unsigned v = in[0] | in[1] << 8;
      in += 2;
      if (v == 0) break;
      distance = 8192 - (v >> 3);
      if (v & 7) {
        length = (v & 7) + 2;
      } else {
        if (in == end) return PVR_ERR_READ;
        length = size_t{*in++} + 1;
      }
    } else {
      unsigned high, low;
      if (!nextBit(high) || !nextBit(low)) return PVR_ERR_READ;
      if (in == end) return PVR_ERR_READ;
      length = 2 * high + low + 2;
      distance = 256 - *in++;
    }

    if (distance > written) return PVR_ERR_READ;
    if (length > room) {
      const PvrResult result = reserve(length);
      if (result != PVR_OK) return result;
    }
    CopyMatch(dst, distance, length);
    dst += length;
    written += length;
    room -= length;
  }
  // An empty output still needs a buffer to hand over.
  if (!out.data()) {
    const PvrResult result = out.Grow(0);
    if (result != PVR_OK) return result;
  }
  *outSize = written;
  return PVR_OK;
}

}  // namespace
}  // namespace pvr

PvrResult PvrDecompressPrs(const unsigned char *data, size_t size,
                           size_t outputLimit, unsigned char **output,
                           size_t *outputSize) {
  if (!output || !outputSize || (!data && size != 0)) return PVR_ERR_ARGUMENT;
  *output = nullptr;
  *outputSize = 0;
  pvr::Output out(outputLimit, pvr::ExpansionBound(size));
  size_t written = 0;
  const PvrResult result = pvr::Decompress(data, size, out, &written);
  if (result != PVR_OK) return result;
  *output = out.Release(written);
  *outputSize = written;
  return PVR_OK;
}

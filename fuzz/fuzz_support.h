// Shared pieces of the fuzz harnesses: streams over the input bytes, a cursor
// that takes control bytes off the front of the input, and checks that abort
// on a broken contract so that the fuzzer reports it like a crash.
#ifndef TEXMILL_FUZZ_SUPPORT_H
#define TEXMILL_FUZZ_SUPPORT_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/types.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "temporary_stream.h"
#endif

#include "texmill/pvr.h"

#define FUZZ_CHECK(condition)                                             \
  do {                                                                    \
    if (!(condition)) {                                                   \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__,         \
                   __LINE__, #condition);                                 \
      std::abort();                                                       \
    }                                                                     \
  } while (0)

namespace fuzz {

// Takes control values off the front of the input; once the input runs out
// every value reads as 0. What is left afterwards becomes the stream.
class Cursor {
 public:
  Cursor(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  uint32_t LE32() {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8)
      value |= static_cast<uint32_t>(Byte()) << shift;
    return value;
  }
  const uint8_t *data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t *data_;
  size_t size_;
};

// A new, empty temporary file for reading and writing, removed when closed.
// std::tmpfile's names can collide between Windows processes.
inline FILE *ScratchStream() {
#ifdef _WIN32
  return pvrtest::OpenTemporaryStream();
#else
  return std::tmpfile();
#endif
}

// How the library sees the input bytes. On Windows, which has neither
// fmemopen nor fopencookie, the memory and file-like kinds are a temporary
// file and the pipe is a real pipe.
enum class StreamKind {
  // fmemopen: seeks past the end fail and leave the position to the C
  // library, so the harnesses check no position contract on it.
  kMemory,
  // Behaves like a regular file: seeks anywhere at or past 0 succeed, reads
  // past the end deliver nothing.
  kFileLike,
  // Like a pipe: it can neither seek nor tell its position, and reads
  // deliver a few bytes at a time. Every stream entry point must refuse it
  // with PVR_ERR_READ before reading a byte.
  kPipe,
};

inline StreamKind StreamKindFrom(unsigned bits) {
  switch (bits % 3) {
    case 0: return StreamKind::kFileLike;
    case 1: return StreamKind::kMemory;
    default: return StreamKind::kPipe;
  }
}

// A FILE* over a private copy of the bytes; closed and released by the
// destructor.
class InputStream {
 public:
  InputStream(const uint8_t *data, size_t size, StreamKind kind)
      : bytes_(data, data + size), kind_(kind) {
#ifdef _WIN32
    if (kind == StreamKind::kPipe) {
      // Its buffer takes every byte, so they are all written up front.
      int fds[2];
      FUZZ_CHECK(_pipe(fds, static_cast<unsigned>(size + 4096), _O_BINARY) == 0);
      FUZZ_CHECK(_write(fds[1], bytes_.data(), static_cast<unsigned>(size)) ==
                 static_cast<int>(size));
      _close(fds[1]);
      file_ = _fdopen(fds[0], "rb");
    } else {
      file_ = ScratchStream();
      FUZZ_CHECK(file_ != nullptr);
      FUZZ_CHECK(std::fwrite(bytes_.data(), 1, size, file_) == size);
      std::rewind(file_);
    }
#else
    if (kind == StreamKind::kMemory) {
      // fmemopen wants a buffer even for an empty stream.
      void *buffer = bytes_.empty() ? static_cast<void *>(scratch_)
                                    : static_cast<void *>(bytes_.data());
      file_ = fmemopen(buffer, size, "rb");
    } else {
      cookie_io_functions_t io = {};
      io.read = &InputStream::Read;
      if (kind != StreamKind::kPipe) io.seek = &InputStream::Seek;
      file_ = fopencookie(this, "rb", io);
    }
#endif
    FUZZ_CHECK(file_ != nullptr);
  }
  ~InputStream() { std::fclose(file_); }
  InputStream(const InputStream &) = delete;
  InputStream &operator=(const InputStream &) = delete;

  FILE *file() const { return file_; }
  int64_t size() const { return static_cast<int64_t>(bytes_.size()); }
  bool contractsHold() const { return kind_ != StreamKind::kMemory; }
  bool isPipe() const { return kind_ == StreamKind::kPipe; }
  // The stream's position; for a pipe, how many bytes have been drawn from
  // it (0 as long as nobody has read).
  int64_t Tell() const {
#ifdef _WIN32
    if (!isPipe()) return static_cast<int64_t>(_ftelli64(file_));
    // Bytes not read yet are still in the pipe; one that has been emptied
    // (after its writing end was closed) reports a broken pipe.
    DWORD waiting = 0;
    if (!PeekNamedPipe(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_))),
                       nullptr, 0, nullptr, &waiting, nullptr))
      FUZZ_CHECK(GetLastError() == ERROR_BROKEN_PIPE);
    return size() - static_cast<int64_t>(waiting);
#else
    if (isPipe()) return position_;
    return static_cast<int64_t>(ftello(file_));
#endif
  }
  // Puts the stream at a position. A pipe cannot move: it must already be
  // there (the harnesses "seek back" to the start of an unread pipe).
  void SeekTo(int64_t position) {
    if (isPipe()) {
      FUZZ_CHECK(position == Tell());
      return;
    }
#ifdef _WIN32
    FUZZ_CHECK(_fseeki64(file_, position, SEEK_SET) == 0);
#else
    FUZZ_CHECK(fseeko(file_, static_cast<off_t>(position), SEEK_SET) == 0);
#endif
  }

 private:
#ifndef _WIN32
  static ssize_t Read(void *cookie, char *buffer, size_t size) {
    auto *self = static_cast<InputStream *>(cookie);
    const int64_t length = self->size();
    if (self->position_ >= length) return 0;
    size_t count = static_cast<size_t>(length - self->position_);
    if (count > size) count = size;
    if (self->kind_ == StreamKind::kPipe && count > 5) count = 5;
    std::memcpy(buffer, self->bytes_.data() + self->position_, count);
    self->position_ += static_cast<int64_t>(count);
    return static_cast<ssize_t>(count);
  }
  static int Seek(void *cookie, off64_t *offset, int whence) {
    auto *self = static_cast<InputStream *>(cookie);
    int64_t target;
    switch (whence) {
      case SEEK_SET: target = *offset; break;
      case SEEK_CUR: target = self->position_ + *offset; break;
      case SEEK_END: target = self->size() + *offset; break;
      default: return -1;
    }
    if (target < 0) return -1;
    self->position_ = target;
    *offset = target;
    return 0;
  }
#endif

  std::vector<uint8_t> bytes_;
  StreamKind kind_;
#ifndef _WIN32
  int64_t position_ = 0;
  char scratch_[1] = {0};
#endif
  FILE *file_ = nullptr;
};

// The levelsWanted a harness passes: null, or a count. Counts beyond what a
// texture can have are clamped by the library; the caller's array still
// gets room for the count itself, up to 64 entries (the library never
// delivers more than 32 levels, whatever it is asked for).
struct LevelRequest {
  bool null;
  int32_t count;  // what the library is asked for (1 when null)
  size_t slots;   // entries of the caller's arrays
};

inline LevelRequest LevelRequestFrom(unsigned bits) {
  static const int32_t kCounts[8] = {0, 1, 2, 3, 20, 32, 64, INT32_MAX};
  const int32_t count = kCounts[bits % 8];
  if (count == 0) return {true, 1, 1};
  return {false, count, count > 64 ? size_t{64} : static_cast<size_t>(count)};
}

// A caller's array of level pointers. Entries start as a marker value so
// that entries the library must leave alone can be checked afterwards; the
// array is a heap block of exactly its size, so a write past it is caught.
class LevelArray {
 public:
  explicit LevelArray(size_t slots) : entries_(slots, Marker()) {}
  unsigned char **data() { return entries_.data(); }
  unsigned char *operator[](size_t i) const { return entries_[i]; }
  size_t slots() const { return entries_.size(); }
  // After PVR_OK: the delivered entries are buffers, the rest untouched.
  void CheckDelivered(size_t delivered) const {
    FUZZ_CHECK(delivered >= 1 && delivered <= entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (i < delivered)
        FUZZ_CHECK(entries_[i] != nullptr && entries_[i] != Marker());
      else
        FUZZ_CHECK(entries_[i] == Marker());
    }
  }
  void FreeDelivered(size_t delivered) {
    for (size_t i = 0; i < delivered; ++i) {
      std::free(entries_[i]);
      entries_[i] = Marker();
    }
  }

 private:
  static unsigned char *Marker() {
    return reinterpret_cast<unsigned char *>(uintptr_t{0x5A5A5A50});
  }
  std::vector<unsigned char *> entries_;
};

// Reads every byte of a delivered buffer, so that AddressSanitizer reports a
// buffer shorter than its level, and returns a checksum of them.
inline uint32_t TouchBytes(const unsigned char *buffer, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = sum * 31u + buffer[i];
  return sum;
}

// What the probe says about the texture at the current position, and where
// PvrParseHeader leaves the stream (the first texel byte after a header).
// PvrGetInfoFromFile and PvrParseHeader must agree, the first must put the
// stream back, and the stream is put back here after the second. A pipe is
// refused by both with every output 0 and nothing read.
struct Probe {
  PvrResult result;
  int32_t width, height;
  PixelFormat pixelFormat;
  Encoding encoding;
  int32_t levelCount;
  uint32_t globalIndex;
  int32_t dataSize;
  int64_t entry;
  int64_t after;
};

// Outputs that no probe result leaves as they are.
inline void MarkOutputs(Probe *p) {
  p->width = p->height = p->pixelFormat = p->encoding = p->levelCount =
      p->dataSize = -9;
  p->globalIndex = 0xFFFFFFF7u;
}

inline Probe ProbeHere(InputStream &in) {
  Probe p{};
  MarkOutputs(&p);
  p.entry = in.Tell();
  p.result = PvrGetInfoFromFile(in.file(), &p.width, &p.height, &p.pixelFormat,
                                &p.encoding, &p.levelCount, &p.globalIndex,
                                &p.dataSize);
  FUZZ_CHECK(in.Tell() == p.entry);
  if (in.isPipe())
    FUZZ_CHECK(p.result == PVR_ERR_READ && p.entry == 0 && p.width == 0 &&
               p.height == 0 && p.pixelFormat == 0 && p.encoding == 0 &&
               p.levelCount == 0 && p.globalIndex == 0 && p.dataSize == 0);
  Probe q{};
  MarkOutputs(&q);
  q.result = PvrParseHeader(in.file(), &q.width, &q.height, &q.pixelFormat,
                            &q.encoding, &q.levelCount, &q.globalIndex,
                            &q.dataSize);
  FUZZ_CHECK(q.result == p.result && q.width == p.width &&
             q.height == p.height && q.pixelFormat == p.pixelFormat &&
             q.encoding == p.encoding && q.levelCount == p.levelCount &&
             q.globalIndex == p.globalIndex && q.dataSize == p.dataSize);
  p.after = in.Tell();
  in.SeekTo(p.entry);
  return p;
}

// The three ways of receiving pixels.
enum class Api { kRgb, kRgbAlpha, kRgba };

// One reading call: its result, sides (header-driven reads), delivered
// levels and where it left the stream. Owns the delivered buffers.
struct Delivery {
  Delivery(Api api, size_t slots)
      : api(api),
        channels(api == Api::kRgba ? 4 : 3),
        withAlpha(api == Api::kRgbAlpha),
        colour(slots),
        alpha(slots) {}
  ~Delivery() {
    if (result != PVR_OK) return;
    colour.FreeDelivered(delivered);
    if (withAlpha) alpha.FreeDelivered(delivered);
  }
  Delivery(const Delivery &) = delete;
  Delivery &operator=(const Delivery &) = delete;

  // Level i measures (width >> i) x (height >> i) pixels.
  size_t Pixels(size_t level) const {
    return static_cast<size_t>(width >> level) *
           static_cast<size_t>(height >> level);
  }

  // Records the outcome of the call: on PVR_OK the delivered count (what
  // levelsWanted says, 1 when it was null), the entries of the arrays, and
  // every byte of every delivered buffer.
  void Finish(InputStream &in, const LevelRequest &request, int32_t wanted) {
    position = in.Tell();
    if (result != PVR_OK) return;
    FUZZ_CHECK(wanted >= 1 && wanted <= request.count);
    delivered = static_cast<size_t>(wanted);
    colour.CheckDelivered(delivered);
    if (withAlpha) alpha.CheckDelivered(delivered);
    for (size_t i = 0; i < delivered; ++i) {
      TouchBytes(colour[i], Pixels(i) * channels);
      if (withAlpha) TouchBytes(alpha[i], Pixels(i));
    }
  }

  Api api;
  int channels;
  bool withAlpha;
  PvrResult result = PVR_ERR_ARGUMENT;
  int32_t width = -1, height = -1;
  size_t delivered = 0;
  int64_t position = 0;
  LevelArray colour;
  LevelArray alpha;
};

// Two reads of the same texture from the same position must agree, and
// deliver the same pixels in their own layouts: b's colour bytes are a's,
// and an RGBA b carries a's alpha planes in its fourth bytes.
inline void CheckSame(const InputStream &in, const Delivery &a,
                      const Delivery &b) {
  FUZZ_CHECK(a.result == b.result && a.width == b.width &&
             a.height == b.height && a.delivered == b.delivered);
  if (in.contractsHold()) FUZZ_CHECK(a.position == b.position);
  if (a.result != PVR_OK) return;
  for (size_t i = 0; i < a.delivered; ++i) {
    const size_t n = a.Pixels(i);
    if (a.channels == b.channels) {
      FUZZ_CHECK(std::memcmp(a.colour[i], b.colour[i], n * a.channels) == 0);
      if (a.withAlpha && b.withAlpha)
        FUZZ_CHECK(std::memcmp(a.alpha[i], b.alpha[i], n) == 0);
      continue;
    }
    FUZZ_CHECK(a.channels == 3 && b.channels == 4);
    for (size_t k = 0; k < n; ++k) {
      FUZZ_CHECK(std::memcmp(a.colour[i] + 3 * k, b.colour[i] + 4 * k, 3) ==
                 0);
      if (a.withAlpha) FUZZ_CHECK(a.alpha[i][k] == b.colour[i][4 * k + 3]);
    }
  }
}

}  // namespace fuzz

#endif

// Shared helpers of the texture-library tests: streams over fixture bytes,
// temporary files, level arrays that free what a call delivered, and the
// probe's seven outputs in one struct.
#ifndef TEXMILL_TESTS_TEXTURE_LIBRARY_TEST_UTIL_H
#define TEXMILL_TESTS_TEXTURE_LIBRARY_TEST_UTIL_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pvr_internal.h"
#include "pvr_writer.h"
#include "reference_decoder.h"

namespace pvrtest {

// A seekable stream holding `bytes` (a temporary file), positioned at
// `start`.
class Stream {
 public:
  explicit Stream(const Bytes &bytes, long start = 0);
  ~Stream();
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;
  FILE *get() const { return file_; }
  long Tell() const;

 private:
  FILE *file_;
};

// The read end of a pipe, as a stream, that holds `bytes` (written up front
// and closed, so they must fit the pipe's buffer).
class Pipe {
 public:
  explicit Pipe(const Bytes &bytes);
  ~Pipe();
  Pipe(const Pipe &) = delete;
  Pipe &operator=(const Pipe &) = delete;
  FILE *get() const { return file_; }
  // Everything still to be read from the pipe.
  Bytes Rest();

 private:
  FILE *file_;
};

// A file in the test's temporary directory, removed again on destruction.
class TempFile {
 public:
  TempFile(const std::string &name, const Bytes &bytes);
  ~TempFile();
  const char *path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// A path in the temporary directory that does not exist.
std::string MissingPath();

// A caller's level array. Entries start as a recognisable non-null value;
// the entries marked delivered (after PVR_OK) are freed on destruction.
template <class T>
class LevelArray {
 public:
  explicit LevelArray(size_t size) : entries_(size, Untouched()) {}
  ~LevelArray() {
    for (int i = 0; i < delivered_; ++i) std::free(entries_[i]);
  }
  LevelArray(const LevelArray &) = delete;
  LevelArray &operator=(const LevelArray &) = delete;
  static T *Untouched() {
    return reinterpret_cast<T *>(static_cast<uintptr_t>(0x5E40));
  }
  T **data() { return entries_.data(); }
  T *operator[](size_t i) const { return entries_[i]; }
  size_t size() const { return entries_.size(); }
  void Deliver(int count) { delivered_ = count; }
  std::vector<uint8_t> Bytes(size_t i, size_t count) const {
    const auto *p = reinterpret_cast<const uint8_t *>(entries_[i]);
    return std::vector<uint8_t>(p, p + count);
  }

 private:
  std::vector<T *> entries_;
  int delivered_ = 0;
};

struct Info {
  int32_t width = -7;
  int32_t height = -7;
  PixelFormat pixelFormat = -7;
  Encoding encoding = -7;
  int32_t levelCount = -7;
  uint32_t globalIndex = 0xDEADBEEF;
  int32_t dataSize = -7;
};
PvrResult ParseHeader(FILE *stream, Info *info);
PvrResult GetInfoFromFile(FILE *stream, Info *info);

// Texels of a linear buffer.
std::vector<uint16_t> TexelsOf(const uint16_t *p, size_t count);

// The header type byte that describes an encoding, or -1 when none does
// (small-VQ codebooks are implied by the width).
int TypeByteFor(Encoding encoding, bool mipmapped, int width);
// The header pixel byte of a PixelFormat.
uint8_t PixelByteFor(PixelFormat pixelFormat);

// One call of a reading entry point, described as data so that tables of
// cases can run every operation the same way.
enum class ReadOp { kRGB, kRGBA, kRawRGB, kRawRGBA };

struct ReadRequest {
  ReadOp op = ReadOp::kRGB;
  // Exactly one of the two: the file-name form or the stream form.
  const char *path = nullptr;
  FILE *stream = nullptr;
  // The description of the caller-described operations.
  int32_t width = 0;
  int32_t height = 0;
  PixelFormat pixelFormat = PIXEL_UNKNOWN;
  Encoding encoding = ENC_UNKNOWN;
  unsigned char hasMipmaps = 0;
  bool alpha = true;           // the RGB operations get an alpha array
  bool nullLevelsWanted = false;
  int32_t levelsWanted = 1;
  size_t arraySize = 0;        // 0: room for levelsWanted entries (at least 1)
};

struct ReadOutcome {
  PvrResult result = -1;
  int32_t width = -1;          // header-driven: as written by the call
  int32_t height = -1;
  int32_t levelsWanted = 0;    // as written back (the request when null)
  int32_t delivered = 0;
  // Delivered levels (after PVR_OK), sized from the level dimensions.
  std::vector<std::vector<uint8_t>> rgb, alpha, rgba;
  // After PVR_OK: every entry from the delivered count on is untouched.
  bool restUntouched = true;
};

ReadOutcome Read(const ReadRequest &request);

bool IsRaw(ReadOp op);
bool HasRgba(ReadOp op);
const char *OpName(ReadOp op);

}  // namespace pvrtest

#endif

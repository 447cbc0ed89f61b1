/*
 * Implements the shared test helpers: streams, pipes and uniquely named files that hold fixture
 * bytes, wrappers that fill an Info from the header calls, byte lookups for header fields, and
 * Read, which runs one of eight reading entry points (four operations, each by path or by stream).
 * Read passes LevelArray buffers whose entries start at a sentinel. After PVR_OK it checks the
 * delivered level count and copies each level, sized from the halved dimensions. It also notes
 * whether entries the call should not have written still hold the sentinel. Deliver is only called
 * after a successful call with a count in range, so a LevelArray frees nothing on failure.
 */
#include "test_util.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <stdexcept>

#include "temporary_stream.h"

namespace pvrtest {

Stream::Stream(const Bytes &bytes, long start) : file_(OpenTemporaryStream()) {
  if (!file_) throw std::runtime_error("no temporary stream");
  if (!bytes.empty() &&
      std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
    throw std::runtime_error("temporary stream write failed");
  std::fflush(file_);
  // Positions the stream at `start` after the write, so a test can hand the library a stream whose
  // header does not begin at offset 0.
  std::fseek(file_, start, SEEK_SET);
}

Stream::~Stream() { std::fclose(file_); }

long Stream::Tell() const { return std::ftell(file_); }

namespace {

#ifdef _WIN32
// The pipe's buffer takes all the bytes, so that writing them up front does
// not wait for a reader.
int OpenPipe(int fds[2], size_t size) {
  // _pipe takes the buffer size as unsigned; for 10 payload bytes it asks for 4106.
  return _pipe(fds, static_cast<unsigned>(size + 4096), _O_BINARY);
}
bool WriteAll(int fd, const Bytes &bytes) {
  return _write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) ==
         static_cast<int>(bytes.size());
}
int CloseFd(int fd) { return _close(fd); }
FILE *StreamOf(int fd) { return _fdopen(fd, "rb"); }
#else
// The size is unused here, so the bytes must fit the system's default pipe capacity, because they
// are written before any reader exists.
int OpenPipe(int fds[2], size_t) { return pipe(fds); }
bool WriteAll(int fd, const Bytes &bytes) {
  return write(fd, bytes.data(), bytes.size()) ==
         static_cast<ssize_t>(bytes.size());
}
int CloseFd(int fd) { return close(fd); }
FILE *StreamOf(int fd) { return fdopen(fd, "rb"); }
#endif

}  // namespace

Pipe::Pipe(const Bytes &bytes) : file_(nullptr) {
  int fds[2];
  if (OpenPipe(fds, bytes.size()) != 0) throw std::runtime_error("pipe failed");
  const bool written = WriteAll(fds[1], bytes);
  // Closing the write end before reading means a reader meets EOF right after the payload; Rest
  // depends on that.
  CloseFd(fds[1]);
  // On a failed write file_ stays null, so the same cleanup path below handles both a failed write
  // and a failed fdopen.
  file_ = written ? StreamOf(fds[0]) : nullptr;
  if (!file_) {
    // No FILE owns the read end yet, so it is closed by hand; once fdopen succeeds, fclose in the
    // destructor closes the descriptor.
    CloseFd(fds[0]);
    throw std::runtime_error("pipe stream failed");
  }
}

Pipe::~Pipe() { std::fclose(file_); }

Bytes Pipe::Rest() {
  Bytes rest;
  for (int c; (c = std::fgetc(file_)) != EOF;) rest.push_back(static_cast<uint8_t>(c));
  return rest;
}

namespace {

// Unique across the test processes that ctest runs side by side.
std::string UniquePath(const std::string &name) {
  // The per-process counter plus the process id keeps names distinct within one test and between
  // parallel test processes. For example, process 4321 on its third call with "a.pvr" gives
  // TempDir() + "texmill_lib_4321_2_a.pvr".
  static std::atomic<int> counter{0};
#ifdef _WIN32
  const int process = _getpid();
#else
  const int process = getpid();
#endif
  return ::testing::TempDir() + "texmill_lib_" + std::to_string(process) +
         "_" + std::to_string(counter++) + "_" + name;
}

}  // namespace

TempFile::TempFile(const std::string &name, const Bytes &bytes)
    : path_(UniquePath(name)) {
  WriteFile(path_, bytes);
}

// The result of remove is ignored, so destruction does not fail if the file is already gone.
TempFile::~TempFile() { std::remove(path_.c_str()); }

// The counter has advanced past this name, so no later TempFile is given the same path.
std::string MissingPath() { return UniquePath("missing.pvr"); }

PvrResult ParseHeader(FILE *stream, Info *i) {
  return PvrParseHeader(stream, &i->width, &i->height, &i->pixelFormat,
                        &i->encoding, &i->levelCount, &i->globalIndex,
                        &i->dataSize);
}

PvrResult GetInfoFromFile(FILE *stream, Info *i) {
  return PvrGetInfoFromFile(stream, &i->width, &i->height, &i->pixelFormat,
                            &i->encoding, &i->levelCount, &i->globalIndex,
                            &i->dataSize);
}

std::vector<uint16_t> TexelsOf(const uint16_t *p, size_t count) {
  return std::vector<uint16_t>(p, p + count);
}

// Worked cases: ENC_SMALLVQ16 at width 16 with mipmaps gives kTypeSmallVQMip, while at width 32 it
// gives -1; ENC_RECTANGLE with mipmaps gives -1 because it has no mipmapped type.
int TypeByteFor(Encoding encoding, bool mipmapped, int width) {
  switch (encoding) {
    case ENC_RECTANGLE: return mipmapped ? -1 : kTypeRectangle;
    case ENC_TWIDDLE: return mipmapped ? kTypeTwiddleMip : kTypeTwiddle;
    case ENC_VQ: return mipmapped ? kTypeVQMip : kTypeVQ;
    case ENC_SMALLVQ16:
      return width == 16 ? (mipmapped ? kTypeSmallVQMip : kTypeSmallVQ) : -1;
    case ENC_SMALLVQ32: return !mipmapped && width == 32 ? kTypeSmallVQ : -1;
    case ENC_SMALLVQ64: return mipmapped && width == 32 ? kTypeSmallVQMip : -1;
    case ENC_SMALLVQ128: return !mipmapped && width == 64 ? kTypeSmallVQ : -1;
    default: return -1;
  }
}

uint8_t PixelByteFor(PixelFormat pixelFormat) {
  switch (pixelFormat) {
    case PIXEL_ARGB1555: return kByteARGB1555;
    case PIXEL_RGB565: return kByteRGB565;
    case PIXEL_ARGB4444: return kByteARGB4444;
    case PIXEL_YUV422: return kByteYUV422;
    case PIXEL_BUMP: return kByteBump;
    default: return 0xFF;
  }
}

bool IsRaw(ReadOp op) { return op == ReadOp::kRawRGB || op == ReadOp::kRawRGBA; }
bool HasRgba(ReadOp op) { return op == ReadOp::kRGBA || op == ReadOp::kRawRGBA; }

const char *OpName(ReadOp op) {
  switch (op) {
    case ReadOp::kRGB: return "RGB";
    case ReadOp::kRGBA: return "RGBA";
    case ReadOp::kRawRGB: return "RawRGB";
    case ReadOp::kRawRGBA: return "RawRGBA";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

ReadOutcome Read(const ReadRequest &r) {
  ReadOutcome out;
  // With arraySize 0: levelsWanted 3 gives 3 entries, and levelsWanted 0 or below gives 1.
  const size_t size =
      r.arraySize ? r.arraySize
                  : static_cast<size_t>(r.levelsWanted > 0 ? r.levelsWanted : 1);
  LevelArray<unsigned char> colour(size), alpha(size);
  // For the RGB operations an alpha array is passed only when requested; the RGBA calls take no
  // alpha argument at all.
  unsigned char **alphaArg = r.alpha ? alpha.data() : nullptr;
  int32_t wanted = r.levelsWanted;
  // With nullLevelsWanted the call gets no count pointer, and `wanted` keeps the request value
  // that is reported back.
  int32_t *wantedArg = r.nullLevelsWanted ? nullptr : &wanted;
  // Start at -1 so the outcome shows whether a header-driven call wrote them; the raw calls take
  // no dimension pointers and leave them at -1.
  int32_t width = -1, height = -1;
  // A non-null path selects the file-name form, and the stream is then ignored.
  const bool file = r.path != nullptr;
  switch (r.op) {
    case ReadOp::kRGB:
      out.result = file ? PvrReadRGB(r.path, &width, &height, colour.data(), alphaArg, wantedArg)
                        : PvrReadRGBFromFile(r.stream, &width, &height, colour.data(),
                                             alphaArg, wantedArg);
      break;
    case ReadOp::kRGBA:
      out.result = file ? PvrReadRGBA(r.path, &width, &height, colour.data(), wantedArg)
                        : PvrReadRGBAFromFile(r.stream, &width, &height, colour.data(),
                                              wantedArg);
      break;
    case ReadOp::kRawRGB:
      out.result =
          file ? PvrReadRawRGB(r.path, r.width, r.height, r.pixelFormat, r.encoding,
                               r.hasMipmaps, colour.data(), alphaArg, wantedArg)
               : PvrReadRawRGBFromFile(r.stream, r.width, r.height, r.pixelFormat,
                                       r.encoding, r.hasMipmaps, colour.data(),
                                       alphaArg, wantedArg);
      break;
    case ReadOp::kRawRGBA:
      out.result =
          file ? PvrReadRawRGBA(r.path, r.width, r.height, r.pixelFormat, r.encoding,
                                r.hasMipmaps, colour.data(), wantedArg)
               : PvrReadRawRGBAFromFile(r.stream, r.width, r.height, r.pixelFormat,
                                        r.encoding, r.hasMipmaps, colour.data(),
                                        wantedArg);
      break;
  }
  out.width = width;
  out.height = height;
  out.levelsWanted = wanted;
  if (out.result != PVR_OK) return out;

  // Without a count pointer, exactly one level is taken as delivered.
  out.delivered = r.nullLevelsWanted ? 1 : wanted;
  // Non-fatal failure that returns before Deliver, so no entry is freed on a count that cannot be
  // trusted.
  if (out.delivered < 1 || static_cast<size_t>(out.delivered) > size) {
    ADD_FAILURE() << "delivered level count " << out.delivered << " for an array of " << size;
    return out;
  }
  const bool withAlpha = !HasRgba(r.op) && r.alpha;
  // Marks the first `delivered` entries as owned, so the LevelArray destructors free them.
  colour.Deliver(out.delivered);
  if (withAlpha) alpha.Deliver(out.delivered);
  // The raw operations are described by the request, so their level sizes come from it rather than
  // from the unwritten outputs.
  const int32_t w0 = IsRaw(r.op) ? r.width : width;
  const int32_t h0 = IsRaw(r.op) ? r.height : height;
  for (int i = 0; i < out.delivered; ++i) {
    // Level i has (w0 >> i) * (h0 >> i) texels; for example, an 8x4 level 2 gives 2*1 = 2 texels,
    // which is 6 RGB bytes or 8 RGBA bytes.
    const size_t n = static_cast<size_t>(w0 >> i) * static_cast<size_t>(h0 >> i);
    if (HasRgba(r.op)) {
      out.rgba.push_back(colour.Bytes(i, 4 * n));
    } else {
      out.rgb.push_back(colour.Bytes(i, 3 * n));
      if (withAlpha) out.alpha.push_back(alpha.Bytes(i, n));
    }
  }
  // Entries past the delivered count must still hold the sentinel.
  for (size_t i = out.delivered; i < size; ++i) {
    if (colour[i] != LevelArray<unsigned char>::Untouched()) out.restUntouched = false;
    if (withAlpha && alpha[i] != LevelArray<unsigned char>::Untouched())
      out.restUntouched = false;
  }
  // An alpha array that was never handed to the call must keep the sentinel in every entry.
  if (!withAlpha && !HasRgba(r.op))
    for (size_t i = 0; i < size; ++i)
      if (alpha[i] != LevelArray<unsigned char>::Untouched()) out.restUntouched = false;
  return out;
}

}  // namespace pvrtest

// Tests of WritePng. Every file it writes is decoded with libpng's reader and
// its chunks are walked here byte by byte (CRCs checked with zlib), so the
// checks do not depend on the writer's own logic.
#include "png_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using Names = std::vector<std::string>;

// The UTF-8 name WritePng takes.
std::string Name(const fs::path &path) { return path.u8string(); }

// ---------------------------------------------------------------------------
// Reading files back

Bytes ReadFileBytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const fs::path &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The names in a directory, sorted.
Names ListNames(const fs::path &dir) {
  Names names;
  for (const auto &entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().u8string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Header {
  png_uint_32 width;
  png_uint_32 height;
  int bitDepth;
  int colorType;
  int interlace;
  int compression;
  int filter;
};

// Decodes `path` with libpng's low-level reader into a malloc'd buffer of
// rows without gaps; null on any libpng error. libpng leaves through longjmp,
// so nothing here has a destructor, and the pointers the error path frees are
// volatile.
unsigned char *DecodeWithLibpng(const fs::path &path, Header *header) {
#ifdef _WIN32
  FILE *file = _wfopen(path.c_str(), L"rb");
#else
  FILE *file = std::fopen(path.c_str(), "rb");
#endif
  if (file == nullptr) return nullptr;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  unsigned char *volatile pixels = nullptr;
  png_bytep *volatile rows = nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    std::free(rows);
    std::free(pixels);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return nullptr;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_get_IHDR(png, info, &header->width, &header->height, &header->bitDepth,
               &header->colorType, &header->interlace, &header->compression,
               &header->filter);
  const size_t rowBytes = png_get_rowbytes(png, info);
  pixels = static_cast<unsigned char *>(std::malloc(rowBytes * header->height + 1));
  rows = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * (header->height + 1)));
  if (pixels == nullptr || rows == nullptr) png_error(png, "test out of memory");
  for (png_uint_32 r = 0; r < header->height; ++r) rows[r] = pixels + r * rowBytes;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  std::free(rows);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return pixels;
}

struct Decoded {
  bool ok = false;
  Header header{};
  Bytes pixels;
};

Decoded Decode(const fs::path &path) {
  Decoded result;
  unsigned char *pixels = DecodeWithLibpng(path, &result.header);
  if (pixels != nullptr) {
    const size_t channels = result.header.colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
    result.pixels.assign(pixels, pixels + size_t{result.header.width} *
                                              result.header.height * channels);
    result.ok = true;
    std::free(pixels);
  }
  return result;
}

struct Chunk {
  std::string type;
  Bytes data;
};

uint32_t BigEndian32(const unsigned char *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Splits a PNG file into its chunks. Adds a test failure on a wrong
// signature, a truncated chunk, a bad CRC, a missing IEND or bytes after it.
std::vector<Chunk> WalkChunks(const Bytes &file) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<Chunk> chunks;
  if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) {
    ADD_FAILURE() << "no PNG signature";
    return chunks;
  }
  size_t pos = 8;
  while (pos < file.size()) {
    if (file.size() - pos < 12) {
      ADD_FAILURE() << "truncated chunk at byte " << pos;
      return chunks;
    }
    const uint32_t length = BigEndian32(&file[pos]);
    if (file.size() - pos - 12 < length) {
      ADD_FAILURE() << "chunk at byte " << pos << " runs past the end";
      return chunks;
    }
    Chunk chunk;
    chunk.type.assign(file.begin() + pos + 4, file.begin() + pos + 8);
    chunk.data.assign(file.begin() + pos + 8, file.begin() + pos + 8 + length);
    const uLong crc = crc32(0L, &file[pos + 4], 4 + length);
    EXPECT_EQ(crc, BigEndian32(&file[pos + 8 + length])) << chunk.type << " CRC";
    pos += 12 + length;
    chunks.push_back(std::move(chunk));
    if (chunks.back().type == "IEND") {
      EXPECT_EQ(pos, file.size()) << "bytes after IEND";
      return chunks;
    }
  }
  ADD_FAILURE() << "no IEND";
  return chunks;
}

// ---------------------------------------------------------------------------
// Inputs

Bytes RandomPixels(int width, int height, bool hasAlpha, unsigned seed) {
  std::mt19937 engine(seed);
  Bytes pixels(size_t(width) * height * (hasAlpha ? 4 : 3));
  for (unsigned char &b : pixels) b = static_cast<unsigned char>(engine());
  return pixels;
}

// What a viewer sees of a blue-first buffer: red and blue of every pixel
// exchanged, alpha left alone.
Bytes SwapRedBlue(Bytes pixels, bool hasAlpha) {
  const size_t step = hasAlpha ? 4 : 3;
  for (size_t i = 0; i + 2 < pixels.size(); i += step) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

void RecordPosition(void *context, int position) {
  static_cast<std::vector<int> *>(context)->push_back(position);
}

// Each test gets its own directory below the GoogleTest temporary directory.
class PngWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
#ifdef _WIN32
    const int process = _getpid();
#else
    const int process = getpid();
#endif
    std::string name = std::string("png_writer_test_") + test->test_suite_name() + "_" +
                       test->name() + "_" + std::to_string(process);
    for (char &c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
    }
    dir_ = fs::path(::testing::TempDir()) / name;
    fs::remove_all(dir_);
    ASSERT_TRUE(fs::create_directories(dir_));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  std::vector<int> positions_;
  PngProgress progress_{RecordPosition, &positions_};
};

// ---------------------------------------------------------------------------
// Pixels and header

struct ImageCase {
  const char *name;
  int width;
  int height;
  bool hasAlpha;
  bool swapRedBlue;
};

void PrintTo(const ImageCase &c, std::ostream *os) { *os << c.name; }

class PngWriterImage : public PngWriterTest,
                       public ::testing::WithParamInterface<ImageCase> {};

TEST_P(PngWriterImage, PixelsRoundTripThroughLibpng) {
  const ImageCase &c = GetParam();
  const Bytes input = RandomPixels(c.width, c.height, c.hasAlpha, 7u * c.width + c.height);
  const Bytes untouched = input;
  const fs::path out = dir_ / "image.png";

  ASSERT_TRUE(WritePng(Name(out).c_str(), c.width, c.height, input.data(), c.hasAlpha,
                       c.swapRedBlue, "Texmill", nullptr, 0, 100));

  const Decoded png = Decode(out);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.header.width, png_uint_32(c.width));
  EXPECT_EQ(png.header.height, png_uint_32(c.height));
  EXPECT_EQ(png.header.bitDepth, 8);
  EXPECT_EQ(png.header.colorType, c.hasAlpha ? 6 : 2);
  EXPECT_EQ(png.header.interlace, PNG_INTERLACE_NONE);
  EXPECT_EQ(png.header.compression, 0);
  EXPECT_EQ(png.header.filter, 0);
  EXPECT_EQ(png.pixels, c.swapRedBlue ? SwapRedBlue(input, c.hasAlpha) : input);
  EXPECT_EQ(input, untouched) << "the caller's buffer was changed";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PngWriterImage,
    ::testing::Values(ImageCase{"Rgb3x2", 3, 2, false, false},
                      ImageCase{"Rgba3x2", 3, 2, true, false},
                      ImageCase{"Rgb3x2Swapped", 3, 2, false, true},
                      ImageCase{"Rgba3x2Swapped", 3, 2, true, true},
                      ImageCase{"Rgb1x1", 1, 1, false, false},
                      // Incompressible and larger than one IDAT chunk.
                      ImageCase{"Rgba300x200", 300, 200, true, false},
                      ImageCase{"Rgb301x7Swapped", 301, 7, false, true}),
    [](const ::testing::TestParamInfo<ImageCase> &info) { return info.param.name; });

TEST_F(PngWriterTest, SwapRedBlueTurnsBlueFirstBytesIntoRed) {
  struct {
    bool hasAlpha;
    Bytes input;
    Bytes expected;
  } const cases[] = {{false, {0, 0, 255}, {255, 0, 0}},
                     {true, {0, 0, 255, 77}, {255, 0, 0, 77}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.hasAlpha ? "RGBA" : "RGB");
    const fs::path out = dir_ / "swap.png";
    ASSERT_TRUE(WritePng(Name(out).c_str(), 1, 1, c.input.data(), c.hasAlpha, true, nullptr,
                         nullptr, 0, 100));
    const Decoded png = Decode(out);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.pixels, c.expected);
  }
}

// ---------------------------------------------------------------------------
// Chunk layout

class PngWriterComment : public PngWriterTest,
                         public ::testing::WithParamInterface<const char *> {};

TEST_P(PngWriterComment, ChunksAreIhdrOptionalTextIdatsIend) {
  const char *comment = GetParam();
  const Bytes input = RandomPixels(4, 3, false, 11);
  const fs::path out = dir_ / "comment.png";
  ASSERT_TRUE(WritePng(Name(out).c_str(), 4, 3, input.data(), false, false,
                       comment, nullptr, 0, 100));

  const std::vector<Chunk> chunks = WalkChunks(ReadFileBytes(out));
  ASSERT_FALSE(HasFailure());

  // Expected: IHDR, tEXt (only with a comment), one or more IDAT, IEND.
  size_t i = 0;
  ASSERT_LT(i, chunks.size());
  EXPECT_EQ(chunks[i++].type, "IHDR");
  if (comment != nullptr) {
    ASSERT_LT(i, chunks.size());
    EXPECT_EQ(chunks[i].type, "tEXt");
    Bytes expected = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    expected.insert(expected.end(), comment, comment + std::strlen(comment));
    EXPECT_EQ(chunks[i].data, expected);
    ++i;
  }
  ASSERT_LT(i, chunks.size());
  ASSERT_EQ(chunks[i].type, "IDAT");
  // The zlib stream header (RFC 1950) of the image data: FLEVEL 3 means the
  // maximum compression levels (7 to 9); libpng's default would give 2.
  ASSERT_GE(chunks[i].data.size(), 2u);
  EXPECT_EQ(chunks[i].data[1] >> 6, 3);
  while (i < chunks.size() && chunks[i].type == "IDAT") ++i;
  ASSERT_EQ(i + 1, chunks.size()) << "unexpected chunk " << chunks[i].type;
  EXPECT_EQ(chunks[i].type, "IEND");
}

INSTANTIATE_TEST_SUITE_P(Comments, PngWriterComment,
                         ::testing::Values(nullptr, "",
                                           "Converted by Texmill 1.0.1 (tEXt)"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           if (info.param == nullptr) return std::string("Null");
                           return std::string(*info.param == 0 ? "Empty" : "Text");
                         });

// ---------------------------------------------------------------------------
// Progress positions

struct ProgressCase {
  const char *name;
  int low;
  int high;
  int height;
  std::vector<int> expected;
};

void PrintTo(const ProgressCase &c, std::ostream *os) { *os << c.name; }

class PngWriterProgress : public PngWriterTest,
                          public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(PngWriterProgress, PositionsFollowRowsThenHighOnceClosed) {
  const ProgressCase &c = GetParam();
  const Bytes input = RandomPixels(2, c.height, false, 3);
  const fs::path out = dir_ / "progress.png";
  ASSERT_TRUE(WritePng(Name(out).c_str(), 2, c.height, input.data(), false, false, nullptr,
                       &progress_, c.low, c.high));
  EXPECT_EQ(positions_, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, PngWriterProgress,
    ::testing::Values(
        ProgressCase{"ZeroToHundred", 0, 100, 3, {0, 33, 66, 100, 100}},
        // Truncation goes toward zero, not down.
        ProgressCase{"Descending", 100, 0, 3, {100, 67, 34, 0, 0}},
        ProgressCase{"NegativeLow", -10, 10, 3, {-10, -4, 3, 10, 10}},
        // The range exceeds int; the halfway position is still exact.
        ProgressCase{"WholeIntRange", INT_MIN, INT_MAX, 2, {INT_MIN, -1, INT_MAX, INT_MAX}}),
    [](const ::testing::TestParamInfo<ProgressCase> &info) { return info.param.name; });

TEST_F(PngWriterTest, HundredRowsFormTheQuotientBeforeScaling) {
  // After row k (counted from 1) the position is trunc((k / 100.0) * 100).
  std::vector<int> byRule = {0};
  for (int k = 1; k <= 100; ++k) {
    const double quotient = double(k) / 100;
    byRule.push_back(int(quotient * 100));
  }
  byRule.push_back(100);

  // Rounding of the quotient makes three rows fall one short.
  std::vector<int> expected = {0};
  for (int k = 1; k <= 100; ++k) expected.push_back(k);
  expected[29] = 28;
  expected[57] = 56;
  expected[58] = 57;
  expected.push_back(100);
  ASSERT_EQ(byRule, expected);

  const Bytes input = RandomPixels(1, 100, true, 5);
  const fs::path out = dir_ / "hundred.png";
  ASSERT_TRUE(WritePng(Name(out).c_str(), 1, 100, input.data(), true, false, nullptr, &progress_,
                       0, 100));
  EXPECT_EQ(positions_, expected);
}

TEST_F(PngWriterTest, ProgressWithoutCallbackIsIgnored) {
  const Bytes input = RandomPixels(2, 2, false, 1);
  const PngProgress silent{nullptr, &positions_};
  const fs::path out = dir_ / "silent.png";
  EXPECT_TRUE(WritePng(Name(out).c_str(), 2, 2, input.data(), false, false,
                       nullptr, &silent, 0, 100));
  EXPECT_TRUE(Decode(out).ok);
}

// ---------------------------------------------------------------------------
// Failures and overwriting

TEST_F(PngWriterTest, PathInMissingDirectoryFailsAfterFirstPosition) {
  const Bytes input = RandomPixels(2, 2, false, 1);
  const fs::path out = dir_ / "missing" / "out.png";
  EXPECT_FALSE(WritePng(Name(out).c_str(), 2, 2, input.data(), false, false,
                        "c", &progress_, 5, 9));
  EXPECT_EQ(positions_, std::vector<int>{5});
  EXPECT_FALSE(fs::exists(out.parent_path()));
}

TEST_F(PngWriterTest, ImageLibpngRefusesFailsAndLeavesNoFile) {
  const Bytes input = RandomPixels(3, 2, false, 1);
  const Bytes earlier = {'o', 'l', 'd'};
  WriteFileBytes(dir_ / "earlier.png", earlier);
  struct {
    int width;
    int height;
    const char *name;  // the destination; earlier.png already exists
  } const cases[] = {{3, 0, "new.png"}, {0, 2, "earlier.png"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    positions_.clear();
    const fs::path out = dir_ / c.name;
    ::testing::internal::CaptureStderr();
    const bool written = WritePng(Name(out).c_str(), c.width, c.height, input.data(), false, false,
                                  "c", &progress_, 0, 100);
    const std::string messages = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(written);
    EXPECT_NE(messages.find("libpng error: "), std::string::npos) << messages;
    EXPECT_EQ(positions_, std::vector<int>{0});
    EXPECT_EQ(Names{"earlier.png"}, ListNames(dir_));
    EXPECT_EQ(ReadFileBytes(dir_ / "earlier.png"), earlier);
  }
}

TEST_F(PngWriterTest, UnusableArgumentsFailWithoutTouchingTheFile) {
  const Bytes input = RandomPixels(2, 2, true, 1);
  const fs::path out = dir_ / "keep.png";
  const Bytes old = {'k', 'e', 'e', 'p'};
  WriteFileBytes(out, old);
  const std::string outName = Name(out);
  struct {
    const char *name;
    const char *path;
    int width;
    int height;
    const unsigned char *pixels;
  } const cases[] = {
      {"null pixels", outName.c_str(), 2, 2, nullptr},
      {"negative width", outName.c_str(), -2, 2, input.data()},
      {"negative height", outName.c_str(), 2, -2, input.data()},
      {"null path", nullptr, 2, 2, input.data()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    positions_.clear();
    EXPECT_FALSE(WritePng(c.path, c.width, c.height, c.pixels, true, false, "c", &progress_,
                          0, 100));
    EXPECT_TRUE(positions_.empty());
    EXPECT_EQ(ReadFileBytes(out), old);
  }
}

// Runs WritePng in a child process that may write files of at most `limit`
// bytes, with SIGXFSZ ignored, so that writing beyond fails as on a full
// disk; returns WritePng's result.
#ifndef _WIN32
bool WriteUnderSizeLimit(const fs::path &out, long limit, int width, int height,
                         const Bytes &pixels) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(2);
    // libpng's message on standard error is not wanted here.
    if (freopen("/dev/null", "w", stderr) == nullptr) _exit(2);
    _exit(WritePng(Name(out).c_str(), width, height, pixels.data(), true, false, "c",
                   nullptr, 0, 100)
              ? 0
              : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A write error (here: beyond the file size limit) fails the call and leaves
// the earlier file exactly as it was, with no temporary file beside it. A
// small file fails only when the stream is flushed at the end, a large one
// already while libpng writes the rows.
#endif

TEST_F(PngWriterTest, WriteErrorsKeepTheEarlierFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit to make writes fail";
#else
  const fs::path out = dir_ / "a.png";
  const Bytes earlier(100, 0xAB);
  WriteFileBytes(out, earlier);
  struct {
    int width;
    int height;
  } const cases[] = {{8, 8}, {128, 128}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const Bytes input = RandomPixels(c.width, c.height, true, 9);
    EXPECT_FALSE(WriteUnderSizeLimit(out, 200, c.width, c.height, input));
    EXPECT_EQ(ReadFileBytes(out), earlier);
    EXPECT_EQ(Names{"a.png"}, ListNames(dir_));
  }
#endif
}

// Destinations that are not regular files are refused without being opened:
// opening a FIFO would wait for a reader, and a device would take the data.
#ifdef _WIN32
TEST_F(PngWriterTest, DestinationThatIsNotARegularFileIsRefused) {
  fs::create_directory(dir_ / "folder");
  // A named pipe, waiting for a client.
  const fs::path pipe = "\\\\.\\pipe\\png_writer_test_" + std::to_string(_getpid());
  const HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                         1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const Bytes input = RandomPixels(2, 2, false, 1);
  for (const fs::path &path : {dir_ / "folder", pipe, fs::path("NUL")}) {
    SCOPED_TRACE(Name(path));
    EXPECT_FALSE(WritePng(Name(path).c_str(), 2, 2, input.data(), false, false, "c", nullptr,
                          0, 100));
  }
  CloseHandle(server);
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
  EXPECT_EQ((Names{"folder"}), ListNames(dir_));
}
#else
TEST_F(PngWriterTest, DestinationThatIsNotARegularFileIsRefused) {
  ASSERT_EQ(0, mkfifo((dir_ / "fifo").c_str(), 0600));
  fs::create_directory(dir_ / "folder");
  fs::create_symlink("fifo", dir_ / "link-to-fifo");
  const Bytes input = RandomPixels(2, 2, false, 1);
  alarm(30);  // a blocking open fails the test instead of hanging it
  for (const fs::path &path : {dir_ / "fifo", dir_ / "folder", dir_ / "link-to-fifo",
                               fs::path("/dev/null"), fs::path("/dev/full")}) {
    SCOPED_TRACE(path.string());
    EXPECT_FALSE(WritePng(Name(path).c_str(), 2, 2, input.data(), false, false,
                          "c", nullptr, 0, 100));
  }
  alarm(0);
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
  EXPECT_EQ((Names{"fifo", "folder", "link-to-fifo"}), ListNames(dir_));
}
#endif

// While the rows are written, the PNG exists only as a temporary file in the
// destination's folder; the destination changes when the file is complete.
TEST_F(PngWriterTest, PngTakesTheDestinationsPlaceOnlyWhenComplete) {
  const fs::path out = dir_ / "a.png";
  const Bytes earlier(100, 0xAB);
  WriteFileBytes(out, earlier);
  struct Seen {
    fs::path dir;
    std::vector<Names> names;
    std::vector<Bytes> destination;
  } seen{dir_, {}, {}};
  const PngProgress watch{[](void *context, int) {
                            Seen *s = static_cast<Seen *>(context);
                            s->names.push_back(ListNames(s->dir));
                            s->destination.push_back(ReadFileBytes(s->dir / "a.png"));
                          },
                          &seen};
  const Bytes input = RandomPixels(4, 3, false, 2);
  ASSERT_TRUE(WritePng(Name(out).c_str(), 4, 3, input.data(), false, false, "c", &watch, 0, 100));
  // progressLow, three rows, progressHigh.
  ASSERT_EQ(seen.names.size(), 5u);
  EXPECT_EQ(seen.names.front(), Names{"a.png"});  // before anything is created
  for (size_t i = 1; i + 1 < seen.names.size(); ++i) {
    EXPECT_EQ(seen.names[i].size(), 2u);  // a.png and the temporary file
    EXPECT_EQ(seen.destination[i], earlier);
  }
  EXPECT_EQ(seen.names.back(), Names{"a.png"});
  EXPECT_EQ(Decode(out).pixels, input);
}

#ifdef _WIN32
// A read-only file is not replaced, as Windows keeps it from being: the
// earlier file stays, without a temporary file beside it.
TEST_F(PngWriterTest, ReadOnlyDestinationIsKept) {
  const Bytes input = RandomPixels(2, 2, false, 1);
  const fs::path out = dir_ / "a.png";
  WriteFileBytes(out, {1});
  fs::permissions(out, fs::perms::owner_read);
  EXPECT_FALSE(WritePng(Name(out).c_str(), 2, 2, input.data(), false, false, "c", nullptr, 0,
                        100));
  EXPECT_EQ(ReadFileBytes(out), Bytes{1});
  EXPECT_EQ(Names{"a.png"}, ListNames(dir_));
  fs::permissions(out, fs::perms::owner_write, fs::perm_options::add);
}
#else
// The new file has the permissions of any new file, whatever the earlier
// one had and however private the temporary file was.
TEST_F(PngWriterTest, NewFileTakesPermissionsFromTheUmask) {
  const Bytes input = RandomPixels(2, 2, false, 1);
  const fs::path out = dir_ / "a.png";
  WriteFileBytes(out, {1});
  fs::permissions(out, fs::perms::owner_read);
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    SCOPED_TRACE(mask);
    const mode_t saved = umask(mask);
    const bool written =
        WritePng(Name(out).c_str(), 2, 2, input.data(), false, false, "c", nullptr, 0, 100);
    umask(saved);
    ASSERT_TRUE(written);
    struct stat info;
    ASSERT_EQ(0, stat(out.c_str(), &info));
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  }
}
#endif

// A symbolic link at the destination stays a link; the file it points to
// (through a chain of relative and absolute links, or not yet existing) is
// what gets replaced.
TEST_F(PngWriterTest, SymbolicLinkKeepsItsLink) {
#ifdef _WIN32
  GTEST_SKIP() << "making symbolic links needs a privilege on Windows, and "
                  "Wine shows none";
#else
  const Bytes input = RandomPixels(2, 2, false, 3);
  fs::create_directory(dir_ / "sub");
  WriteFileBytes(dir_ / "sub/target.png", {1, 2, 3});
  fs::create_symlink("sub/target.png", dir_ / "first");
  fs::create_symlink(dir_ / "first", dir_ / "second");
  fs::create_symlink("missing.png", dir_ / "sub/dangling");
  struct {
    const char *link;
    const char *target;
  } const cases[] = {{"first", "sub/target.png"},
                     {"second", "sub/target.png"},
                     {"sub/dangling", "sub/missing.png"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.link);
    const fs::path link = dir_ / c.link;
    ASSERT_TRUE(WritePng(Name(link).c_str(), 2, 2, input.data(), false, false,
                         "c", nullptr, 0, 100));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / c.target)));
    EXPECT_EQ(Decode(dir_ / c.target).pixels, input);
  }
  EXPECT_EQ((Names{"first", "second", "sub"}), ListNames(dir_));
  EXPECT_EQ((Names{"dangling", "missing.png", "target.png"}), ListNames(dir_ / "sub"));
#endif
}

// A signal handler ending the program removes the temporary file of a write
// in progress; the interrupted write then cannot complete.
bool InterruptedWriteLeavesNothing(const fs::path &dir) {
  struct Seen {
    fs::path dir;
    size_t namesDuringWrite = 0;
  } seen{dir};
  const PngProgress interrupt{[](void *context, int position) {
                                if (position != 50) return;
                                Seen *s = static_cast<Seen *>(context);
                                s->namesDuringWrite = ListNames(s->dir).size();
                                RemovePngTemporaries();
                              },
                              &seen};
  const Bytes input = RandomPixels(2, 2, false, 1);
  const fs::path out = dir / "a.png";
  const bool written =
      WritePng(Name(out).c_str(), 2, 2, input.data(), false, false, "c", &interrupt, 0, 100);
  return !written && seen.namesDuringWrite == 1 && ListNames(dir).empty();
}

// Every temporary file goes, whichever thread wrote it and whether it is
// still being written or complete and waiting to be placed; afterwards none
// is created and none is placed.
bool EveryThreadsTemporaryFileGoes(const fs::path &dir) {
  const Bytes input = RandomPixels(16, 16, false, 2);
  constexpr size_t kThreads = 8;
  std::vector<PendingPng> pngs(kThreads);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&dir, &input, &pngs, i] {
      const fs::path out = dir / ("t" + std::to_string(i) + ".png");
      WritePendingPng(Name(out).c_str(), 16, 16, input.data(), false, false, "c", &pngs[i]);
    });
  }
  for (std::thread &thread : threads) thread.join();
  bool ok = ListNames(dir).size() == kThreads;
  RemovePngTemporaries();
#ifndef _WIN32
  // (On Windows a file marked for deletion keeps its name until its last
  // handle is closed, and the complete ones stay open until placed: their
  // names go with the pending PNGs below.)
  ok = ok && ListNames(dir).empty();
#endif
  PendingPng later;
  const fs::path out = dir / "later.png";
  ok = ok && !WritePendingPng(Name(out).c_str(), 16, 16, input.data(), false, false, "c", &later);
  ok = ok && !pngs[0].Place();
  pngs.clear();
  return ok && ListNames(dir).empty();
}

// From the first call of RemovePngTemporaries on, the process creates no
// temporary file any more, so these run in child processes.
TEST_F(PngWriterTest, PendingTemporaryFilesCanBeRemoved) {
  EXPECT_EXIT(std::_Exit(InterruptedWriteLeavesNothing(dir_) ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::_Exit(EveryThreadsTemporaryFileGoes(dir_) ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

// A pending PNG is complete on disk but takes the destination's place only
// when placed; several may wait for one destination, and one destroyed
// unplaced leaves nothing behind.
TEST_F(PngWriterTest, PendingPngTakesItsPlaceOnlyWhenPlaced) {
  const fs::path out = dir_ / "a.png";
  const Bytes earlier(10, 0xEE);
  WriteFileBytes(out, earlier);
  const Bytes first = RandomPixels(3, 2, false, 1);
  const Bytes second = RandomPixels(3, 2, false, 2);
  {
    PendingPng a, b;
    ASSERT_TRUE(WritePendingPng(Name(out).c_str(), 3, 2, first.data(), false, false, "c", &a));
    ASSERT_TRUE(WritePendingPng(Name(out).c_str(), 3, 2, second.data(), false, false, "c", &b));
    EXPECT_EQ(ReadFileBytes(out), earlier);
    EXPECT_EQ(ListNames(dir_).size(), 3u);
    const PendingPng moved = std::move(b);
    EXPECT_TRUE(moved.pending());
    EXPECT_FALSE(b.pending());
    EXPECT_TRUE(a.Place());
    EXPECT_FALSE(a.Place());
    EXPECT_EQ(Decode(out).pixels, first);
  }
  EXPECT_EQ(Decode(out).pixels, first);
  EXPECT_EQ(Names{"a.png"}, ListNames(dir_));

  PendingPng failed;
  const fs::path missing = dir_ / "missing" / "a.png";
  EXPECT_FALSE(WritePendingPng(Name(missing).c_str(), 3, 2, first.data(), false, false, "c", &failed));
  EXPECT_FALSE(failed.pending());
  EXPECT_FALSE(failed.Place());
}

// Standard error of this process while f runs.
template <class F>
std::string StandardErrorOf(const fs::path &file, F &&f) {
  std::fflush(stderr);
#ifdef _WIN32
  const int saved = _dup(2);
  const int redirected =
      _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
  _dup2(redirected, 2);
  _close(redirected);
  f();
  std::fflush(stderr);
  _dup2(saved, 2);
  _close(saved);
#else
  const int saved = dup(2);
  const int redirected = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(redirected, 2);
  close(redirected);
  f();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
#endif
  const Bytes bytes = ReadFileBytes(file);
  return std::string(bytes.begin(), bytes.end());
}

// With a message callback, libpng's lines reach it instead of standard
// error, exactly as libpng's own handlers print them; other threads still
// print theirs.
TEST_F(PngWriterTest, LibpngMessagesGoToTheThreadsCallback) {
  const Bytes input = RandomPixels(2, 2, false, 1);
  const fs::path out = dir_ / "a.png";
  const fs::path log = dir_ / "stderr.txt";
  const auto writeEmpty = [&] {
    EXPECT_FALSE(WritePng(Name(out).c_str(), 0, 2, input.data(), false, false, "c", nullptr, 0, 100));
  };
  const std::string printed = StandardErrorOf(log, writeEmpty);
  // A warning about the width, then the error that stops the write.
  EXPECT_NE(std::string::npos, printed.find("libpng warning: ")) << printed;
  EXPECT_NE(std::string::npos, printed.find("libpng error: ")) << printed;

  std::string received;
  SetPngMessageCallback(
      [](void *context, const char *line) { *static_cast<std::string *>(context) += line; },
      &received);
  const std::string stillPrinted = StandardErrorOf(log, [&] {
    writeEmpty();
    std::thread([&] { writeEmpty(); }).join();
  });
  SetPngMessageCallback(nullptr, nullptr);
  EXPECT_EQ(printed, received);
  EXPECT_EQ(printed, stillPrinted);
  EXPECT_EQ(printed, StandardErrorOf(log, writeEmpty));
}

TEST_F(PngWriterTest, ExistingLargerFileIsReplacedFromTheStart) {
  const fs::path out = dir_ / "old.png";
  WriteFileBytes(out, Bytes(64 * 1024, 0xAB));
  const Bytes input = RandomPixels(2, 2, true, 4);

  ASSERT_TRUE(WritePng(Name(out).c_str(), 2, 2, input.data(), true, false, "new", nullptr, 0, 100));

  WalkChunks(ReadFileBytes(out));  // also fails on leftover bytes after IEND
  const Decoded png = Decode(out);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.pixels, input);
}

}  // namespace

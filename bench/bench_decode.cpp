// Decoding speed of the texture library, each figure stated as a ratio to
// memcpy of the same number of output bytes, measured in the same benchmark
// function: every iteration times the operation and a memcpy of that many
// bytes back to back (alternating which goes first), and the counter
// x_memcpy = memcpy time / operation time. 1.0 means memcpy speed, higher is
// faster. Reported times are those of the operation alone. PRS
// decompression is measured the same way, in bytes of output.
//
// Run with the usual Google Benchmark flags; without any, 9 repetitions are
// run and only their aggregates (mean, median, stddev, cv) are shown, followed
// by a summary of the medians against the project's targets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.h"
#include "prs_compressor.h"
#include "pvm_writer.h"
#include "pvr_internal.h"

namespace {

using bench::Clock;

// kTexels is 1,048,576, so one 16-bit image is 2 MiB, its RGB output 3 MiB and its RGBA output 4
// MiB.
constexpr int kSide = 1024;
constexpr size_t kTexels = size_t{kSide} * kSide;

// memcpy source and destination of a given size, allocated and touched once
// so that the baseline never pays for page faults.
struct CopyBuffers {
  std::vector<unsigned char> from, to;
};
// One buffer pair per distinct size lives in a function-local map for the rest of the process. The
// same size always returns the same pair, and the pairs are never freed.
CopyBuffers &BuffersFor(size_t bytes) {
  static std::map<size_t, std::unique_ptr<CopyBuffers>> buffers;
  // operator[] inserts an empty slot the first time a size is seen, which the check below then
  // fills.
  auto &slot = buffers[bytes];
  if (!slot) {
    slot = std::make_unique<CopyBuffers>();
    slot->from.assign(bytes, 0x5A);
    slot->to.assign(bytes, 0);
  }
  return *slot;
}

// Times `op` against memcpy of `bytes` bytes, interleaved. `after` runs
// untimed after each operation (to release what it allocated).
template <class Op, class After>
void VersusMemcpy(benchmark::State &state, size_t bytes, Op &&op,
                  After &&after) {
  // Fetched before the loop, so creating and touching the buffers never falls inside a
  // measurement.
  CopyBuffers &copy = BuffersFor(bytes);
  double opSeconds = 0, copySeconds = 0;
  // Flips every iteration so that any advantage of going first falls on both sides alike; with an
  // odd iteration count, the operation goes first once more.
  bool copyFirst = false;
  for (auto _ : state) {
    Clock::time_point t0, t1, t2, t3;
    if (copyFirst) {
      t0 = Clock::now();
      std::memcpy(copy.to.data(), copy.from.data(), bytes);
      // ClobberMemory makes the compiler treat memory as read and written, so the stores of the
      // copy and of the operation are not moved across the clock reads or dropped.
      benchmark::ClobberMemory();
      t1 = Clock::now();
      op();
      benchmark::ClobberMemory();
      t2 = Clock::now();
      copySeconds += bench::Seconds(t0, t1);
      opSeconds += bench::Seconds(t1, t2);
      // SetIterationTime feeds the manual time that UseManualTime in RegisterAll makes the library
      // report, so memcpy's share never enters the reported time.
      state.SetIterationTime(bench::Seconds(t1, t2));
    } else {
      t0 = Clock::now();
      op();
      benchmark::ClobberMemory();
      t1 = Clock::now();
      std::memcpy(copy.to.data(), copy.from.data(), bytes);
      benchmark::ClobberMemory();
      t3 = Clock::now();
      opSeconds += bench::Seconds(t0, t1);
      copySeconds += bench::Seconds(t1, t3);
      state.SetIterationTime(bench::Seconds(t0, t1));
    }
    // Runs outside both timed spans, so freeing the output is never measured.
    after();
    copyFirst = !copyFirst;
  }
  // A ratio of totals rather than a mean of per-iteration ratios: 2.0 ms of copying over 4.0 ms of
  // operation gives 0.5.
  state.counters["x_memcpy"] = copySeconds / opSeconds;
  // Bytes per iteration are the output size, so bytes_per_second is output bytes over operation
  // time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// For operations that allocate nothing, this passes a cleanup that does nothing.
template <class Op>
void VersusMemcpy(benchmark::State &state, size_t bytes, Op &&op) {
  VersusMemcpy(state, bytes, std::forward<Op>(op), [] {});
}

// ---- Inputs ------------------------------------------------------------------

const std::vector<uint16_t> &RandomTexels() {
  // Built once on first call and then shared: the top 16 bits of each draw from seed 7 fill all
  // 1,048,576 texels.
  static const std::vector<uint16_t> texels = [] {
    std::vector<uint16_t> t(kTexels);
    bench::Random random(7);
    for (auto &v : t) v = static_cast<uint16_t>(random.Next() >> 16);
    return t;
  }();
  return texels;
}

// One encoded image per format, made from MakeImage with seed 3 on first request. An empty vector
// marks a format not yet built, and the returned reference stays valid because map elements never
// move.
const std::vector<uint16_t> &ImageTexels(PixelFormat format) {
  static std::map<PixelFormat, std::vector<uint16_t>> cache;
  auto &slot = cache[format];
  if (slot.empty())
    slot = bench::EncodeTexels(bench::MakeImage(kSide, kSide, 3), kSide, kSide,
                               format);
  return slot;
}

const char *FormatName(PixelFormat format) {
  switch (format) {
    case PIXEL_RGB565: return "RGB565";
    case PIXEL_ARGB1555: return "ARGB1555";
    case PIXEL_ARGB4444: return "ARGB4444";
    case PIXEL_YUV422: return "YUV422";
    default: return "Bump";
  }
}

// The five formats each conversion benchmark is registered for, in registration order.
constexpr PixelFormat kFormats[] = {PIXEL_RGB565, PIXEL_ARGB1555,
                                    PIXEL_ARGB4444, PIXEL_YUV422, PIXEL_BUMP};

// ---- Detwiddling and VQ --------------------------------------------------------

void BM_DetwiddleSquare(benchmark::State &state) {
  const auto &src = RandomTexels();
  // Filled with 1 so the destination pages are already mapped before timing starts.
  std::vector<uint16_t> dst(kTexels, 1);
  VersusMemcpy(state, kTexels * 2, [&] {
    pvr::DetwiddleSquare(src.data(), dst.data(), kSide, kSide);
  });
}

void BM_DecodeVQ(benchmark::State &state) {
  // 2048 bytes is 256 entries of four 16-bit texels, and one index per 2x2 block gives kTexels / 4
  // = 262,144 indices. Both take the top byte of each draw, so every index falls within 0..255.
  std::vector<unsigned char> codebook(2048), indices(kTexels / 4);
  bench::Random random(11);
  for (auto &b : codebook) b = static_cast<unsigned char>(random.Next() >> 24);
  for (auto &b : indices) b = static_cast<unsigned char>(random.Next() >> 24);
  std::vector<uint16_t> dst(kTexels, 1);
  VersusMemcpy(state, kTexels * 2, [&] {
    pvr::DecodeVQ(codebook.data(), indices.data(), dst.data(), kSide, kSide);
  });
}

// ---- Pixel conversion -------------------------------------------------------------

void BM_ToRGB(benchmark::State &state, PixelFormat format) {
  // The conversion's signature takes a uint16_t **, so the cached data is passed through
  // const_cast; every iteration reuses the same cached buffer.
  uint16_t *texels = const_cast<uint16_t *>(ImageTexels(format).data());
  unsigned char *rgb = nullptr;
  VersusMemcpy(
      state, kTexels * 3,
      [&] {
        // rgb receives a buffer from ToRGB that the untimed cleanup frees, so allocation falls
        // inside the timed span and release does not.
        if (pvr::ToRGB(kSide, kSide, format, &texels, &rgb, nullptr, 1) != PVR_OK)
          state.SkipWithError("pvr::ToRGB failed");
      },
      [&] {
        std::free(rgb);
        // Reset so each call starts with a null output pointer.
        rgb = nullptr;
      });
}

void BM_ToRGBA(benchmark::State &state, PixelFormat format) {
  uint16_t *texels = const_cast<uint16_t *>(ImageTexels(format).data());
  unsigned char *rgba = nullptr;
  VersusMemcpy(
      state, kTexels * 4,
      [&] {
        if (pvr::ToRGBA(kSide, kSide, format, &texels, &rgba, 1) != PVR_OK)
          state.SkipWithError("pvr::ToRGBA failed");
      },
      [&] {
        std::free(rgba);
        rgba = nullptr;
      });
}

// ---- Whole textures through the library ----------------------------------------

struct WholeCase {
  const char *name;
  bench::TextureShape shape;
  // Chooses 4-byte RGBA output over 3-byte RGB, which also sets the size memcpy copies.
  bool rgba;
  bool callerDescribed;  // read with the Raw form (no header with this layout)
};

// Builds the file once before timing and reads it from memory through fmemopen, so no disk access
// is timed. Each iteration rewinds the same stream.
void BM_ReadTexture(benchmark::State &state, WholeCase c) {
  const pvrtest::Bytes file = bench::BuildPvr(c.shape);
  // fmemopen takes a non-const pointer; the stream is opened read-only.
  FILE *stream = fmemopen(const_cast<uint8_t *>(file.data()), file.size(), "rb");
  if (!stream) {
    state.SkipWithError("fmemopen failed");
    return;
  }
  const size_t pixels = static_cast<size_t>(c.shape.width) * c.shape.height;
  const size_t bytes = pixels * (c.rgba ? 4 : 3);
  unsigned char *out = nullptr;
  VersusMemcpy(
      state, bytes,
      [&] {
        std::fseek(stream, 0, SEEK_SET);
        int32_t width = 0, height = 0;
        PvrResult result;
        // The Raw readers take the layout from the shape instead of a header. The header readers
        // fill width and height, which are not checked here.
        if (c.callerDescribed)
          result = c.rgba
                       ? PvrReadRawRGBAFromFile(stream, c.shape.width,
                                                c.shape.height, c.shape.format,
                                                c.shape.encoding, c.shape.mipmaps,
                                                &out, nullptr)
                       : PvrReadRawRGBFromFile(stream, c.shape.width,
                                               c.shape.height, c.shape.format,
                                               c.shape.encoding, c.shape.mipmaps,
                                               &out, nullptr, nullptr);
        else
          result = c.rgba ? PvrReadRGBAFromFile(stream, &width, &height, &out,
                                                nullptr)
                          : PvrReadRGBFromFile(stream, &width, &height, &out,
                                               nullptr, nullptr);
        if (result != PVR_OK) state.SkipWithError("read failed");
      },
      [&] {
        std::free(out);
        out = nullptr;
      });
  // Closed after every iteration is done; file is declared earlier, so the buffer outlives the
  // stream.
  std::fclose(stream);
}

// ---- PRS decompression ------------------------------------------------------------

// A texture archive of about 3 MB as games ship them: image-like textures in
// the layouts games use, packed into a PVM and compressed by the test
// compressor. Sizes are output bytes: bytes_per_second is output MB/s.
struct PrsArchive {
  pvrtest::Bytes compressed;
  size_t size = 0;  // decompressed
};

// Built once. Each shape goes through BuildPvr, and only bytes 8 and 9 plus everything from offset
// 16 are kept as the entry's pixel byte, type byte and data block. Entries are numbered 0..8 and
// named texture0..texture8.
const PrsArchive &CompressedArchive() {
  static const PrsArchive archive = [] {
    // Fields in order: width, height, format, encoding, mipmaps, seed; lengthField keeps its
    // default of 0.
    const bench::TextureShape shapes[] = {
        {512, 512, PIXEL_RGB565, ENC_TWIDDLE, true, 21},
        {512, 512, PIXEL_ARGB1555, ENC_TWIDDLE, false, 22},
        {512, 256, PIXEL_ARGB4444, ENC_RECTANGLE, false, 23},
        {1024, 1024, PIXEL_RGB565, ENC_VQ, true, 24},
        {256, 256, PIXEL_RGB565, ENC_TWIDDLE, true, 25},
        {256, 256, PIXEL_ARGB4444, ENC_TWIDDLE, true, 26},
        {256, 256, PIXEL_ARGB1555, ENC_TWIDDLE, false, 27},
        {64, 64, PIXEL_RGB565, ENC_SMALLVQ128, false, 28},
        {512, 512, PIXEL_RGB565, ENC_TWIDDLE, false, 29},
    };
    pvrtest::PvmFile archive;
    for (const bench::TextureShape &shape : shapes) {
      // The archive stores the texture's PVRT fields and data block.
      const pvrtest::Bytes file = bench::BuildPvr(shape);
      pvrtest::PvrFile texture;
      texture.pixelByte = file[8];
      texture.typeByte = file[9];
      texture.width = static_cast<uint16_t>(shape.width);
      texture.height = static_cast<uint16_t>(shape.height);
      texture.data.assign(file.begin() + 16, file.end());
      const size_t number = archive.entries.size();
      archive.entries.push_back(pvrtest::TableEntry(
          static_cast<uint16_t>(number), "texture" + std::to_string(number),
          texture));
    }
    const pvrtest::Bytes pvm = pvrtest::BuildPvm(archive);
    // size is the uncompressed PVM length, which sets the memcpy size and is checked against every
    // decompression.
    return PrsArchive{pvrtest::PrsCompress(pvm), pvm.size()};
  }();
  return archive;
}

void BM_DecompressPrs(benchmark::State &state) {
  const PrsArchive &archive = CompressedArchive();
  unsigned char *out = nullptr;
  VersusMemcpy(
      state, archive.size,
      [&] {
        size_t size = 0;
        // A run fails if decompression reports an error or produces any length other than the
        // original PVM's.
        if (PvrDecompressPrs(archive.compressed.data(),
                             archive.compressed.size(), PVR_PRS_DEFAULT_LIMIT,
                             &out, &size) != PVR_OK ||
            size != archive.size)
          state.SkipWithError("PvrDecompressPrs failed");
      },
      [&] {
        std::free(out);
        out = nullptr;
      });
  // out_MB is in decimal megabytes; out_per_in is the compression ratio, so 3 MB out of 1 MB in
  // gives 3.0.
  state.counters["out_MB"] = static_cast<double>(archive.size) / 1e6;
  state.counters["out_per_in"] =
      static_cast<double>(archive.size) / archive.compressed.size();
}

// Every benchmark uses manual time because VersusMemcpy reports only the operation's share through
// SetIterationTime; without it, the library would time whole iterations, memcpy included.
void RegisterAll() {
  auto configure = [](benchmark::internal::Benchmark *b) {
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
  };
  configure(benchmark::RegisterBenchmark("detwiddle/square_1024",
                                         BM_DetwiddleSquare));
  configure(benchmark::RegisterBenchmark("vq/decode_1024_256entries_random",
                                         BM_DecodeVQ));
  for (PixelFormat f : kFormats)
    configure(benchmark::RegisterBenchmark(
        (std::string("convert/ToRGB_") + FormatName(f)).c_str(), BM_ToRGB, f));
  for (PixelFormat f : kFormats)
    configure(benchmark::RegisterBenchmark(
        (std::string("convert/ToRGBA_") + FormatName(f)).c_str(), BM_ToRGBA,
        f));

  // Only the 1024 small-VQ case sets callerDescribed and goes through the Raw readers.
  const WholeCase cases[] = {
      {"read/twiddled_RGB565_1024", {kSide, kSide, PIXEL_RGB565, ENC_TWIDDLE, false, 5}, false, false},
      {"read/rectangle_ARGB4444_1024_rgba", {kSide, kSide, PIXEL_ARGB4444, ENC_RECTANGLE, false, 6}, true, false},
      {"read/vq_RGB565_1024", {kSide, kSide, PIXEL_RGB565, ENC_VQ, false, 7}, false, false},
      {"read/smallvq128_RGB565_1024_raw", {kSide, kSide, PIXEL_RGB565, ENC_SMALLVQ128, false, 8}, false, true},
      {"read/smallvq128_RGB565_64", {64, 64, PIXEL_RGB565, ENC_SMALLVQ128, false, 9}, false, false},
      {"read/twiddled_mip_RGB565_1024", {kSide, kSide, PIXEL_RGB565, ENC_TWIDDLE, true, 10}, false, false},
      {"read/vq_mip_RGB565_1024", {kSide, kSide, PIXEL_RGB565, ENC_VQ, true, 11}, false, false},
      {"read/twiddled_YUV422_512", {512, 512, PIXEL_YUV422, ENC_TWIDDLE, false, 12}, false, false},
  };
  for (const WholeCase &c : cases)
    configure(benchmark::RegisterBenchmark(c.name, BM_ReadTexture, c));
  configure(benchmark::RegisterBenchmark("prs/decompress_archive_3MB",
                                         BM_DecompressPrs));
}

// Prints every run as usual, then one line per benchmark: the median ratio to
// memcpy and, where the project sets one, the target and whether it is met.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Collects one row per benchmark: the median aggregate when repetitions ran, or the plain run
  // when repetitions is 1 or less. Runs without an x_memcpy counter are skipped.
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate &&
                          run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration &&
                          run.repetitions <= 1;
      if (!median && !single) continue;
      auto it = run.counters.find("x_memcpy");
      if (it == run.counters.end()) continue;
      // GetAdjustedRealTime is in the benchmark's time unit, microseconds as set in RegisterAll.
      rows_.push_back({run.run_name.function_name, it->second.value,
                       run.GetAdjustedRealTime(), run.error_occurred});
    }
  }

  // Targets follow the name prefix, 0.5 for detwiddle and 0.25 for convert. Other rows print "-"
  // with no verdict, and a run that hit an error shows ERROR instead of a comparison.
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nSummary (medians; x_memcpy = memcpy time / op time, higher "
                "is faster)\n");
    std::printf("%-42s %12s %10s %8s  %s\n", "benchmark", "time (us)",
                "x_memcpy", "target", "verdict");
    for (const Row &row : rows_) {
      double target = 0;
      if (row.name.rfind("detwiddle/", 0) == 0) target = 0.5;
      if (row.name.rfind("convert/", 0) == 0) target = 0.25;
      char targetText[16] = "-";
      const char *verdict = "";
      if (target > 0) {
        std::snprintf(targetText, sizeof targetText, ">= %.2f", target);
        verdict = row.error ? "ERROR" : row.ratio >= target ? "MEETS" : "MISSES";
      }
      std::printf("%-42s %12.1f %10.3f %8s  %s\n", row.name.c_str(), row.time,
                  row.ratio, targetText, verdict);
    }
    std::fflush(stdout);
  }

 private:
  struct Row {
    std::string name;
    double ratio;
    double time;
    bool error;
  };
  std::vector<Row> rows_;
};

}  // namespace

// Appends the defaults only when no argument starts with --benchmark_repetitions; 23 is that
// prefix's length, so --benchmark_repetitions=3 also counts.
int main(int argc, char **argv) {
  // Defaults unless the caller chose: 9 repetitions, aggregates only.
  std::vector<char *> args(argv, argv + argc);
  bool repetitionsGiven = false;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0)
      repetitionsGiven = true;
  // Static writable arrays give argv-style char pointers that stay valid for the whole run.
  static char repetitions[] = "--benchmark_repetitions=9";
  static char aggregates[] = "--benchmark_display_aggregates_only=true";
  if (!repetitionsGiven) {
    args.push_back(repetitions);
    args.push_back(aggregates);
  }
  // count excludes the null terminator pushed next, as argc excludes argv's.
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  // Initialize removes the flags it consumes, so anything left besides the program name is
  // unrecognised and ends the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  RegisterAll();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// End-to-end cost of a conversion against a libpng-only baseline, and peak
// memory of the converter process.
//
// Single textures (in this process): Texmill's path is what the converter
// does per file (PvrGetInfo, the one-level PvrReadRGB / PvrReadRGBA from the
// file, WritePng with the comment, free); the baseline writes the same pixels,
// decoded beforehand, with libpng directly at the same settings (level 9,
// default filters, the same comment). Repetitions interleave the two sides
// and alternate which goes first; medians and their ratio are reported, on
// CPU time of this process (the verdict: other users of a shared machine
// disturb it far less than wall-clock time) and on wall-clock time.
//
// Batches (separate processes): the `texmill` binary converts a folder in
// quiet mode, as it is, with -j1 and with -j2; the baseline is
// bench_png_baseline, a small executable that reads the same images as
// pre-decoded raw pixel files and writes them with libpng one after another.
// Both sides start one process, enumerate one folder, read every file and
// write every PNG, so process start-up and file access are counted on both
// sides. Two folders: 500 textures of 64 x 64 in six kinds, and 40 twiddled
// RGB565 textures of 512 x 512. Wall-clock time is what -j shortens; the
// load average of the machine is printed beside the results, since other
// processes take processors away from -j.
//
// Memory: ru_maxrss of `texmill` converting (a) a 1024 x 1024 rectangle
// whose length field claims 2 GiB, in a sparse 2.2 GB file, and (b) a
// 1024 x 1024 mipmapped twiddled texture, against an allowance over an idle
// baseline process (start-up alone): the texel bytes the levels occupy, the
// largest level's pixels and 2 MiB. The baseline process writing (b)'s
// pixels from raw is shown next to it. (c) a folder of four copies of (b)
// with -j1 and -j2: -j2 may take twice -j1's figure over the idle process,
// plus 2 MiB.
//
// Pixel content everywhere: smooth gradients and waves with +-6 levels of
// noise (bench_common.h), which compresses like real texture art.
//
// Archives (separate processes): the batch's textures as loose files, in one
// PVM archive and in that archive PRS-compressed, each converted by the
// `texmill` binary; the loose files are the baseline.
//
//   bench_e2e [--reps N] [--batch-reps N] [--texmill PATH] [--keep]
//             [--only-single | --only-batch | --only-archives | --only-memory]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <texmill/pvr.h>

#include "bench_common.h"
#include "png_writer.h"
#include "prs_compressor.h"
#include "pvm_writer.h"
#include "raw_pixels.h"

extern char **environ;

namespace {

using bench::Clock;
using bench::Median;
using bench::Seconds;

struct Options {
  int reps = 9;
  int batchReps = 5;
  std::string texmill = TEXMILL_EXE;
  bool keep = false;
};

std::string MakeWorkDir() {
  for (const char *base : {"/dev/shm", "/tmp"}) {
    std::string pattern = std::string(base) + "/texmill-bench-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) return buffer.data();
  }
  std::perror("mkdtemp");
  std::exit(1);
}

void MakeDir(const std::string &path) { mkdir(path.c_str(), 0755); }

bool WriteBytes(const std::string &path, const pvrtest::Bytes &bytes) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

pvrtest::Bytes ReadBytes(const std::string &path) {
  pvrtest::Bytes bytes;
  if (FILE *file = std::fopen(path.c_str(), "rb")) {
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
      bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
  }
  return bytes;
}

bool HasAlpha(PixelFormat format) {
  return format == PIXEL_ARGB1555 || format == PIXEL_ARGB4444;
}

// Decodes level 0 through the library (the pixels the baseline writes).
bool DecodeForBaseline(const std::string &path, PixelFormat format,
                       unsigned char **pixels, int32_t *width,
                       int32_t *height) {
  return (HasAlpha(format)
              ? PvrReadRGBA(path.c_str(), width, height, pixels, nullptr)
              : PvrReadRGB(path.c_str(), width, height, pixels, nullptr,
                           nullptr)) == PVR_OK;
}

// ---- Child processes ---------------------------------------------------------------

struct ChildRun {
  bool ok = false;
  double wall = 0;        // seconds
  double cpu = 0;         // user + system seconds
  long maxRssKiB = 0;
};

ChildRun Spawn(const std::vector<std::string> &args, const std::string &log) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  ChildRun run;
  pid_t pid;
  const Clock::time_point start = Clock::now();
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return run;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.wall = Seconds(start, Clock::now());
  posix_spawn_file_actions_destroy(&actions);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 +
            usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
  run.maxRssKiB = usage.ru_maxrss;  // KiB on Linux
  return run;
}

int CountFiles(const std::string &dir, const std::string &extension) {
  return static_cast<int>(bench::ListFiles(dir, extension).size());
}

const char *Verdict(double ratio, double limit) {
  return ratio <= limit ? "MEETS" : "MISSES";
}

// ---- Single textures ---------------------------------------------------------------

struct Workload {
  const char *name;
  bench::TextureShape shape;
};

double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// One timed call: wall and CPU seconds of this process.
struct Timing {
  double wall, cpu;
};
template <class F>
Timing Time(F &&f) {
  const double c0 = ProcessCpuSeconds();
  const Clock::time_point w0 = Clock::now();
  f();
  return {Seconds(w0, Clock::now()), ProcessCpuSeconds() - c0};
}

void RunSingle(const Workload &w, const std::string &dir, int reps) {
  const std::string pvr = dir + "/in.pvr";
  const std::string outTexmill = dir + "/texmill.png";
  const std::string outBaseline = dir + "/baseline.png";
  if (!WriteBytes(pvr, bench::BuildPvr(w.shape))) {
    std::fprintf(stderr, "cannot write %s\n", pvr.c_str());
    std::exit(1);
  }
  unsigned char *pixels = nullptr;
  int32_t width = 0, height = 0;
  if (!DecodeForBaseline(pvr, w.shape.format, &pixels, &width, &height)) {
    std::fprintf(stderr, "%s: the library cannot read the texture\n", w.name);
    std::exit(1);
  }
  const bool alpha = HasAlpha(w.shape.format);

  double readSeconds = 0;
  auto texmillPath = [&] {
    int32_t info[4];
    PixelFormat format;
    Encoding encoding;
    uint32_t globalIndex;
    PvrGetInfo(pvr.c_str(), &info[0], &info[1], &format, &encoding, &info[2],
               &globalIndex, &info[3]);
    const bool hasAlpha = HasAlpha(format);
    unsigned char *level = nullptr;
    int32_t levelsWanted = 1, w2 = 0, h2 = 0;
    // CPU time, like the totals it is set against in the floor column.
    const double read0 = ProcessCpuSeconds();
    const PvrResult read =
        hasAlpha ? PvrReadRGBA(pvr.c_str(), &w2, &h2, &level, &levelsWanted)
                 : PvrReadRGB(pvr.c_str(), &w2, &h2, &level, nullptr,
                              &levelsWanted);
    readSeconds = ProcessCpuSeconds() - read0;
    if (read != PVR_OK ||
        !WritePng(outTexmill.c_str(), w2, h2, level, hasAlpha, false,
                  bench::kPngComment, nullptr, 0, 100)) {
      std::fprintf(stderr, "%s: Texmill path failed\n", w.name);
      std::exit(1);
    }
    std::free(level);
  };
  auto baselinePath = [&] {
    if (!bench::WriteBaselinePng(outBaseline.c_str(), width, height, pixels,
                                 alpha, bench::kPngComment)) {
      std::fprintf(stderr, "%s: baseline failed\n", w.name);
      std::exit(1);
    }
  };

  texmillPath();  // warm-up: file cache, allocator, libpng's first use
  baselinePath();
  std::vector<double> tWall, bWall, tCpu, bCpu, reads, pairs;
  for (int i = 0; i < reps; ++i) {
    Timing t, b;
    if (i % 2 == 0) {
      t = Time(texmillPath);
      b = Time(baselinePath);
    } else {
      b = Time(baselinePath);
      t = Time(texmillPath);
    }
    tWall.push_back(t.wall);
    bWall.push_back(b.wall);
    tCpu.push_back(t.cpu);
    bCpu.push_back(b.cpu);
    reads.push_back(readSeconds);
    pairs.push_back(t.cpu / b.cpu);
  }
  std::free(pixels);

  const bool identical = ReadBytes(outTexmill) == ReadBytes(outBaseline);
  const double cpuRatio = Median(tCpu) / Median(bCpu);
  const double wallRatio = Median(tWall) / Median(bWall);
  const double readShare = 1 + Median(reads) / Median(bCpu);
  std::printf("%-36s %9.1f %9.1f %8.2f %7.4f %7.4f %7.4f %7.4f  %-6s %s\n",
              w.name, Median(tCpu) * 1e3, Median(bCpu) * 1e3,
              Median(reads) * 1e3, cpuRatio, Median(pairs), wallRatio,
              readShare, Verdict(cpuRatio, 1.03),
              identical ? "same bytes" : "OUTPUT DIFFERS");
}

// ---- Batches -------------------------------------------------------------------------

struct BatchKind {
  PixelFormat format;
  Encoding encoding;
  bool mipmaps;
};

const BatchKind kBatchKinds[] = {
    {PIXEL_RGB565, ENC_TWIDDLE, false},   {PIXEL_ARGB1555, ENC_TWIDDLE, true},
    {PIXEL_ARGB4444, ENC_RECTANGLE, false}, {PIXEL_RGB565, ENC_VQ, true},
    {PIXEL_RGB565, ENC_SMALLVQ128, false}, {PIXEL_YUV422, ENC_TWIDDLE, false},
};
constexpr int kBatchCount = 500;

// Texture i of the batch: 64 x 64, the six kinds in turn.
bench::TextureShape BatchShape(int i) {
  const BatchKind &k = kBatchKinds[i % 6];
  return {64, 64, k.format, k.encoding, k.mipmaps,
          static_cast<uint32_t>(1000 + i)};
}

std::string BatchName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "tex%03d", i);
  return name;
}

// A folder of textures, converted by texmill with each of several option
// sets and written by the baseline from raw pixels.
struct BatchSpec {
  const char *name;         // folder prefix
  const char *description;  // printed with the results
  int count;
  bench::TextureShape (*shape)(int i);  // texture i of the folder
};

// A texmill command of a batch comparison: its options after the folders,
// and the verdict limit of its wall and CPU ratios to the baseline (0: no
// verdict on that ratio).
struct Variant {
  const char *label;
  std::vector<std::string> options;
  double wallLimit;
  double cpuLimit;
};

std::string LoadAverage() {
  std::string text;
  if (FILE *file = std::fopen("/proc/loadavg", "r")) {
    char buffer[128];
    if (std::fgets(buffer, sizeof buffer, file)) text = buffer;
    std::fclose(file);
  }
  // The 1-, 5- and 15-minute averages.
  size_t fields = 0, at = 0;
  while (at < text.size() && fields < 3)
    if (text[at++] == ' ') ++fields;
  return text.substr(0, at > 0 && fields == 3 ? at - 1 : at);
}

void RunBatch(const Options &options, const std::string &root,
              const BatchSpec &spec, const std::vector<Variant> &variants) {
  const std::string base = root + "/" + spec.name;
  const std::string pvrDir = base + "_pvr", rawDir = base + "_raw",
                    outBaseline = base + "_out_baseline", log = base + ".log";
  MakeDir(pvrDir);
  MakeDir(rawDir);
  MakeDir(outBaseline);
  for (int i = 0; i < spec.count; ++i) {
    const bench::TextureShape shape = spec.shape(i);
    const std::string name = BatchName(i);
    const std::string pvr = pvrDir + "/" + name + ".pvr";
    WriteBytes(pvr, bench::BuildPvr(shape));
    unsigned char *pixels = nullptr;
    int32_t width = 0, height = 0;
    if (!DecodeForBaseline(pvr, shape.format, &pixels, &width, &height)) {
      std::fprintf(stderr, "batch: the library cannot read %s\n", pvr.c_str());
      std::exit(1);
    }
    bench::WriteRawPixels(rawDir + "/" + name + ".raw", width, height,
                          HasAlpha(shape.format) ? 4 : 3, pixels);
    std::free(pixels);
  }

  const std::vector<std::string> baselineCommand = {BASELINE_EXE, "batch",
                                                    rawDir, outBaseline};
  Spawn(baselineCommand, log);
  // One run of each variant first: it checks that texmill converts the
  // folder into the baseline's bytes, and warms the file cache.
  std::vector<std::vector<std::string>> commands;
  for (size_t v = 0; v < variants.size(); ++v) {
    const std::string out = base + "_out_" + std::to_string(v);
    MakeDir(out);
    std::vector<std::string> command = {options.texmill, pvrDir, out, "-q"};
    command.insert(command.end(), variants[v].options.begin(),
                   variants[v].options.end());
    const ChildRun check = Spawn(command, log);
    int identical = 0;
    for (const std::string &name : bench::ListFiles(outBaseline, ".png"))
      identical += ReadBytes(out + "/" + name) ==
                   ReadBytes(outBaseline + "/" + name);
    if (!check.ok || identical != spec.count) {
      std::printf("\nBatch %s: `%s` did not convert the folder into the "
                  "baseline's bytes (%s, %d of %d identical; see %s)\n",
                  spec.name, variants[v].label, check.ok ? "exit 0" : "failed",
                  identical, spec.count, log.c_str());
      std::exit(1);
    }
    commands.push_back(command);
  }

  // Each repetition runs the baseline and every variant once, the order
  // rotating from one repetition to the next.
  const std::string loadBefore = LoadAverage();
  const size_t sides = variants.size() + 1;  // the last one: the baseline
  std::vector<std::vector<double>> wall(sides), cpu(sides), pairs(sides);
  bool allOk = true;
  for (int rep = 0; rep < options.batchReps; ++rep) {
    std::vector<ChildRun> runs(sides);
    for (size_t k = 0; k < sides; ++k) {
      const size_t side = (k + rep) % sides;
      runs[side] = Spawn(side < variants.size() ? commands[side]
                                                : baselineCommand,
                         log);
      allOk = allOk && runs[side].ok;
    }
    for (size_t side = 0; side < sides; ++side) {
      wall[side].push_back(runs[side].wall);
      cpu[side].push_back(runs[side].cpu);
      pairs[side].push_back(runs[side].wall / runs.back().wall);
    }
  }
  const std::string loadAfter = LoadAverage();

  const bench::TextureShape first = spec.shape(0);
  std::printf("\nBatch: %d textures of %dx%d, %s\n", spec.count, first.width,
              first.height, spec.description);
  std::printf("  %d repetitions, order rotating; medians; cpu = user + system "
              "time of the process; load average before %s, after %s "
              "(%d processors)\n",
              options.batchReps, loadBefore.c_str(), loadAfter.c_str(),
              static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
  std::printf("  %-14s %10s %10s %8s %8s %10s  %s\n", "", "wall (ms)",
              "cpu (ms)", "wall x", "cpu x", "best wall", "verdict");
  const double baseWall = Median(wall.back()), baseCpu = Median(cpu.back());
  std::printf("  %-14s %10.1f %10.1f\n", "libpng only", baseWall * 1e3,
              baseCpu * 1e3);
  for (size_t v = 0; v < variants.size(); ++v) {
    const Variant &variant = variants[v];
    const double wallRatio = Median(wall[v]) / baseWall;
    const double cpuRatio = Median(cpu[v]) / baseCpu;
    double best = pairs[v].front();
    for (double pair : pairs[v]) best = pair < best ? pair : best;
    std::string verdict;
    if (variant.wallLimit > 0) {
      char text[64];
      std::snprintf(text, sizeof text, "wall <= %.2f: %s", variant.wallLimit,
                    Verdict(wallRatio, variant.wallLimit));
      verdict += text;
    }
    if (variant.cpuLimit > 0) {
      char text[64];
      std::snprintf(text, sizeof text, "%scpu <= %.2f: %s",
                    verdict.empty() ? "" : "; ", variant.cpuLimit,
                    Verdict(cpuRatio, variant.cpuLimit));
      verdict += text;
    }
    std::printf("  %-14s %10.1f %10.1f %8.4f %8.4f %10.4f  %s\n",
                variant.label, Median(wall[v]) * 1e3, Median(cpu[v]) * 1e3,
                wallRatio, cpuRatio, best, verdict.c_str());
  }
  std::printf("  wall x, cpu x: ratio of the medians to libpng only; best "
              "wall: the lowest ratio of one repetition%s\n",
              allOk ? "" : "  (SOME RUNS FAILED, see log)");
  std::fflush(stdout);
}

void RunBatches(const Options &options, const std::string &root) {
  const std::vector<Variant> variants = {
      {"texmill", {}, 0, 1.03},
      {"texmill -j1", {"-j1"}, 1.03, 1.03},
      {"texmill -j2", {"-j2"}, 0.60, 0},
  };
  const BatchSpec small = {
      "small",
      "6 kinds in turn: twiddled RGB565, twiddled mip ARGB1555, rectangle "
      "ARGB4444, VQ mip RGB565, small VQ RGB565, twiddled YUV422",
      kBatchCount, BatchShape};
  const BatchSpec large = {"large", "twiddled RGB565", 40, [](int i) {
                             return bench::TextureShape{
                                 512, 512, PIXEL_RGB565, ENC_TWIDDLE, false,
                                 static_cast<uint32_t>(2000 + i)};
                           }};
  RunBatch(options, root, small, variants);
  RunBatch(options, root, large, variants);
}

// ---- Memory --------------------------------------------------------------------------

// Each measurement goes through bench_launch, so that this process's own
// resident pages are not counted (see launch.cpp). Returns the peak in KiB,
// or -1.
double PeakOf(std::vector<std::string> args, const std::string &dir,
              const std::string &log) {
  const std::string result = dir + "/launch.txt";
  args.insert(args.begin(), {LAUNCH_EXE, result});
  Spawn(args, log);
  long kib = -1;
  double cpu = 0;
  int status = -1;
  if (FILE *f = std::fopen(result.c_str(), "r")) {
    if (std::fscanf(f, "%ld %lf %d", &kib, &cpu, &status) != 3) kib = -1;
    std::fclose(f);
  }
  std::remove(result.c_str());
  if (status != 0) std::printf("  (a measured command failed: %s)\n", args[2].c_str());
  return static_cast<double>(kib);
}

// One texture converted by `texmill <file> <out> -q`.
struct MemoryCase {
  const char *name;
  std::string pvr;
  double neededKiB;  // the texel bytes its levels occupy (PvrDataSize)
  double pixelsKiB;  // the largest level's pixels as delivered (RGB)
  std::vector<double> peaks;
};

void RunMemory(const Options &options, const std::string &root) {
  const std::string dir = root + "/mem", log = root + "/mem.log";
  MakeDir(dir);
  MakeDir(dir + "/out");
  const double kib = 1024.0;

  // (a) A 1024 x 1024 RGB565 rectangle whose length field claims 2 GiB of
  // texel data, in a sparse file that really is 2.2 GB long: the claim must
  // cost neither memory nor reading time.
  bench::TextureShape claim{1024, 1024, PIXEL_RGB565, ENC_RECTANGLE, false, 22};
  claim.lengthField = 0x80000007u;  // data size INT32_MAX
  const std::string claimPath = dir + "/claim.pvr";
  WriteBytes(claimPath, bench::BuildPvr(claim));
  if (truncate(claimPath.c_str(), 2200000000) != 0) std::perror("truncate");

  // (b) A mipmapped 1024 x 1024 twiddled RGB565 texture, next to the
  // libpng-only process writing the same image from raw pixels.
  const bench::TextureShape mip{1024, 1024, PIXEL_RGB565, ENC_TWIDDLE, true, 21};
  const std::string mipPath = dir + "/mip.pvr", raw = dir + "/mip.raw";
  WriteBytes(mipPath, bench::BuildPvr(mip));
  unsigned char *pixels = nullptr;
  int32_t width = 0, height = 0;
  DecodeForBaseline(mipPath, mip.format, &pixels, &width, &height);
  bench::WriteRawPixels(raw, width, height, 3, pixels);
  std::free(pixels);

  const double pixelsKiB = 1024.0 * 1024 * 3 / kib;
  MemoryCase cases[] = {
      {"(a) rectangle, 2 GiB claimed, sparse file", claimPath,
       PvrDataSize(1024, 1024, PIXEL_RGB565, ENC_RECTANGLE, 0) / kib, pixelsKiB, {}},
      {"(b) twiddled with mipmaps", mipPath,
       PvrDataSize(1024, 1024, PIXEL_RGB565, ENC_TWIDDLE, 1) / kib, pixelsKiB, {}},
  };
  // (c) Four copies of (b) in a folder, converted one at a time and two at
  // a time.
  const std::string four = dir + "/four";
  MakeDir(four);
  MakeDir(four + "/out");
  const pvrtest::Bytes mipBytes = ReadBytes(mipPath);
  for (const char *name : {"/a.pvr", "/b.pvr", "/c.pvr", "/d.pvr"})
    WriteBytes(four + name, mipBytes);

  std::vector<double> idle, base, oneAtATime, twoAtATime;
  for (int i = 0; i < 3; ++i) {
    for (MemoryCase &c : cases)
      c.peaks.push_back(PeakOf({options.texmill, c.pvr, dir + "/out", "-q"}, dir, log));
    base.push_back(PeakOf({BASELINE_EXE, "single", raw, dir + "/baseline.png"}, dir, log));
    idle.push_back(PeakOf({BASELINE_EXE, "idle"}, dir, log));
    oneAtATime.push_back(
        PeakOf({options.texmill, four, four + "/out", "-q", "-j1"}, dir, log));
    twoAtATime.push_back(
        PeakOf({options.texmill, four, four + "/out", "-q", "-j2"}, dir, log));
  }
  for (const char *png : {"/out/claim.png", "/out/mip.png"}) {
    struct stat st;
    if (stat((dir + png).c_str(), &st) != 0 || st.st_size == 0)
      std::printf("  (no output: %s)\n", png);
  }

  const double floor = Median(idle), basePeak = Median(base);
  std::printf("\nPeak memory of `texmill <file> <dir> -q` (ru_maxrss, median of 3), "
              "1024x1024 RGB565 textures.\n"
              "Allowance: idle process + the texel bytes the levels occupy + the "
              "largest level's RGB pixels + 2 MiB.\n");
  std::printf("  idle process (start-up)   %8.0f KiB\n", floor);
  std::printf("%-44s %9s %9s %9s %9s  %s\n", "  texture", "peak", "over idle",
              "allowance", "margin", "verdict");
  for (const MemoryCase &c : cases) {
    const double peak = Median(c.peaks);
    const double allowance = floor + c.neededKiB + c.pixelsKiB + 2048;
    std::printf("  %-42s %9.0f %9.0f %9.0f %+9.0f  %s\n", c.name, peak,
                peak - floor, allowance, allowance - peak,
                peak <= allowance ? "MEETS" : "MISSES");
  }
  std::printf("  (figures in KiB; texel bytes %.0f and %.0f, pixels %.0f)\n",
              cases[0].neededKiB, cases[1].neededKiB, pixelsKiB);
  std::printf("  baseline process (libpng) on (b)'s pixels: %.0f KiB; "
              "texmill minus baseline: %.0f KiB\n",
              basePeak, Median(cases[1].peaks) - basePeak);
  // Two files at a time may take twice what one file takes over the idle
  // process, and a little for the second thread and the held output.
  const double one = Median(oneAtATime), two = Median(twoAtATime);
  const double twoAllowance = floor + 2 * (one - floor) + 2048;
  std::printf("  (c) four copies of (b) in a folder: -j1 %.0f KiB, -j2 %.0f "
              "KiB; allowance for -j2 (idle + 2 x (-j1 - idle) + 2 MiB) "
              "%.0f KiB, margin %+.0f  %s\n",
              one, two, twoAllowance, twoAllowance - two,
              two <= twoAllowance ? "MEETS" : "MISSES");
}

// ---- Archives ------------------------------------------------------------------------

// The batch's textures as loose files (the baseline), packed into one PVM
// archive, and in that archive PRS-compressed, each converted by the texmill
// binary in quiet mode: what reading entries out of an archive, and
// decompressing it first, cost against the same textures as files.
void RunArchives(const Options &options, const std::string &root) {
  const std::string looseDir = root + "/archive_loose",
                    pvm = root + "/set.pvm", prs = root + "/SET.PVM.PRS",
                    log = root + "/archive.log";
  MakeDir(looseDir);
  pvrtest::PvmFile archive;
  for (int i = 0; i < kBatchCount; ++i) {
    const pvrtest::Bytes file = bench::BuildPvr(BatchShape(i));
    WriteBytes(looseDir + "/" + BatchName(i) + ".pvr", file);
    // The archive stores the texture's PVRT fields and data block.
    pvrtest::PvrFile texture;
    texture.pixelByte = file[8];
    texture.typeByte = file[9];
    texture.width = 64;
    texture.height = 64;
    texture.data.assign(file.begin() + 16, file.end());
    archive.entries.push_back(
        pvrtest::TableEntry(static_cast<uint16_t>(i), BatchName(i), texture));
  }
  const pvrtest::Bytes pvmBytes = pvrtest::BuildPvm(archive);
  const pvrtest::Bytes prsBytes = pvrtest::PrsCompress(pvmBytes);
  WriteBytes(pvm, pvmBytes);
  WriteBytes(prs, prsBytes);

  struct Side {
    const char *label;
    std::string source, out, pngDir;
    std::vector<double> wall, cpu;
    double peak;
  };
  Side sides[] = {
      {"loose files", looseDir, root + "/archive_out_loose", "", {}, {}, 0},
      {"archive", pvm, root + "/archive_out_pvm", "/set", {}, {}, 0},
      {"compressed", prs, root + "/archive_out_prs", "/SET", {}, {}, 0},
  };
  for (Side &side : sides) {
    MakeDir(side.out);
    side.pngDir = side.out + side.pngDir;
    // One run first: it checks the conversion and warms the file cache.
    const ChildRun check = Spawn({options.texmill, side.source, side.out, "-q"}, log);
    if (!check.ok || CountFiles(side.pngDir, ".png") != kBatchCount) {
      std::printf("\nArchives: texmill did not convert %s (see %s)\n",
                  side.source.c_str(), log.c_str());
      std::exit(1);
    }
  }
  bool allOk = true;
  for (int rep = 0; rep < options.batchReps; ++rep) {
    // Each repetition starts with another side.
    for (int k = 0; k < 3; ++k) {
      Side &side = sides[(rep + k) % 3];
      const ChildRun run =
          Spawn({options.texmill, side.source, side.out, "-q"}, log);
      allOk = allOk && run.ok;
      side.wall.push_back(run.wall);
      side.cpu.push_back(run.cpu);
    }
  }
  for (Side &side : sides)
    side.peak = PeakOf({options.texmill, side.source, side.out, "-q"}, root, log);
  int identical = 0;
  for (const std::string &name : bench::ListFiles(sides[0].pngDir, ".png"))
    identical += ReadBytes(sides[0].pngDir + "/" + name) ==
                     ReadBytes(sides[1].pngDir + "/" + name) &&
                 ReadBytes(sides[0].pngDir + "/" + name) ==
                     ReadBytes(sides[2].pngDir + "/" + name);
  std::printf("\nArchives: the batch's %d textures as loose files (the "
              "baseline), in one PVM archive (%.2f MB), and in that archive "
              "PRS-compressed (%.2f MB)\n",
              kBatchCount, pvmBytes.size() / 1e6, prsBytes.size() / 1e6);
  std::printf("  %d interleaved repetitions of the texmill binary, medians\n",
              options.batchReps);
  std::printf("  %-12s %10s %10s %10s %10s %12s\n", "", "wall (ms)",
              "cpu (ms)", "wall ratio", "cpu ratio", "peak (KiB)");
  for (const Side &side : sides)
    std::printf("  %-12s %10.1f %10.1f %10.4f %10.4f %12.0f\n", side.label,
                Median(side.wall) * 1e3, Median(side.cpu) * 1e3,
                Median(side.wall) / Median(sides[0].wall),
                Median(side.cpu) / Median(sides[0].cpu), side.peak);
  std::printf("  PNGs byte-identical on all three sides: %d of %d%s\n",
              identical, kBatchCount,
              allOk ? "" : "  (SOME RUNS FAILED, see log)");
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  bool batch = true, single = true, memory = true, archives = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--reps" && i + 1 < argc) options.reps = std::atoi(argv[++i]);
    else if (a == "--batch-reps" && i + 1 < argc) options.batchReps = std::atoi(argv[++i]);
    else if (a == "--texmill" && i + 1 < argc) options.texmill = argv[++i];
    else if (a == "--keep") options.keep = true;
    else if (a == "--only-single") batch = memory = archives = false;
    else if (a == "--only-batch") single = memory = archives = false;
    else if (a == "--only-archives") single = batch = memory = false;
    else if (a == "--only-memory") single = batch = archives = false;
    else {
      std::fprintf(stderr,
                   "usage: bench_e2e [--reps N] [--batch-reps N] [--texmill PATH]"
                   " [--keep] [--only-single|--only-batch|--only-archives|"
                   "--only-memory]\n");
      return 2;
    }
  }
  const std::string root = MakeWorkDir();
  std::printf("work folder: %s\n", root.c_str());

  if (single) {
    const Workload workloads[] = {
        {"twiddled RGB565 1024x1024 mipmapped", {1024, 1024, PIXEL_RGB565, ENC_TWIDDLE, true, 31}},
        {"VQ RGB565 1024x1024 mipmapped", {1024, 1024, PIXEL_RGB565, ENC_VQ, true, 32}},
        {"rectangle ARGB4444 640x480 (RGBA)", {640, 480, PIXEL_ARGB4444, ENC_RECTANGLE, false, 33}},
        {"twiddled YUV422 512x512", {512, 512, PIXEL_YUV422, ENC_TWIDDLE, false, 34}},
    };
    std::printf(
        "\nSingle textures, %d interleaved repetitions, medians. texmill = "
        "PvrGetInfo + one-level read + WritePng; libpng = the same pixels "
        "written by libpng alone (level 9, default filters, same comment).\n"
        "Times are CPU ms of this process (robust on a shared machine); "
        "cpu = ratio of the CPU medians (the verdict, target <= 1.03), pairs "
        "= median of per-repetition ratios, wall = ratio of wall-clock "
        "medians, floor = 1 + read/libpng, the ratio the decoding alone "
        "implies.\n", options.reps);
    std::printf("%-36s %9s %9s %8s %7s %7s %7s %7s  %s\n", "workload",
                "texmill", "libpng", "read", "cpu", "pairs", "wall", "floor",
                "verdict");
    for (const Workload &w : workloads) {
      const std::string dir = root + "/single";
      MakeDir(dir);
      RunSingle(w, dir, options.reps);
      std::fflush(stdout);
    }
  }
  if (batch) RunBatches(options, root);
  std::fflush(stdout);
  if (archives) RunArchives(options, root);
  std::fflush(stdout);
  if (memory) RunMemory(options, root);

  if (!options.keep) {
    const std::string command = "rm -rf '" + root + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cleanup failed\n");
  }
  return 0;
}

// End-to-end cost of texmill -e against the encoder alone, and peak memory
// of the texmill process encoding.
//
// Per image (in this process): Texmill's path is what -e does for one file
// (ReadPng from the file, ChooseEncoding, PvrEncode, the texture written
// through a FileReplacement and put in place); the baseline reads the same
// PNG with libpng's simplified API (png_image, straight to RGBA), encodes
// the pixels with PvrEncode and writes them with one fwrite to a plain file.
// The two interleave and alternate which goes first; the medians of this
// process's CPU time and their ratio are reported, and the encoder's own
// share. The difference is what the front end adds: its PNG reader with
// its checks, the choice of format and the safe replacement of the file.
//
// Memory: ru_maxrss of `texmill -q -e` encoding a 1024 x 1024 image as VQ
// with mipmaps, and the largest image the reader accepts (4096 x 4096) as
// twiddled RGB565, next to a bare start of texmill (--version).
//
// Images: smooth gradients and waves with +-6 levels of noise
// (bench_common.h), written as 8-bit RGBA PNGs.
//
//   bench_encode_e2e [--reps N]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <png.h>
#include <texmill/pvr.h>

#include "bench_common.h"
#include "encode_format.h"
#include "png_reader.h"
#include "replace_file.h"

extern char **environ;

namespace {

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void Fail(const char *what) {
  std::fprintf(stderr, "bench_encode_e2e: %s\n", what);
  std::exit(1);
}

struct Workload {
  const char *name;
  int width, height;
  texmill::ForcedFormat forced;
};

texmill::ForcedFormat Forced(Encoding encoding, PixelFormat format,
                             bool mipmaps) {
  texmill::ForcedFormat forced;
  forced.encodingForced = true;
  forced.encoding = encoding;
  forced.pixelFormatForced = true;
  forced.pixelFormat = format;
  forced.mipmapForced = true;
  forced.hasMipmaps = mipmaps;
  return forced;
}

std::string WriteImage(const std::string &dir, int width, int height) {
  const std::vector<bench::Rgba> image = bench::MakeImage(width, height, 3);
  const std::string path = dir + "/in-" + std::to_string(width) + ".png";
  if (!bench::WriteBaselinePng(path.c_str(), width, height,
                               reinterpret_cast<const unsigned char *>(image.data()),
                               true, bench::kPngComment))
    Fail("cannot write the input PNG");
  return path;
}

// What texmill -e does for one file.
void TexmillPath(const std::string &png, const std::string &pvr,
                 const texmill::ForcedFormat &forced) {
  PngImage image;
  if (ReadPng(png.c_str(), PngReadLimits(), &image) != PngReadResult::kOk)
    Fail("ReadPng failed");
  const texmill::EncodeChoice choice =
      texmill::ChooseEncoding(forced, image.rgba, image.width, image.height);
  unsigned char *data = nullptr;
  size_t size = 0;
  if (PvrEncode(image.rgba, image.width, image.height, choice.pixelFormat,
                choice.encoding, choice.hasMipmaps, nullptr, &data,
                &size) != PVR_OK)
    Fail("PvrEncode failed");
  std::free(image.rgba);
  png_output::FileReplacement replacement;
  if (!replacement.Begin(pvr.c_str()) ||
      std::fwrite(data, 1, size, replacement.stream()) != size ||
      !replacement.Commit())
    Fail("cannot write the texture");
  std::free(data);
}

// libpng's simplified read, the encoder, one plain write. Returns the CPU
// seconds of the encoder alone.
double BaselinePath(const std::string &png, const std::string &pvr,
                    const texmill::ForcedFormat &forced) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) Fail("libpng read");
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
    Fail("libpng read");
  unsigned char *data = nullptr;
  size_t size = 0;
  const double c0 = CpuSeconds();
  if (PvrEncode(rgba.data(), static_cast<int32_t>(image.width),
                static_cast<int32_t>(image.height), forced.pixelFormat,
                forced.encoding, forced.hasMipmaps, nullptr, &data,
                &size) != PVR_OK)
    Fail("PvrEncode failed");
  const double encoder = CpuSeconds() - c0;
  FILE *file = std::fopen(pvr.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size ||
      std::fclose(file) != 0)
    Fail("cannot write the baseline texture");
  std::free(data);
  return encoder;
}

void RunWorkload(const Workload &w, const std::string &dir, int reps) {
  const std::string png = WriteImage(dir, w.width, w.height);
  std::vector<double> texmill, baseline, encoder;
  for (int rep = 0; rep < reps; ++rep) {
    for (int side = 0; side < 2; ++side) {
      const bool texmillSide = (side == 0) == (rep % 2 == 0);
      const double c0 = CpuSeconds();
      if (texmillSide)
        TexmillPath(png, dir + "/texmill.pvr", w.forced);
      else
        encoder.push_back(BaselinePath(png, dir + "/baseline.pvr", w.forced));
      (texmillSide ? texmill : baseline).push_back(CpuSeconds() - c0);
    }
  }
  const double t = bench::Median(texmill), b = bench::Median(baseline);
  std::printf("%-40s %9.4f %9.4f %7.3f %8.0f %%\n", w.name, t, b, t / b,
              100 * bench::Median(encoder) / b);
}

// Peak resident set of a command run through bench_launch, in KiB.
long PeakOf(std::vector<std::string> args, const std::string &dir) {
  const std::string result = dir + "/launch.txt";
  args.insert(args.begin(), {LAUNCH_EXE, result});
  std::vector<char *> argv;
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The measured command's output is not wanted.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int started =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) Fail("cannot start bench_launch");
  int status = 0;
  waitpid(pid, &status, 0);
  long kib = -1;
  double cpu = 0;
  int exitStatus = -1;
  if (FILE *f = std::fopen(result.c_str(), "r")) {
    if (std::fscanf(f, "%ld %lf %d", &kib, &cpu, &exitStatus) != 3) kib = -1;
    std::fclose(f);
  }
  if (exitStatus != 0) Fail("a measured command failed");
  return kib;
}

}  // namespace

int main(int argc, char **argv) {
  int reps = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc)
      reps = std::atoi(argv[++i]);
    else
      Fail("usage: bench_encode_e2e [--reps N]");
  }
  char pattern[] = "/tmp/texmill-bench-encode-XXXXXX";
  const char *made = mkdtemp(pattern);
  if (made == nullptr) Fail("mkdtemp failed");
  const std::string dir = made;

  const Workload workloads[] = {
      {"twiddled RGB565 1024 x 1024", 1024, 1024,
       Forced(ENC_TWIDDLE, PIXEL_RGB565, false)},
      {"twiddled ARGB4444 1024 x 1024, mipmaps", 1024, 1024,
       Forced(ENC_TWIDDLE, PIXEL_ARGB4444, true)},
      {"rectangle ARGB1555 640 x 480", 640, 480,
       Forced(ENC_RECTANGLE, PIXEL_ARGB1555, false)},
      {"VQ RGB565 512 x 512, mipmaps", 512, 512,
       Forced(ENC_VQ, PIXEL_RGB565, true)},
  };
  std::printf("CPU seconds, medians of %d interleaved runs\n", reps);
  std::printf("%-40s %9s %9s %7s %10s\n", "workload", "texmill", "baseline",
              "ratio", "encoder");
  for (const Workload &w : workloads) RunWorkload(w, dir, reps);

  const std::string vq = WriteImage(dir, 1024, 1024);
  const std::string large = WriteImage(dir, 4096, 4096);
  const long idle = PeakOf({TEXMILL_EXE, "--version"}, dir);
  const long vqPeak =
      PeakOf({TEXMILL_EXE, "-q", "-e", vq, dir + "/vq.pvr", "-v", "-565", "-m"}, dir);
  const long largePeak = PeakOf(
      {TEXMILL_EXE, "-q", "-e", large, dir + "/large.pvr", "-t", "-565"}, dir);
  std::printf("\nPeak memory of texmill (ru_maxrss): start alone %.1f MiB; "
              "-e 1024 x 1024 VQ with mipmaps %.1f MiB; "
              "-e 4096 x 4096 twiddled RGB565 %.1f MiB\n",
              idle / 1024.0, vqPeak / 1024.0, largePeak / 1024.0);

  const std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}

// The libpng-only reference process: writes PNGs from pre-decoded pixels
// with the converter's settings and nothing else.
//   bench_png_baseline batch <rawdir> <outdir>  every *.raw to <outdir>/<base>.png
//   bench_png_baseline single <file.raw> <out.png>
//   bench_png_baseline idle                     start and exit (memory floor)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_common.h"
#include "raw_pixels.h"

namespace {

bool Convert(const std::string &in, const std::string &out) {
  bench::RawImage image;
  bool ok = bench::ReadRawPixels(in.c_str(), &image) &&
            bench::WriteBaselinePng(out.c_str(), image.width, image.height,
                                    image.pixels, image.channels == 4,
                                    bench::kPngComment);
  std::free(image.pixels);
  if (!ok) std::fprintf(stderr, "baseline failed: %s\n", in.c_str());
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "idle") == 0) return 0;
  if (argc == 4 && std::strcmp(argv[1], "single") == 0)
    return Convert(argv[2], argv[3]) ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "batch") == 0) {
    const std::string in = argv[2], out = argv[3];
    int failures = 0;
    for (const std::string &name : bench::ListFiles(in, ".raw"))
      failures += !Convert(in + "/" + name, out + "/" + bench::BaseName(name) + ".png");
    return failures ? 1 : 0;
  }
  std::fprintf(stderr, "usage: bench_png_baseline batch|single|idle ...\n");
  return 2;
}

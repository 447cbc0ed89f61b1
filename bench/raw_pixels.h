// Reading the raw pixel files of the batch baseline (see WriteRawPixels) and
// listing a directory's files with a given extension, in byte-wise order.
#ifndef TEXMILL_BENCH_RAW_PIXELS_H
#define TEXMILL_BENCH_RAW_PIXELS_H

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

struct RawImage {
  int width = 0, height = 0, channels = 0;
  unsigned char *pixels = nullptr;  // malloc'd; the caller frees it
};

// Expects a 16-byte header of the magic TXRW followed by width, height and channels, then width *
// height * channels pixel bytes. Returns false when the file cannot be opened, the header is short
// or mismatched, or the allocation or pixel read fails; pixels can already be allocated on
// failure, so the caller frees it either way.
inline bool ReadRawPixels(const char *path, RawImage *image) {
  FILE *file = std::fopen(path, "rb");
  if (!file) return false;
  unsigned char header[16];
  bool ok = std::fread(header, sizeof header, 1, file) == 1 &&
            header[0] == 'T' && header[1] == 'X' && header[2] == 'R' &&
            header[3] == 'W';
  if (ok) {
    // Assembles four little-endian bytes, so bytes 00 04 00 00 at offset 4 give a width of 1024.
    auto field = [&](int at) {
      return static_cast<int>(header[at] | header[at + 1] << 8 |
                              header[at + 2] << 16 | header[at + 3] << 24);
    };
    image->width = field(4);
    image->height = field(8);
    image->channels = field(12);
    const size_t bytes =
        static_cast<size_t>(image->width) * image->height * image->channels;
    image->pixels = static_cast<unsigned char *>(std::malloc(bytes));
    ok = image->pixels && std::fread(image->pixels, bytes, 1, file) == 1;
  }
  std::fclose(file);
  return ok;
}

inline std::vector<std::string> ListFiles(const std::string &directory,
                                          const std::string &extension) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(directory.c_str())) {
    while (const dirent *entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // Requiring a longer name skips a file called exactly ".raw" and the "." and ".." entries.
      if (name.size() > extension.size() &&
          name.compare(name.size() - extension.size(), extension.size(),
                       extension) == 0)
        names.push_back(name);
    }
    closedir(dir);
  }
  // An unopenable directory yields an empty list; sorting fixes the batch order regardless of
  // readdir's order.
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string BaseName(const std::string &name) {
  // Strips only the last extension: "a.b.raw" gives "a.b"; a name without a dot is returned
  // unchanged.
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace bench

#endif

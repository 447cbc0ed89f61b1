// What the batch loop knows about one directory entry; rebuilt for every
// entry and handed to the per-file conversion.
#ifndef TEXMILL_FRONT_END_FILE_STATE_H
#define TEXMILL_FRONT_END_FILE_STATE_H

#include <cstdint>
#include <string>

#include <texmill/pvr.h>

namespace texmill {

// The header probe's seven outputs, in PvrGetInfo's order.
struct TextureInfo {
  int32_t width = 0;
  int32_t height = 0;
  PixelFormat pixelFormat = PIXEL_UNKNOWN;
  Encoding encoding = ENC_UNKNOWN;
  int32_t levelCount = 0;
  uint32_t globalIndex = 0;
  int32_t dataSize = 0;
};

struct FileState {
  std::string inputPath;
  std::string outputPath;
  std::string baseName;
  TextureInfo info;  // as probed, then with the forcing options applied
  PvrResult probeResult = PVR_OK;
};

}  // namespace texmill

#endif

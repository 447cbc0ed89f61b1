#include "convert.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "messages.h"
#include "png_writer.h"

namespace texmill {

namespace {

struct FreeDeleter {
  void operator()(unsigned char *buffer) const { std::free(buffer); }
};
using PixelBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

}  // namespace

bool OutputIsProtected(const FileState &state, const RunOutputs &outputs) {
  FileIdentity output;
  if (!GetFileIdentity(state.outputPath, &output)) return false;  // new file
  FileIdentity input;
  if (GetFileIdentity(state.inputPath, &input) && input == output) return true;
  return !outputs.sharedDestination && outputs.written.count(output) != 0;
}

bool ConvertFile(const ConversionJob &job, const FileState &state,
                 RunOutputs *outputs) {
  if (OutputIsProtected(state, *outputs)) {
    PrintError("Error creating PNG file: %s\n", state.outputPath.c_str());
    return false;
  }

  PrintMessage(job.quiet, "Reading...\r");
  const TextureInfo &info = state.info;
  const char *inputPath = state.inputPath.c_str();
  const bool hasAlpha = info.pixelFormat == PIXEL_ARGB1555 ||
                        info.pixelFormat == PIXEL_ARGB4444;
  const unsigned char hasMipmaps = info.levelCount > 1 ? 1 : 0;

  // The header-driven reads write the size of the level they deliver here;
  // the caller-described reads deliver a level of exactly this size.
  int32_t width = info.width;
  int32_t height = info.height;
  int32_t levelsWanted = 1;
  unsigned char *levels[1] = {nullptr};
  PvrResult result;
  if (!job.forced) {
    result = hasAlpha ? PvrReadRGBA(inputPath, &width, &height, levels,
                                    &levelsWanted)
                      : PvrReadRGB(inputPath, &width, &height, levels, nullptr,
                                   &levelsWanted);
  } else {
    result = hasAlpha
                 ? PvrReadRawRGBA(inputPath, width, height, info.pixelFormat,
                                  info.encoding, hasMipmaps, levels,
                                  &levelsWanted)
                 : PvrReadRawRGB(inputPath, width, height, info.pixelFormat,
                                 info.encoding, hasMipmaps, levels, nullptr,
                                 &levelsWanted);
  }
  if (result != PVR_OK) {
    // The library has released everything it allocated.
    if (result == PVR_ERR_UNSUPPORTED)
      PrintError("File format not supported: %s\n", inputPath);
    else
      PrintError("Error reading PVR file: %s\n", inputPath);
    return false;
  }
  const PixelBuffer pixels(levels[0]);

  PrintMessage(job.quiet, "Writing...\r");
  const std::string comment = std::string("File created by ") + kBanner;
  if (!WritePng(state.outputPath.c_str(), width, height, pixels.get(),
                hasAlpha, false, comment.c_str(), nullptr, 0, 100)) {
    PrintError("Error creating PNG file: %s\n", state.outputPath.c_str());
    return false;
  }
  FileIdentity written;
  if (GetFileIdentity(state.outputPath, &written))
    outputs->written.insert(written);
  PrintMessage(job.quiet, "Conversion...Done\n");
  return true;
}

}  // namespace texmill

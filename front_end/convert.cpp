#include "convert.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "messages.h"
#include "png_writer.h"

namespace texmill {

namespace {

struct FreeDeleter {
  void operator()(unsigned char *buffer) const { std::free(buffer); }
};
using PixelBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

// Reads the texture and hands its PNG to the gate; everything after the
// gate's Claim.
bool ReadAndWrite(const ConversionJob &job, const FileState &state,
                  OutputGate *gate) {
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
  PendingPng png;
  if (!WritePendingPng(state.outputPath.c_str(), width, height, pixels.get(),
                       hasAlpha, false, comment.c_str(), &png)) {
    PrintError("Error creating PNG file: %s\n", state.outputPath.c_str());
    return false;
  }
  if (!gate->Place(state, std::move(png))) return false;
  PrintMessage(job.quiet, "Conversion...Done\n");
  return true;
}

}  // namespace

bool ConvertFile(const ConversionJob &job, const FileState &state,
                 OutputGate *gate) {
  if (!gate->Claim(state)) return false;
  const bool converted = ReadAndWrite(job, state, gate);
  gate->Close();
  return converted;
}

}  // namespace texmill

#include "convert.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "malloc_ptr.h"
#include "messages.h"
#include "png_writer.h"

namespace texmill {

namespace {

using PixelBuffer = MallocPtr<unsigned char>;

// Reads level 0 of the texture in [start, end) of stream, by its header or
// as the forcing options describe it. The texture is read as if those bytes
// were a file of their own: a read that needs bytes past end fails like one
// cut short.
PvrResult ReadLargestLevel(const ConversionJob &job, const TextureInfo &info,
                           bool hasAlpha, std::FILE *stream, int64_t start,
                           int64_t end, int32_t *width, int32_t *height,
                           PixelBuffer *pixels) {
  if (!SeekStream(stream, start)) return PVR_ERR_READ;
  const unsigned char hasMipmaps = info.levelCount > 1 ? 1 : 0;
  int32_t levelsWanted = 1;
  unsigned char *levels[1] = {nullptr};
  PvrResult result;
  if (!job.forced) {
    result = hasAlpha ? PvrReadRGBAFromFile(stream, width, height, levels,
                                            &levelsWanted)
                      : PvrReadRGBFromFile(stream, width, height, levels,
                                           nullptr, &levelsWanted);
  } else {
    result = hasAlpha
                 ? PvrReadRawRGBAFromFile(stream, *width, *height,
                                          info.pixelFormat, info.encoding,
                                          hasMipmaps, levels, &levelsWanted)
                 : PvrReadRawRGBFromFile(stream, *width, *height,
                                         info.pixelFormat, info.encoding,
                                         hasMipmaps, levels, nullptr,
                                         &levelsWanted);
  }
  // The library has released everything it allocated unless it succeeded.
  if (result != PVR_OK) return result;
  pixels->reset(levels[0]);
  const int64_t readTo = StreamPosition(stream);
  if (readTo < 0 || readTo > end) {
    pixels->reset();
    return PVR_ERR_READ;
  }
  return PVR_OK;
}

// Reads the texture and hands its PNG to the gate; everything after the
// gate's Claim.
bool ReadAndWrite(const ConversionJob &job, const FileState &state,
                  OutputGate *gate) {
  PrintMessage(job.quiet, "Reading...\r");
  const TextureInfo &info = state.info;
  const char *inputPath = state.inputPath.c_str();
  const bool hasAlpha = info.pixelFormat == PIXEL_ARGB1555 ||
                        info.pixelFormat == PIXEL_ARGB4444;

  // A file of its own is opened here; a span of a stream is read where it
  // lies.
  StreamHandle file;
  std::FILE *stream = state.source.stream;
  int64_t start = state.source.start;
  int64_t end = state.source.end;
  if (stream == nullptr) {
    file.reset(OpenRegularFile(state.source.filePath));
    stream = file.get();
    start = 0;
    end = INT64_MAX;
  }
  // The header-driven reads write the size of the level they deliver here;
  // the caller-described reads deliver a level of exactly this size.
  int32_t width = info.width;
  int32_t height = info.height;
  PixelBuffer pixels;
  const PvrResult result =
      stream == nullptr ? PVR_ERR_OPEN
                        : ReadLargestLevel(job, info, hasAlpha, stream, start,
                                           end, &width, &height, &pixels);
  file.reset();  // a file of its own is read whole: closed before writing
  if (result != PVR_OK) {
    if (result == PVR_ERR_UNSUPPORTED)
      PrintError("File format not supported: %s\n", inputPath);
    else
      PrintError("Error reading PVR file: %s\n", inputPath);
    return false;
  }

  PrintMessage(job.quiet, "Writing...\r");
  const std::string comment = std::string("File created by ") + kBanner;
  PendingPng png;
  if (!WritePendingPng(state.outputPath.c_str(), width, height, pixels.get(),
                       hasAlpha, false, comment.c_str(), &png)) {
    ReportUnwritable(state);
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

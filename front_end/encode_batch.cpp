#include "encode_batch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "batch.h"
#include "malloc_ptr.h"
#include "encode_format.h"
#include "file_state.h"
#include "messages.h"
#include "output_gate.h"
#include "platform.h"
#include "png_reader.h"
#include "png_writer.h"

namespace texmill {

namespace {

using Buffer = MallocPtr<unsigned char>;

// The global index of the file at `position` in the batch: -g's n plus the
// position. False when it would pass the largest index a GBIX chunk holds.
bool GlobalIndexAt(const ConversionJob &job, size_t position,
                   uint32_t *index) {
  const uint64_t value = uint64_t{job.globalIndex} + position;
  if (value > UINT32_MAX) return false;
  *index = static_cast<uint32_t>(value);
  return true;
}

// Reads the PNG; reports a failure (with -i in the report, else on
// standard error) and returns false.
bool ReadImage(const ConversionJob &job, const FileState &state,
               PngImage *image, Buffer *pixels) {
  const PngReadResult result =
      ReadPng(state.inputPath.c_str(), PngReadLimits(), image);
  pixels->reset(image->rgba);
  if (result == PngReadResult::kOk) return true;
  const bool tooLarge = result == PngReadResult::kTooLarge;
  if (job.infoOnly) {
    PrintMessage(job.quiet, tooLarge ? "Unsupported format\n" : "Bad file\n");
  } else if (tooLarge) {
    PrintError("File format not supported: %s\n", state.inputPath.c_str());
  } else {
    if (!image->message.empty())
      PrintError("libpng error: %s\n", image->message.c_str());
    PrintError("Error reading PNG file: %s\n", state.inputPath.c_str());
  }
  return false;
}

// Encodes the pixels and hands the texture to the gate, which puts it in
// place at outputPath, replacing any file there whole or not at all.
bool WriteTexture(const FileState &state, const unsigned char *rgba,
                  const EncodeChoice &choice, const uint32_t *globalIndex,
                  OutputGate *gate) {
  const TextureInfo &info = state.info;
  unsigned char *data = nullptr;
  size_t size = 0;
  const PvrResult result =
      PvrEncode(rgba, info.width, info.height, choice.pixelFormat,
                choice.encoding, choice.hasMipmaps ? 1 : 0, globalIndex,
                &data, &size);
  const Buffer file(data);
  if (result == PVR_ERR_UNSUPPORTED) {
    PrintError("File format not supported: %s\n", state.inputPath.c_str());
    return false;
  }
  PendingPng texture;
  if (result != PVR_OK ||
      !WritePendingFile(state.outputPath.c_str(), file.get(), size,
                        &texture)) {
    ReportUnwritable(state);
    return false;
  }
  return gate->Place(state, std::move(texture));
}

// Reads the PNG, reports the texture it makes and (unless -i) encodes and
// writes it; everything after the gate's Claim.
bool ReadAndEncode(const ConversionJob &job, FileState *state,
                   OutputGate *gate) {
  PngImage image;
  Buffer pixels;
  if (!ReadImage(job, *state, &image, &pixels)) return false;
  TextureInfo &info = state->info;
  info.width = image.width;
  info.height = image.height;
  const EncodeChoice choice =
      ChooseEncoding(job.forcedFormat, pixels.get(), info.width, info.height);
  info.pixelFormat = choice.pixelFormat;
  info.encoding = choice.encoding;
  info.levelCount = EncodedLevelCount(choice, info.width);
  SetDataSize(&info);
  // The texture as it is (or would be) written, in the decoding report's
  // layout, so that `texmill -i` on the written file prints the same lines.
  PrintTextureLines(job.quiet, info);

  if (job.infoOnly) {
    const bool accepted = EncoderAccepts(choice, info.width, info.height);
    if (!accepted) PrintMessage(job.quiet, "Unsupported format\n");
    return accepted;
  }
  PrintMessage(job.quiet, "Writing...\r");
  if (!WriteTexture(*state, pixels.get(), choice,
                    job.globalIndexGiven ? &info.globalIndex : nullptr, gate))
    return false;
  PrintMessage(job.quiet, "Conversion...Done\n");
  return true;
}

// Reports and (unless -i) encodes one PNG file, the position-th of the
// batch; true when it succeeded.
bool EncodeFile(const ConversionJob &job, FileState *state, size_t position,
                OutputGate *gate) {
  PrintMessage(job.quiet, "PNG File     : %s\n", state->inputPath.c_str());
  if (!job.infoOnly)
    PrintMessage(job.quiet, "PVR File     : %s\n", state->outputPath.c_str());
  if (job.globalIndexGiven &&
      !GlobalIndexAt(job, position, &state->info.globalIndex)) {
    ReportUnwritable(*state);
    return false;
  }
  if (job.infoOnly) return ReadAndEncode(job, state, gate);
  // The gate is asked before anything is read whether the texture may be
  // written there.
  if (!gate->Claim(*state)) return false;
  const bool encoded = ReadAndEncode(job, state, gate);
  gate->Close();
  return encoded;
}

}  // namespace

std::string ExpandPngSource(const std::string &source) {
  if (source.find_first_of("?*") != std::string::npos) return source;
  if (EndsWithNoCase(source, ".png")) return source;
  return JoinPath(source, "*.png");
}

std::string PvrOutputPathFor(const ConversionJob &job,
                             const std::string &baseName) {
  return OutputPathFor(job, baseName, ".pvr");
}

bool RunEncodeBatch(const ConversionJob &job) {
  const std::string pattern = ExpandPngSource(job.source);
  const std::vector<DirectoryEntry> entries = MatchingFiles({pattern});
  if (entries.empty()) {
    PrintError("Error reading PNG file: %s\n", pattern.c_str());
    return false;
  }
  return RunMatchedFiles(
      job, pattern, entries, HasSharedDestination(job, ".pvr"),
      [&](size_t position, OutputGate *gate) {
        FileState state;
        state.inputPath = InputPathFor(pattern, entries[position].name);
        state.source.filePath = state.inputPath;
        state.baseName = BaseNameOf(entries[position].name);
        state.outputPath = PvrOutputPathFor(job, state.baseName);
        state.outputIsTexture = true;
        const bool succeeded = EncodeFile(job, &state, position, gate);
        PrintMessage(job.quiet, "\n");
        return succeeded;
      });
}

}  // namespace texmill

#include "batch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "archive_input.h"
#include "convert.h"
#include "messages.h"
#include "output_gate.h"
#include "parallel_batch.h"
#include "platform.h"

namespace texmill {

bool EndsWithNoCase(const std::string &text, const char *suffix) {
  const std::string tail(suffix);
  if (text.size() < tail.size()) return false;
  for (std::string::size_type i = 0; i < tail.size(); ++i) {
    const unsigned char c =
        static_cast<unsigned char>(text[text.size() - tail.size() + i]);
    if (std::tolower(c) != tail[i]) return false;
  }
  return true;
}

void PrintTextureLines(bool quiet, const TextureInfo &info) {
  // All four numbers print as unsigned 32-bit values: a negative data size
  // shows as its two's-complement value.
  PrintMessage(
      quiet,
      "Global Index : %u\nImage Size   : %ux%u\nData Size    : %u\n"
      "Pixel Format : %s\nEncoding     : %s\nMipmap       : %s\n",
      static_cast<unsigned>(info.globalIndex),
      static_cast<unsigned>(static_cast<uint32_t>(info.width)),
      static_cast<unsigned>(static_cast<uint32_t>(info.height)),
      static_cast<unsigned>(static_cast<uint32_t>(info.dataSize)),
      PixelFormatText(info.pixelFormat), EncodingText(info.encoding),
      info.levelCount > 1 ? "Yes" : "No");
}

void SetDataSize(TextureInfo *info) {
  info->dataSize = PvrDataSize(info->width, info->height, info->pixelFormat,
                               info->encoding, info->levelCount > 1 ? 1 : 0);
}

namespace {

void PrintReport(const ConversionJob &job, const FileState &state) {
  if (job.quiet) return;
  const TextureInfo &info = state.info;
  PrintMessage(false, "PVR File     : %s\n", state.inputPath.c_str());
  if (!job.infoOnly)
    PrintMessage(false, "PNG File     : %s\n", state.outputPath.c_str());
  if (state.probeResult == PVR_OK || state.probeResult == PVR_ERR_UNSUPPORTED ||
      job.forced) {
    PrintTextureLines(false, info);
    if (state.probeResult == PVR_ERR_UNSUPPORTED && job.infoOnly)
      PrintMessage(false, "Unsupported format\n");
  } else if (job.infoOnly) {
    PrintMessage(false, "Bad file\n");
  }
}

// Whether the report of -i describes a texture the library can read: the
// probe succeeded, or the forcing options describe a file without a usable
// header. A file that cannot be opened or an unsupported header is not.
bool ReportIsOfSupportedTexture(const ConversionJob &job,
                                const FileState &state) {
  return state.probeResult == PVR_OK ||
         (job.forced && state.probeResult == PVR_ERR_READ);
}

// The header probe of the texture state.source describes: the file read by
// name, or the span of the stream seen from its start.
PvrResult ProbeTexture(const TextureSource &source, TextureInfo *info) {
  if (source.stream == nullptr)
    return PvrGetInfo(source.filePath.c_str(), &info->width, &info->height,
                      &info->pixelFormat, &info->encoding, &info->levelCount,
                      &info->globalIndex, &info->dataSize);
  if (!SeekStream(source.stream, source.start)) return PVR_ERR_READ;
  return PvrGetInfoFromFile(source.stream, &info->width, &info->height,
                            &info->pixelFormat, &info->encoding,
                            &info->levelCount, &info->globalIndex,
                            &info->dataSize);
}

// Probes, reports and (unless -i) converts one entry; true when it succeeded.
bool HandleEntry(const ConversionJob &job, const std::string &pattern,
                 const std::string &name, OutputGate *gate) {
  const std::string inputPath = InputPathFor(pattern, name);
  if (IsCompressedName(name))
    return HandleCompressedFile(job, inputPath, name, gate);
  bool succeeded = false;
  if (HandleIfArchive(job, inputPath, name, gate, &succeeded))
    return succeeded;
  FileState state;
  state.inputPath = inputPath;
  state.source.filePath = inputPath;
  state.baseName = BaseNameOf(name);
  state.outputPath = OutputPathFor(job, state.baseName);
  return HandleTexture(job, &state, gate);
}

// How many files to convert at a time: as -j asks (0: one per processor),
// but never more than there are files, nor more than kMostFilesAtATime.
size_t FilesAtATime(const ConversionJob &job, size_t files) {
  size_t wanted = job.simultaneousFiles > 0
                      ? static_cast<size_t>(job.simultaneousFiles)
                      : static_cast<size_t>(AvailableProcessors());
  wanted = std::min(wanted, kMostFilesAtATime);
  return std::max<size_t>(std::min(wanted, files), 1);
}

}  // namespace

bool HandleTexture(const ConversionJob &job, FileState *state,
                   OutputGate *gate) {
  TextureInfo &info = state->info;
  info = TextureInfo();
  state->probeResult = ProbeTexture(state->source, &info);
  if (state->source.hasTableGlobalIndex)
    info.globalIndex = state->source.tableGlobalIndex;
  if (job.forced) ApplyForcing(job.forcedFormat, &info);

  PrintReport(job, *state);
  // A failed probe does not stop the conversion: the read reports its own
  // error.
  const bool succeeded = job.infoOnly ? ReportIsOfSupportedTexture(job, *state)
                                      : ConvertFile(job, *state, gate);
  PrintMessage(job.quiet, "\n");
  return succeeded;
}

std::string ExpandSource(const std::string &source) {
  if (source.find_first_of("?*") != std::string::npos) return source;
  for (const char *extension : {".pvr", ".pvm", ".prs"})
    if (EndsWithNoCase(source, extension)) return source;
  return JoinPath(source, "*.pvr");
}

std::vector<std::string> SourcePatterns(const std::string &source) {
  const std::string pattern = ExpandSource(source);
  if (pattern == source) return {pattern};
  // A folder: its textures and its archives, but not its compressed files,
  // which are as often something else.
  return {pattern, JoinPath(source, "*.pvm")};
}

std::string InputPathFor(const std::string &pattern, const std::string &name) {
  const std::string::size_type separator = FindLastSeparator(pattern);
  if (separator == std::string::npos) return name;
  return JoinPath(pattern.substr(0, separator), name);
}

std::string BaseNameOf(const std::string &name) {
  const std::string::size_type dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool HasSharedDestination(const ConversionJob &job, const char *extension) {
  return job.destinationGiven && EndsWithNoCase(job.destination, extension);
}

std::string OutputPathFor(const ConversionJob &job, const std::string &baseName,
                          const char *extension) {
  if (!job.destinationGiven) return baseName + extension;
  if (HasSharedDestination(job, extension)) return job.destination;
  return JoinPath(job.destination, baseName + extension);
}

void ApplyForcing(const ForcedFormat &forced, TextureInfo *info) {
  if (forced.widthForced) info->width = forced.width;
  if (forced.heightForced) info->height = forced.height;
  if (forced.encodingForced) info->encoding = forced.encoding;
  if (forced.pixelFormatForced) info->pixelFormat = forced.pixelFormat;
  if (forced.mipmapForced)
    info->levelCount = forced.hasMipmaps ? PvrLevelCount(info->width) : 1;
  SetDataSize(info);
}

std::vector<DirectoryEntry> MatchingFiles(
    const std::vector<std::string> &patterns) {
  std::vector<DirectoryEntry> entries;
  for (const std::string &each : patterns) {
    std::vector<DirectoryEntry> matches;
    ListMatchingEntries(each, &matches);
    entries.insert(entries.end(), matches.begin(), matches.end());
  }
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const DirectoryEntry &entry) {
                                 return entry.isDirectory;
                               }),
                entries.end());
  // One order over all patterns: byte-wise by name.
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry &a, const DirectoryEntry &b) {
              return a.name < b.name;
            });
  return entries;
}

bool RunBatch(const ConversionJob &job) {
  // Every pattern lies in the same directory; the first one names the
  // source in messages.
  const std::vector<std::string> patterns = SourcePatterns(job.source);
  const std::string &pattern = patterns.front();
  const std::vector<DirectoryEntry> entries = MatchingFiles(patterns);
  if (entries.empty()) {
    PrintError("Error reading PVR file: %s\n", pattern.c_str());
    return false;
  }
  return RunMatchedFiles(job, pattern, entries, HasSharedDestination(job),
                         [&](size_t index, OutputGate *gate) {
                           return HandleEntry(job, pattern,
                                              entries[index].name, gate);
                         });
}

bool RunMatchedFiles(const ConversionJob &job, const std::string &pattern,
                     const std::vector<DirectoryEntry> &entries,
                     bool sharedDestination, const FileWork &work) {
  RunOutputs outputs;
  outputs.sharedDestination = sharedDestination;
  for (const DirectoryEntry &entry : entries) {
    FileIdentity input;
    if (GetFileIdentity(InputPathFor(pattern, entry.name), &input))
      outputs.inputs.insert(input);
  }
  // Every file is attempted, whatever happened to the ones before.
  const size_t threads = FilesAtATime(job, entries.size());
  return RunInParallel(entries.size(), static_cast<int>(threads), work,
                       &outputs);
}

}  // namespace texmill

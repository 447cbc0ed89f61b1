#include "archive_input.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>

#include "batch.h"
#include "malloc_ptr.h"
#include "messages.h"
#include "platform.h"

namespace texmill {

namespace {

using ByteBuffer = MallocPtr<unsigned char>;
using EntryArray = MallocPtr<PvrArchiveEntry>;

// The largest compressed file read: a stream of nothing but literals (9 bits
// each) needs an eighth more than it decompresses to, and some files carry
// padding after the end marker. Anything larger could only fail the
// decompression limit.
constexpr size_t kCompressedLimit =
    PVR_PRS_DEFAULT_LIMIT + PVR_PRS_DEFAULT_LIMIT / 8 + 4096;

bool IsSafeNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

std::string FoldCase(std::string text) {
  for (char &c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool StartsWith(const unsigned char *data, size_t size, const char *magic) {
  return size >= 4 && std::memcmp(data, magic, 4) == 0;
}

void PrintReadError(const std::string &path) {
  PrintError("Error reading PVR file: %s\n", path.c_str());
}

// An archive as the batch meets it: where it is read from and where its
// PNGs go.
struct ArchiveInput {
  std::string path;         // the file on disk that holds it, as reported
  std::FILE *stream;        // positioned at the archive's first byte
  std::string folderName;   // the PNGs' folder inside the destination
};

// Converts (or reports) every texture the listing finds, then reports a
// broken archive. True when the archive was whole and every entry succeeded.
bool HandleArchive(const ConversionJob &job, const ArchiveInput &archive,
                   OutputGate *gate) {
  PvrArchiveEntry *listed = nullptr;
  int32_t listedCount = 0;
  const PvrResult listing =
      PvrListArchiveFromFile(archive.stream, &listed, &listedCount);
  const EntryArray entries(listed);
  const size_t count = listedCount > 0 ? static_cast<size_t>(listedCount) : 0;
  const std::vector<std::string> names = EntryBaseNames(entries.get(), count);

  const bool shared = HasSharedDestination(job);
  const std::string folder = job.destinationGiven
                                 ? JoinPath(job.destination, archive.folderName)
                                 : archive.folderName;
  // A folder that cannot be made shows as each PNG failing to be created.
  if (count > 0 && !job.infoOnly && !shared) gate->MakeFolder(folder);

  bool allSucceeded = listing == PVR_OK;
  for (size_t i = 0; i < count; ++i) {
    const PvrArchiveEntry &entry = entries.get()[i];
    FileState state;
    state.inputPath = archive.path + ":" + names[i];
    state.baseName = names[i];
    state.outputPath =
        shared ? job.destination : JoinPath(folder, names[i] + ".png");
    state.source.filePath = archive.path;
    state.source.stream = archive.stream;
    state.source.start = entry.start;
    state.source.end = entry.end;
    state.source.hasTableGlobalIndex = entry.hasGlobalIndex != 0;
    state.source.tableGlobalIndex = entry.globalIndex;
    // Every entry is attempted, whatever happened to the ones before.
    if (!HandleTexture(job, &state, gate)) allSucceeded = false;
  }
  if (listing != PVR_OK) PrintReadError(archive.path);
  return allSucceeded;
}

// Reads the whole regular file at path into a malloc'd buffer, refusing one
// larger than limit before anything is allocated.
bool ReadWholeFile(const std::string &path, size_t limit, ByteBuffer *bytes,
                   size_t *size) {
  const StreamHandle file(OpenRegularFile(path));
  if (!file) return false;
  const int64_t length = StreamEnd(file.get());
  if (length < 0 || static_cast<uint64_t>(length) > limit) return false;
  *size = static_cast<size_t>(length);
  // One byte more than needed, so that an empty file gets a buffer too.
  bytes->reset(static_cast<unsigned char *>(std::malloc(*size + 1)));
  return *bytes && std::fread(bytes->get(), 1, *size, file.get()) == *size;
}

}  // namespace

bool IsCompressedName(const std::string &name) {
  return EndsWithNoCase(name, ".prs");
}

std::string OutputBaseNameOf(const std::string &name) {
  if (!IsCompressedName(name)) return BaseNameOf(name);
  return BaseNameOf(name.substr(0, name.size() - 4));
}

std::string ArchiveFolderName(const std::string &baseName) {
  if (baseName.empty() || baseName == "." || baseName == "..")
    return baseName + "_";
  return AvoidReservedName(baseName);
}

std::vector<std::string> EntryBaseNames(const PvrArchiveEntry *entries,
                                        size_t count) {
  std::vector<std::string> names;
  std::set<std::string> used;  // case-folded
  for (size_t i = 0; i < count; ++i) {
    const PvrArchiveEntry &entry = entries[i];
    const std::string number = std::to_string(entry.number);
    // The stored name is NUL-terminated within its 29 bytes.
    std::string name(entry.name,
                     std::find(entry.name, std::end(entry.name), '\0'));
    for (char &c : name)
      if (!IsSafeNameByte(static_cast<unsigned char>(c))) c = '_';
    if (name.empty() || name == "." || name == "..") name = number;
    // Judged as the PNG's whole name: "x." is fine as "x..png", "aux" is
    // not as "aux.png".
    name = AvoidReservedName(name + ".png");
    name.resize(name.size() - 4);
    if (used.count(FoldCase(name)) != 0) name += "_" + number;
    // Only a crafted table gets here: repeated entry numbers, or names that
    // look like the suffixed ones. The position in the table is unique.
    while (used.count(FoldCase(name)) != 0) name += "_" + std::to_string(i);
    used.insert(FoldCase(name));
    names.push_back(name);
  }
  return names;
}

bool HandleIfArchive(const ConversionJob &job, const std::string &inputPath,
                     const std::string &name, OutputGate *gate,
                     bool *succeeded) {
  const StreamHandle file(OpenRegularFile(inputPath));
  int isArchive = 0;
  if (!file || PvrIsArchiveFromFile(file.get(), &isArchive) != PVR_OK ||
      !isArchive)
    return false;
  const ArchiveInput archive = {inputPath, file.get(),
                                ArchiveFolderName(BaseNameOf(name))};
  *succeeded = HandleArchive(job, archive, gate);
  return true;
}

bool HandleCompressedFile(const ConversionJob &job,
                          const std::string &inputPath,
                          const std::string &name, OutputGate *gate) {
  ByteBuffer compressed;
  size_t compressedSize = 0;
  if (!ReadWholeFile(inputPath, kCompressedLimit, &compressed,
                     &compressedSize)) {
    PrintReadError(inputPath);
    return false;
  }
  unsigned char *output = nullptr;
  size_t size = 0;
  const PvrResult result =
      PvrDecompressPrs(compressed.get(), compressedSize,
                       PVR_PRS_DEFAULT_LIMIT, &output, &size);
  const ByteBuffer data(output);
  compressed.reset();
  const bool isArchive = StartsWith(data.get(), size, "PVMH");
  const bool isTexture = StartsWith(data.get(), size, "GBIX") ||
                         StartsWith(data.get(), size, "PVRT");
  // Reads go through a stream over the decompressed bytes, as they would
  // through the file.
  const StreamHandle stream(result == PVR_OK && (isArchive || isTexture)
                                ? OpenMemoryStream(data.get(), size)
                                : nullptr);
  if (!stream) {
    PrintReadError(inputPath);
    return false;
  }

  const std::string baseName = OutputBaseNameOf(name);
  if (isArchive) {
    const ArchiveInput archive = {inputPath, stream.get(),
                                  ArchiveFolderName(baseName)};
    return HandleArchive(job, archive, gate);
  }
  FileState state;
  state.inputPath = inputPath;
  state.baseName = baseName;
  state.outputPath = OutputPathFor(job, baseName);
  state.source.filePath = inputPath;
  state.source.stream = stream.get();
  state.source.start = 0;
  state.source.end = static_cast<int64_t>(size);
  return HandleTexture(job, &state, gate);
}

}  // namespace texmill

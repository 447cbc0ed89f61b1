// Texture archives: checks the PVMH header and table against the stream's
// length, copies the table's entries and finds each texture by stepping from
// chunk to chunk. No texel data is read here.
#include <algorithm>
#include <cstring>

#include "memory.h"
#include "stream.h"

namespace pvr {
namespace {

constexpr int64_t kHeaderBytes = 12;     // magic, length, flags, count
constexpr int64_t kChunkHeadBytes = 8;   // tag and length
constexpr int64_t kMinTextureBytes = 16; // PVRT chunk head + its 8 header bytes
constexpr uint32_t kMinPvrtLength = 8;
constexpr size_t kNameBytes = 28;

enum Flag : uint16_t {
  kHasGlobalIndex = 0x1,
  kHasSize = 0x2,
  kHasFormat = 0x4,
  kHasName = 0x8,
};

// Bytes of one table record: the entry number plus each flagged field.
// Flag bits above 0x8 do not change the record.
int64_t RecordBytes(uint16_t flags) {
  return 2 + (flags & kHasName ? int64_t{kNameBytes} : 0) +
         (flags & kHasFormat ? 2 : 0) + (flags & kHasSize ? 2 : 0) +
         (flags & kHasGlobalIndex ? 4 : 0);
}

bool ReadAt(FILE *stream, int64_t position, unsigned char *out, size_t size) {
  return SeekTo(stream, position) && std::fread(out, 1, size, stream) == size;
}

bool IsTagByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9');
}

void CopyRecord(const unsigned char *record, uint16_t flags,
                PvrArchiveEntry *entry) {
  std::memset(entry, 0, sizeof *entry);
  entry->number = LoadLE16(record);
  const unsigned char *field = record + 2;
  if (flags & kHasName) {
    // Up to the first NUL; the rest of the name stays zero.
    const void *nul = std::memchr(field, 0, kNameBytes);
    const size_t length =
        nul ? static_cast<size_t>(static_cast<const unsigned char *>(nul) -
                                  field)
            : kNameBytes;
    std::memcpy(entry->name, field, length);
    field += kNameBytes;
  }
  if (flags & kHasFormat) field += 2;
  if (flags & kHasSize) field += 2;
  if (flags & kHasGlobalIndex) {
    entry->globalIndex = LoadLE32(field);
    entry->hasGlobalIndex = 1;
  }
}

// From `at`, skips zero bytes; false when only zeros remain before `limit`,
// the end of the stream.
bool SkipZeros(FILE *stream, int64_t limit, int64_t *at) {
  unsigned char block[256];
  while (*at < limit) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(limit - *at, sizeof block));
    if (!ReadAt(stream, *at, block, want)) return false;
    size_t zeros = 0;
    while (zeros < want && block[zeros] == 0) ++zeros;
    *at += static_cast<int64_t>(zeros);
    if (zeros < want) return true;
  }
  return false;
}

struct ChunkHead {
  unsigned char tag[4];
  int64_t length;
};

// Reads the tag and length of the chunk at `at`; false when fewer than 8
// bytes of the archive remain there.
bool ReadChunkHead(FILE *stream, int64_t limit, int64_t at,
                   ChunkHead *chunk) {
  unsigned char head[kChunkHeadBytes];
  if (at > limit - kChunkHeadBytes ||
      !ReadAt(stream, at, head, sizeof head))
    return false;
  std::memcpy(chunk->tag, head, 4);
  chunk->length = LoadLE32(head + 4);
  return true;
}

bool HasTag(const ChunkHead &chunk, const char *tag) {
  return std::memcmp(chunk.tag, tag, 4) == 0;
}

// Finds the texture that begins at or after `at`: steps over alignment
// zeros and chunks of other kinds, then takes an optional GBIX chunk and the
// PVRT chunk. Sets the entry's start and end; false when the archive is
// broken there.
bool FindTexture(FILE *stream, int64_t limit, int64_t at,
                 PvrArchiveEntry *entry) {
  ChunkHead chunk;
  for (;;) {
    if (!SkipZeros(stream, limit, &at) ||
        !ReadChunkHead(stream, limit, at, &chunk))
      return false;
    if (HasTag(chunk, "GBIX") || HasTag(chunk, "PVRT")) break;
    const int64_t next = at + kChunkHeadBytes + chunk.length;
    if (!std::all_of(chunk.tag, chunk.tag + 4, IsTagByte) || next > limit)
      return false;
    at = next;
  }
  int64_t start = at;
  if (HasTag(chunk, "GBIX")) {
    // The PVRT chunk must follow at once. The readers take a GBIX chunk of
    // length 4 to 8; with any other length the texture starts at PVRT.
    const bool readable = chunk.length >= 4 && chunk.length <= 8;
    at += kChunkHeadBytes + chunk.length;
    if (!ReadChunkHead(stream, limit, at, &chunk) || !HasTag(chunk, "PVRT"))
      return false;
    if (!readable) start = at;
  }
  const int64_t end = at + kChunkHeadBytes + chunk.length;
  if (chunk.length < kMinPvrtLength || end > limit) return false;
  entry->start = start;
  entry->end = end;
  return true;
}

// The walk behind PvrListArchiveFromFile, from `begin`; the caller puts the
// stream back. After PVR_ERR_READ, the first *entryCount entries are the
// ones found complete before the fault.
PvrResult ListArchive(FILE *stream, int64_t begin,
                      MallocPtr<PvrArchiveEntry> &entries,
                      int32_t *entryCount) {
  const int64_t remaining = Remaining(stream);
  if (remaining < kHeaderBytes) return PVR_ERR_READ;
  const int64_t limit = begin + remaining;

  unsigned char header[kHeaderBytes];
  if (!ReadAt(stream, begin, header, sizeof header) ||
      std::memcmp(header, "PVMH", 4) != 0)
    return PVR_ERR_READ;
  const int64_t firstTexture = 8 + int64_t{LoadLE32(header + 4)};
  const uint16_t flags = LoadLE16(header + 8);
  const int32_t count = LoadLE16(header + 10);
  const int64_t recordBytes = RecordBytes(flags);
  if (firstTexture > remaining ||
      kHeaderBytes + count * recordBytes > firstTexture)
    return PVR_ERR_READ;

  // No more entries than textures of the smallest size could fit.
  const int64_t room = (remaining - firstTexture) / kMinTextureBytes;
  const int32_t capacity =
      static_cast<int32_t>(std::min<int64_t>(count, room));
  if (capacity > 0) {
    entries.reset(static_cast<PvrArchiveEntry *>(
        std::malloc(sizeof(PvrArchiveEntry) * static_cast<size_t>(capacity))));
    if (!entries) return PVR_ERR_MEMORY;
  }

  unsigned char record[2 + kNameBytes + 2 + 2 + 4];
  if (!SeekTo(stream, begin + kHeaderBytes)) return PVR_ERR_READ;
  for (int32_t i = 0; i < capacity; ++i) {
    if (std::fread(record, 1, static_cast<size_t>(recordBytes), stream) !=
        static_cast<size_t>(recordBytes))
      return PVR_ERR_READ;
    CopyRecord(record, flags, entries.get() + i);
  }

  int64_t at = begin + firstTexture;
  for (int32_t i = 0; i < count; ++i) {
    if (i == capacity) return PVR_ERR_READ;
    if (!FindTexture(stream, limit, at, entries.get() + i)) return PVR_ERR_READ;
    at = entries.get()[i].end;
    *entryCount = i + 1;
  }
  return PVR_OK;
}

}  // namespace
}  // namespace pvr

PvrResult PvrIsArchiveFromFile(FILE *stream, int *isArchive) {
  if (!stream || !isArchive) return PVR_ERR_ARGUMENT;
  const int64_t entry = pvr::Tell(stream);
  if (entry < 0) return PVR_ERR_READ;
  unsigned char magic[4];
  const size_t got = std::fread(magic, 1, sizeof magic, stream);
  pvr::SeekTo(stream, entry);
  *isArchive = got == sizeof magic && std::memcmp(magic, "PVMH", 4) == 0;
  return PVR_OK;
}

PvrResult PvrIsArchive(const char *path, int *isArchive) {
  if (!path || !isArchive) return PVR_ERR_ARGUMENT;
  return pvr::WithFile(path, [&](FILE *stream) {
    return PvrIsArchiveFromFile(stream, isArchive);
  });
}

PvrResult PvrListArchiveFromFile(FILE *stream, PvrArchiveEntry **entries,
                                 int32_t *entryCount) {
  if (!stream || !entries || !entryCount) return PVR_ERR_ARGUMENT;
  *entries = nullptr;
  *entryCount = 0;
  const int64_t begin = pvr::Tell(stream);
  if (begin < 0) return PVR_ERR_READ;
  pvr::MallocPtr<PvrArchiveEntry> found;
  int32_t complete = 0;
  const PvrResult result = pvr::ListArchive(stream, begin, found, &complete);
  pvr::SeekTo(stream, begin);
  if (result == PVR_ERR_MEMORY || complete == 0) return result;
  *entries = found.release();
  *entryCount = complete;
  return result;
}

PvrResult PvrListArchive(const char *path, PvrArchiveEntry **entries,
                         int32_t *entryCount) {
  if (!path || !entries || !entryCount) return PVR_ERR_ARGUMENT;
  *entries = nullptr;
  *entryCount = 0;
  return pvr::WithFile(path, [&](FILE *stream) {
    return PvrListArchiveFromFile(stream, entries, entryCount);
  });
}

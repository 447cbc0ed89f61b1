// Fuzz harness: the archive listing (PvrListArchiveFromFile,
// PvrIsArchiveFromFile), and the listed textures read through the readers.
//
// Input: two control bytes, then the stream.
//   byte 0, bits 0-1  stream kind (see fuzz_support.h)
//   byte 0, bits 2-7  entry position: the archive starts this many bytes
//                     into the stream (at most at its end)
//   byte 1, bits 0-2  levelsWanted of the reads (see LevelRequestFrom)
//   byte 1, bits 3-4  how the pixels are received (RGB, RGB + alpha, RGBA)
//
// Checked against the bytes: the magic test; the result (PVR_OK or
// PVR_ERR_READ, PVR_ERR_READ with nothing listed on a stream that cannot
// tell its length); every listed entry against its table record; each
// texture span (in order, inside the stream, starting with GBIX or PVRT and
// ending where that PVRT chunk's length field says); the stream put back.
// Each listed texture is then read in place and from a stream holding only
// its bytes: both reads must agree in result, sides, pixels and consumption.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "texmill/pvr.h"

namespace {

// Reads of one input stop after this many entries, to keep runs short.
constexpr int32_t kEntriesRead = 16;

uint32_t LE32(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t LE16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

struct Table {
  uint16_t flags;
  int32_t count;
  int64_t firstTexture;  // relative to the archive's start
  int64_t recordBytes;
};

Table TableOf(const uint8_t *archive) {
  Table t;
  t.flags = LE16(archive + 8);
  t.count = LE16(archive + 10);
  t.firstTexture = 8 + int64_t{LE32(archive + 4)};
  t.recordBytes = 2 + (t.flags & 8 ? 28 : 0) + (t.flags & 4 ? 2 : 0) +
                  (t.flags & 2 ? 2 : 0) + (t.flags & 1 ? 4 : 0);
  return t;
}

// The entry's fields are the record's: number, name up to a NUL and then
// zeros, global index when flagged.
void CheckRecord(const PvrArchiveEntry &e, const uint8_t *record,
                 uint16_t flags) {
  FUZZ_CHECK(e.number == LE16(record));
  const uint8_t *field = record + 2;
  size_t nameLength = 0;
  if (flags & 8) {
    while (nameLength < 28 && field[nameLength] != 0) ++nameLength;
    FUZZ_CHECK(std::memcmp(e.name, field, nameLength) == 0);
    field += 28;
  }
  for (size_t i = nameLength; i < sizeof e.name; ++i)
    FUZZ_CHECK(e.name[i] == 0);
  field += (flags & 4 ? 2 : 0) + (flags & 2 ? 2 : 0);
  FUZZ_CHECK(e.hasGlobalIndex == ((flags & 1) ? 1 : 0));
  FUZZ_CHECK(e.globalIndex == ((flags & 1) ? LE32(field) : 0u));
}

// The span starts with a GBIX chunk of length 4..8 followed at once by PVRT,
// or with PVRT; it ends where the PVRT chunk does.
void CheckSpan(const PvrArchiveEntry &e, const uint8_t *bytes, int64_t size) {
  FUZZ_CHECK(e.start >= 0 && e.start + 16 <= e.end && e.end <= size);
  int64_t pvrt = e.start;
  if (std::memcmp(bytes + e.start, "GBIX", 4) == 0) {
    const uint32_t length = LE32(bytes + e.start + 4);
    FUZZ_CHECK(length >= 4 && length <= 8);
    pvrt += 8 + length;
  }
  FUZZ_CHECK(pvrt + 16 <= e.end);
  FUZZ_CHECK(std::memcmp(bytes + pvrt, "PVRT", 4) == 0);
  const uint32_t length = LE32(bytes + pvrt + 4);
  FUZZ_CHECK(length >= 8 && e.end == pvrt + 8 + int64_t{length});
}

void Read(fuzz::InputStream &in, fuzz::Api api,
          const fuzz::LevelRequest &request, fuzz::Delivery &d) {
  int32_t wanted = request.count;
  int32_t *levelsWanted = request.null ? nullptr : &wanted;
  if (api == fuzz::Api::kRgba) {
    d.result = PvrReadRGBAFromFile(in.file(), &d.width, &d.height,
                                   d.colour.data(), levelsWanted);
  } else {
    d.result = PvrReadRGBFromFile(
        in.file(), &d.width, &d.height, d.colour.data(),
        api == fuzz::Api::kRgbAlpha ? d.alpha.data() : nullptr, levelsWanted);
  }
  d.Finish(in, request, wanted);
}

// Reads the texture at the entry in place and from its bytes alone.
void ReadEntry(fuzz::InputStream &in, const uint8_t *bytes,
               const PvrArchiveEntry &e, fuzz::Api api,
               const fuzz::LevelRequest &request) {
  in.SeekTo(e.start);
  fuzz::Delivery inPlace(api, request.slots);
  Read(in, api, request, inPlace);
  if (in.contractsHold()) FUZZ_CHECK(inPlace.position <= e.end);

  fuzz::InputStream alone(bytes + e.start, static_cast<size_t>(e.end - e.start),
                          fuzz::StreamKind::kFileLike);
  fuzz::Delivery separate(api, request.slots);
  Read(alone, api, request, separate);
  separate.position += e.start;
  fuzz::CheckSame(in, inPlace, separate);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Cursor cursor(data, size);
  const uint8_t control = cursor.Byte();
  const uint8_t reads = cursor.Byte();
  const uint8_t *bytes = cursor.data();
  fuzz::InputStream in(bytes, cursor.size(),
                       fuzz::StreamKindFrom(control & 3u));
  if (in.isPipe()) {
    // A stream that can neither tell nor seek is refused before a byte of
    // it is read.
    int isArchive = -1;
    FUZZ_CHECK(PvrIsArchiveFromFile(in.file(), &isArchive) == PVR_ERR_READ);
    PvrArchiveEntry *entries = nullptr;
    int32_t count = -1;
    FUZZ_CHECK(PvrListArchiveFromFile(in.file(), &entries, &count) ==
               PVR_ERR_READ);
    FUZZ_CHECK(entries == nullptr && count == 0 && in.Tell() == 0);
    return 0;
  }
  int64_t entry = control >> 2;
  if (entry > in.size()) entry = in.size();
  in.SeekTo(entry);
  const int64_t available = in.size() - entry;
  const bool magic =
      available >= 4 && std::memcmp(bytes + entry, "PVMH", 4) == 0;

  int isArchive = -1;
  FUZZ_CHECK(PvrIsArchiveFromFile(in.file(), &isArchive) == PVR_OK);
  FUZZ_CHECK(isArchive == (magic ? 1 : 0));
  if (in.contractsHold()) FUZZ_CHECK(in.Tell() == entry);
  in.SeekTo(entry);

  PvrArchiveEntry *entries = nullptr;
  int32_t count = -1;
  const PvrResult result = PvrListArchiveFromFile(in.file(), &entries, &count);
  FUZZ_CHECK(result == PVR_OK || result == PVR_ERR_READ);
  FUZZ_CHECK(count >= 0 && (count == 0) == (entries == nullptr));
  if (in.contractsHold()) FUZZ_CHECK(in.Tell() == entry);
  if (result == PVR_OK || count > 0) FUZZ_CHECK(magic && available >= 12);

  if (magic && available >= 12) {
    const Table table = TableOf(bytes + entry);
    if (result == PVR_OK) FUZZ_CHECK(count == table.count);
    FUZZ_CHECK(count <= table.count);
    int64_t previousEnd = entry + table.firstTexture;
    for (int32_t i = 0; i < count; ++i) {
      const PvrArchiveEntry &e = entries[i];
      CheckRecord(e, bytes + entry + 12 + i * table.recordBytes, table.flags);
      FUZZ_CHECK(e.start >= previousEnd);
      CheckSpan(e, bytes, in.size());
      previousEnd = e.end;
    }
  }

  const fuzz::Api api = static_cast<fuzz::Api>((reads >> 3) % 3);
  const fuzz::LevelRequest request = fuzz::LevelRequestFrom(reads & 7u);
  for (int32_t i = 0; i < count && i < kEntriesRead; ++i)
    ReadEntry(in, bytes, entries[i], api, request);
  std::free(entries);
  return 0;
}

// Texture archives: the table's fields under every flag combination, the
// layouts real archives use (unaligned textures, stale table fields,
// repeated and unsafe names, trailing bytes), the chunks a tolerant walk
// steps over, each kind of broken archive with the entries found before the
// fault, and the archive test. Every listed texture is read in place and
// compared with the same bytes read as a stand-alone file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "pvm_writer.h"
#include "test_util.h"

namespace {

using pvrtest::Bytes;
using pvrtest::PvmEntry;
using pvrtest::PvmFile;
using pvrtest::PvmSpan;
using pvrtest::PvrFile;

// An 8 x 8 twiddled RGB565 texture with pseudo-random texels.
PvrFile Texture(uint32_t seed) {
  PvrFile file;
  file.typeByte = pvrtest::kTypeTwiddle;
  file.width = file.height = 8;
  file.data = pvrtest::PseudoRandomBytes(128, seed);
  return file;
}

PvmEntry Entry(uint16_t number, const std::string &name, uint32_t globalIndex,
               const PvrFile &texture) {
  PvmEntry entry;
  entry.number = number;
  entry.name = name;
  entry.formatField = 0x0101;  // what the textures above state
  entry.sizeField = 0x11;      // 8 x 8
  entry.globalIndex = globalIndex;
  entry.texture = pvrtest::Build(texture);
  return entry;
}

// Three textures under full records.
PvmFile ThreeTextures() {
  PvmFile file;
  file.entries = {Entry(0, "first", 7, Texture(1)),
                  Entry(1, "second", 0x80000001u, Texture(2)),
                  Entry(2, "third", 0xFFFFFFFFu, Texture(3))};
  return file;
}

// The name as the listing reports it: the stored 28 bytes up to a NUL.
std::string StoredName(const std::string &name) {
  const std::string field = name.substr(0, 28);
  return field.substr(0, field.find('\0'));
}

struct Listing {
  PvrResult result = -1;
  bool entriesNull = false;
  std::vector<PvrArchiveEntry> entries;
  long position = -1;  // where the stream was left
};

Listing List(FILE *stream) {
  Listing listing;
  PvrArchiveEntry *entries = reinterpret_cast<PvrArchiveEntry *>(0x5E40);
  int32_t count = -1;
  listing.result = PvrListArchiveFromFile(stream, &entries, &count);
  listing.position = std::ftell(stream);
  listing.entriesNull = entries == nullptr;
  if (count > 0) listing.entries.assign(entries, entries + count);
  std::free(entries);
  return listing;
}

// What the probe and the RGBA reader make of a texture.
struct Reading {
  pvrtest::Info info;
  PvrResult infoResult = -1;
  PvrResult result = -1;
  int32_t width = 0, height = 0;
  Bytes rgba;
};

Reading ReadHere(FILE *stream) {
  Reading r;
  r.infoResult = pvrtest::GetInfoFromFile(stream, &r.info);
  unsigned char *rgba[1] = {nullptr};
  r.result = PvrReadRGBAFromFile(stream, &r.width, &r.height, rgba, nullptr);
  if (r.result == PVR_OK) {
    r.rgba.assign(rgba[0], rgba[0] + size_t{4} * r.width * r.height);
    std::free(rgba[0]);
  }
  return r;
}

// Reads each listed texture in place and from a copy of its bytes alone:
// both must give the same header, global index and pixels, and the in-place
// read must stop within the texture.
void ExpectReadable(const Bytes &bytes, long base,
                    const std::vector<PvrArchiveEntry> &entries,
                    const std::string &what) {
  Bytes stored(static_cast<size_t>(base), 'x');
  stored.insert(stored.end(), bytes.begin(), bytes.end());
  pvrtest::Stream archive(stored);
  for (size_t i = 0; i < entries.size(); ++i) {
    const PvrArchiveEntry &e = entries[i];
    ASSERT_TRUE(e.start >= base && e.start < e.end &&
                e.end <= static_cast<int64_t>(stored.size()))
        << what << " entry " << i;
    std::fseek(archive.get(), static_cast<long>(e.start), SEEK_SET);
    const Reading inPlace = ReadHere(archive.get());
    EXPECT_LE(std::ftell(archive.get()), e.end) << what << " entry " << i;
    pvrtest::Stream alone(Bytes(stored.begin() + e.start,
                                stored.begin() + e.end));
    const Reading separate = ReadHere(alone.get());
    EXPECT_EQ(inPlace.result, PVR_OK) << what << " entry " << i;
    EXPECT_EQ(inPlace.result, separate.result) << what << " entry " << i;
    EXPECT_EQ(inPlace.info.globalIndex, separate.info.globalIndex)
        << what << " entry " << i;
    EXPECT_EQ(inPlace.info.dataSize, separate.info.dataSize)
        << what << " entry " << i;
    EXPECT_TRUE(inPlace.rgba == separate.rgba) << what << " entry " << i;
  }
}

// The listing matches the table and the texture spans, offset by `base`.
void ExpectEntries(const std::vector<PvrArchiveEntry> &got,
                   const PvmFile &file, const std::vector<PvmSpan> &spans,
                   size_t count, long base, const std::string &what) {
  ASSERT_EQ(got.size(), count) << what;
  for (size_t i = 0; i < count; ++i) {
    const PvmEntry &want = file.entries[i];
    const PvrArchiveEntry &e = got[i];
    EXPECT_EQ(e.number, want.number) << what << " entry " << i;
    const bool named = file.flags & pvrtest::kPvmName;
    EXPECT_EQ(std::string(e.name), named ? StoredName(want.name) : "")
        << what << " entry " << i;
    EXPECT_TRUE(std::all_of(e.name + std::string(e.name).size(),
                            e.name + sizeof e.name,
                            [](char c) { return c == 0; }))
        << what << " entry " << i << ": name not zero-filled";
    const bool indexed = file.flags & pvrtest::kPvmGlobalIndex;
    EXPECT_EQ(e.hasGlobalIndex, indexed ? 1 : 0) << what << " entry " << i;
    EXPECT_EQ(e.globalIndex, indexed ? want.globalIndex : 0u)
        << what << " entry " << i;
    EXPECT_EQ(e.start, base + spans[i].start) << what << " entry " << i;
    EXPECT_EQ(e.end, base + spans[i].end) << what << " entry " << i;
  }
}

TEST(Archive, EveryFlagCombinationListsTheTable) {
  std::vector<uint16_t> flagValues;
  for (uint16_t flags = 0; flags <= 0xF; ++flags) flagValues.push_back(flags);
  flagValues.push_back(0x010F);  // bit 8 changes nothing in the record
  flagValues.push_back(0xF005);  // nor do the other high bits
  for (uint16_t flags : flagValues) {
    const std::string what = "flags " + std::to_string(flags);
    PvmFile file = ThreeTextures();
    file.flags = flags;
    std::vector<PvmSpan> spans;
    const Bytes bytes = pvrtest::BuildPvm(file, &spans);
    pvrtest::Stream stream(bytes);
    const Listing listing = List(stream.get());
    EXPECT_EQ(listing.result, PVR_OK) << what;
    EXPECT_EQ(listing.position, 0) << what;
    ExpectEntries(listing.entries, file, spans, 3, 0, what);
    ExpectReadable(bytes, 0, listing.entries, what);
  }
}

// Archives the walk accepts, each listed in full.
struct AcceptedCase {
  const char *name;
  PvmFile file;
  // Added to the span start of each entry where the texture starts later
  // (a GBIX chunk the readers do not take).
  std::vector<int64_t> startShift;
};

std::vector<AcceptedCase> AcceptedCases() {
  std::vector<AcceptedCase> cases;

  PvmFile names = ThreeTextures();
  names.entries.push_back(Entry(1, "dup", 5, Texture(4)));
  names.entries.push_back(Entry(1, "dup", 5, Texture(5)));
  names.entries[0].name = "a/b\\c:\x01\x7f\xff";
  names.entries[1].name = std::string(28, 'N');  // no NUL
  names.entries[2].name = std::string("ab\0cd", 5);
  names.entries[0].number = 9;  // out of sequence
  for (PvmEntry &entry : names.entries) entry.formatField = 0x0100;  // stale
  names.entries[2].sizeField = 0x55;  // states 128 x 128
  cases.push_back({"names, numbers and stale fields as stored", names, {}});

  // 8 + H = 12 + 3 x 38 + 2 = 128 is aligned; 8 + H = 134 is not, and
  // PVRT length fields 4 and 16 bytes longer than the data keep every later
  // texture off 16-byte boundaries. One stray byte follows.
  PvmFile unaligned = ThreeTextures();
  unaligned.headerLength = 126;
  PvrFile longer = Texture(2);
  longer.lengthField = 8 + 128 + 4;
  longer.trailer = Bytes(4, 0xEE);
  unaligned.entries[1].texture = pvrtest::Build(longer);
  longer.lengthField = 8 + 128 + 16;
  longer.trailer = Bytes(16, 0xEE);
  unaligned.entries[2].texture = pvrtest::Build(longer);
  unaligned.trailer = {0x42};
  cases.push_back({"unaligned textures and a stray byte", unaligned, {}});

  PvmFile trailing = ThreeTextures();
  trailing.headerLength = 12 + 3 * 38 + 18 - 8;  // 18 bytes of padding
  trailing.trailer = pvrtest::Build(Texture(9));
  trailing.trailer.resize(100);
  cases.push_back({"padding and a texture after the last entry", trailing, {}});

  PvmFile gbix = ThreeTextures();
  PvrFile withIndex = Texture(1);
  withIndex.gbix = true;
  withIndex.globalIndex = 1234;
  gbix.entries[0].texture = pvrtest::Build(withIndex);
  withIndex.gbixLength = 4;
  gbix.entries[1].texture = pvrtest::Build(withIndex);
  withIndex.gbixLength = 60;  // not one the readers take
  gbix.entries[2].texture = pvrtest::Build(withIndex);
  cases.push_back({"GBIX chunks inside", gbix, {0, 0, 8 + 60}});

  PvmFile foreign = ThreeTextures();
  foreign.entries[0].before = pvrtest::ForeignChunk("COMM", Bytes(5, 'c'));
  foreign.entries[1].before = Bytes(3, 0);
  const Bytes conv = pvrtest::ForeignChunk("CONV", {});
  const Bytes mdln = pvrtest::ForeignChunk("mdl1", Bytes(300, 0));
  foreign.entries[2].before = Bytes(1, 0);
  for (const Bytes *part : {&conv, &mdln})
    foreign.entries[2].before.insert(foreign.entries[2].before.end(),
                                     part->begin(), part->end());
  foreign.entries[2].before.resize(foreign.entries[2].before.size() + 40, 0);
  cases.push_back({"other chunks and alignment zeros between", foreign, {}});

  PvmFile empty;
  cases.push_back({"no entries", empty, {}});
  return cases;
}

TEST(Archive, AcceptedLayoutsAreListedInFull) {
  for (const AcceptedCase &c : AcceptedCases()) {
    std::vector<PvmSpan> spans;
    const Bytes bytes = pvrtest::BuildPvm(c.file, &spans);
    for (size_t i = 0; i < c.startShift.size(); ++i)
      spans[i].start += c.startShift[i];
    // From the start of a stream, and 37 bytes into one.
    for (long base : {0L, 37L}) {
      const std::string what =
          std::string(c.name) + " at " + std::to_string(base);
      Bytes stored(static_cast<size_t>(base), 'P');
      stored.insert(stored.end(), bytes.begin(), bytes.end());
      pvrtest::Stream stream(stored, base);
      const Listing listing = List(stream.get());
      EXPECT_EQ(listing.result, PVR_OK) << what;
      EXPECT_EQ(listing.position, base) << what;
      EXPECT_EQ(listing.entriesNull, c.file.entries.empty()) << what;
      ExpectEntries(listing.entries, c.file, spans, c.file.entries.size(),
                    base, what);
      ExpectReadable(bytes, base, listing.entries, what);
    }
  }
}

// Broken archives: PVR_ERR_READ, with the entries complete before the fault.
struct BrokenCase {
  const char *name;
  Bytes bytes;
  size_t complete;
  std::vector<PvmSpan> spans;  // of the complete entries
};

Bytes WithLE32At(Bytes bytes, size_t at, uint32_t value) {
  Bytes field;
  pvrtest::AppendLE32(field, value);
  std::copy(field.begin(), field.end(), bytes.begin() + at);
  return bytes;
}

std::vector<BrokenCase> BrokenCases(const PvmFile &good) {
  std::vector<PvmSpan> spans;
  const Bytes bytes = pvrtest::BuildPvm(good, &spans);
  const auto size = static_cast<uint32_t>(bytes.size());
  std::vector<BrokenCase> cases;
  // Cases that change bytes keep the good archive's spans; those built
  // from a changed description get their own.
  auto add = [&](const char *name, Bytes changed, size_t complete) {
    cases.push_back({name, std::move(changed), complete, spans});
  };
  auto with = [&](const char *name, size_t complete, auto change) {
    PvmFile file = good;
    change(file);
    BrokenCase c{name, {}, complete, {}};
    c.bytes = pvrtest::BuildPvm(file, &c.spans);
    cases.push_back(std::move(c));
  };
  add("eleven bytes", Bytes(bytes.begin(), bytes.begin() + 11), 0);
  Bytes magic = bytes;
  magic[3] = 'X';
  add("no PVMH magic", magic, 0);
  add("a texture file", pvrtest::Build(Texture(1)), 0);
  add("header length beyond the file", WithLE32At(bytes, 4, size - 7), 0);
  add("header length of 4 billion", WithLE32At(bytes, 4, 0xFFFFFFF8u), 0);
  add("last PVRT chunk past the end",
      WithLE32At(bytes, static_cast<size_t>(spans[2].start) + 4, 8 + 128 + 1),
      2);
  add("PVRT length below 8",
      WithLE32At(bytes, static_cast<size_t>(spans[1].start) + 4, 7), 1);
  with("table past the header", 0,
       [](PvmFile &f) { f.headerLength = 12 + 2 * 38; });
  with("count beyond the file", 3, [](PvmFile &f) { f.count = 5; });
  // A table of 65535 records, all but three of them zeros.
  with("count of 65535 beyond the file", 3,
       [](PvmFile &f) { f.count = 65535; });
  with("GBIX followed by another chunk", 1, [](PvmFile &f) {
    Bytes gbix = {'G', 'B', 'I', 'X', 8, 0, 0, 0};
    gbix.resize(16, 0);
    const Bytes comm = pvrtest::ForeignChunk("COMM", {});
    gbix.insert(gbix.end(), comm.begin(), comm.end());
    f.entries[1].before = gbix;
  });
  with("GBIX at the end", 3, [](PvmFile &f) {
    f.count = 4;
    f.trailer = {'G', 'B', 'I', 'X', 4, 0, 0, 0, 1, 2, 3, 4};
  });
  with("no chunk between textures", 1, [](PvmFile &f) {
    f.entries[1].before = {0x01, 'P', 'V', 'R', 'T'};
  });
  with("other chunk past the end", 2, [](PvmFile &f) {
    f.entries[2].before = {'C', 'O', 'M', 'M', 0xFF, 0xFF, 0, 0};
  });
  with("only zeros after the last texture", 3, [](PvmFile &f) {
    f.count = 4;
    f.trailer = Bytes(64, 0);
  });
  with("chunk head cut short", 3, [](PvmFile &f) {
    f.count = 4;
    f.trailer = {'P', 'V', 'R', 'T', 8, 0, 0};
  });
  return cases;
}

TEST(Archive, BrokenArchivesKeepTheEntriesBeforeTheFault) {
  const PvmFile good = ThreeTextures();
  for (const BrokenCase &c : BrokenCases(good)) {
    pvrtest::Stream stream(c.bytes);
    const Listing listing = List(stream.get());
    EXPECT_EQ(listing.result, PVR_ERR_READ) << c.name;
    EXPECT_EQ(listing.position, 0) << c.name;
    EXPECT_EQ(listing.entriesNull, c.complete == 0) << c.name;
    ExpectEntries(listing.entries, good, c.spans, c.complete, 0, c.name);
    ExpectReadable(c.bytes, 0, listing.entries, c.name);
  }
}

TEST(Archive, FileNameFormsMatchTheStreamForms) {
  PvmFile file = ThreeTextures();
  std::vector<PvmSpan> spans;
  const pvrtest::TempFile good("good.pvm", pvrtest::BuildPvm(file, &spans));
  PvrArchiveEntry *entries = nullptr;
  int32_t count = 0;
  ASSERT_EQ(PvrListArchive(good.path(), &entries, &count), PVR_OK);
  ExpectEntries(std::vector<PvrArchiveEntry>(entries, entries + count), file,
                spans, 3, 0, "file name");
  std::free(entries);

  file.count = 4;
  const pvrtest::TempFile broken("broken.pvm", pvrtest::BuildPvm(file));
  EXPECT_EQ(PvrListArchive(broken.path(), &entries, &count), PVR_ERR_READ);
  EXPECT_EQ(count, 3);
  std::free(entries);

  const std::string missing = pvrtest::MissingPath();
  entries = reinterpret_cast<PvrArchiveEntry *>(0x5E40);
  count = 7;
  EXPECT_EQ(PvrListArchive(missing.c_str(), &entries, &count), PVR_ERR_OPEN);
  EXPECT_EQ(entries, nullptr);
  EXPECT_EQ(count, 0);

  int isArchive = -1;
  EXPECT_EQ(PvrIsArchive(good.path(), &isArchive), PVR_OK);
  EXPECT_EQ(isArchive, 1);
  EXPECT_EQ(PvrIsArchive(missing.c_str(), &isArchive), PVR_ERR_OPEN);
}

TEST(Archive, IsArchiveLooksAtFourBytesAndSeeksBack) {
  const struct {
    const char *name;
    Bytes bytes;
    int isArchive;
  } cases[] = {
      {"magic alone", {'P', 'V', 'M', 'H'}, 1},
      {"an archive", pvrtest::BuildPvm(ThreeTextures()), 1},
      {"three bytes", {'P', 'V', 'M'}, 0},
      {"nothing", {}, 0},
      {"lower case", {'p', 'v', 'm', 'h', 0, 0, 0, 0}, 0},
      {"a texture", pvrtest::Build(Texture(1)), 0},
  };
  for (const auto &c : cases) {
    Bytes stored(5 + c.bytes.size(), 'P');
    std::copy(c.bytes.begin(), c.bytes.end(), stored.begin() + 5);
    pvrtest::Stream stream(stored, 5);
    int isArchive = -1;
    EXPECT_EQ(PvrIsArchiveFromFile(stream.get(), &isArchive), PVR_OK) << c.name;
    EXPECT_EQ(isArchive, c.isArchive) << c.name;
    EXPECT_EQ(stream.Tell(), 5) << c.name;
  }
}

TEST(Archive, MissingPointersAndUnseekableStreams) {
  pvrtest::Stream stream(pvrtest::BuildPvm(ThreeTextures()), 3);
  PvrArchiveEntry *entries = reinterpret_cast<PvrArchiveEntry *>(0x5E40);
  int32_t count = 7;
  int isArchive = 7;
  EXPECT_EQ(PvrListArchiveFromFile(nullptr, &entries, &count),
            PVR_ERR_ARGUMENT);
  EXPECT_EQ(PvrListArchiveFromFile(stream.get(), nullptr, &count),
            PVR_ERR_ARGUMENT);
  EXPECT_EQ(PvrListArchiveFromFile(stream.get(), &entries, nullptr),
            PVR_ERR_ARGUMENT);
  EXPECT_EQ(PvrListArchive(nullptr, &entries, &count), PVR_ERR_ARGUMENT);
  EXPECT_EQ(PvrIsArchiveFromFile(nullptr, &isArchive), PVR_ERR_ARGUMENT);
  EXPECT_EQ(PvrIsArchiveFromFile(stream.get(), nullptr), PVR_ERR_ARGUMENT);
  EXPECT_EQ(PvrIsArchive(nullptr, &isArchive), PVR_ERR_ARGUMENT);
  EXPECT_EQ(entries, reinterpret_cast<PvrArchiveEntry *>(0x5E40));
  EXPECT_EQ(count, 7);
  EXPECT_EQ(isArchive, 7);
  EXPECT_EQ(stream.Tell(), 3);

  // A pipe holding an archive: it cannot be measured, so nothing is listed.
  pvrtest::Pipe pipe(pvrtest::BuildPvm(ThreeTextures()));
  EXPECT_EQ(PvrListArchiveFromFile(pipe.get(), &entries, &count), PVR_ERR_READ);
  EXPECT_EQ(entries, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(PvrIsArchiveFromFile(pipe.get(), &isArchive), PVR_ERR_READ);
}

}  // namespace

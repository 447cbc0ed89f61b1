/*
 * Builds PVM archives with every table field under the caller's control. TableEntry derives an
 * entry's fields from a PvrFile the way a real archive stores them, and PvmRecordBytes gives a
 * record's size under a flag set. BuildPvm lays out header, table, padding, the bytes before each
 * texture and the textures, and can report where each texture landed.
 */
#include "pvm_writer.h"

#include <algorithm>

namespace pvrtest {

namespace {

constexpr size_t kNameBytes = 28;

// The size field's nibble for a side: side = 1 << (nibble + 2).
uint16_t SideNibble(uint16_t side) {
  uint16_t nibble = 0;
  while (nibble < 15 && (4u << nibble) < side) ++nibble;
  return nibble;
}

}  // namespace

// The format field puts the pixel byte low and the type byte high; the stored texture is rebuilt
// with gbix switched off.
PvmEntry TableEntry(uint16_t number, const std::string &name,
                    const PvrFile &texture) {
  PvmEntry entry;
  entry.number = number;
  entry.name = name;
  entry.formatField =
      static_cast<uint16_t>(texture.pixelByte | texture.typeByte << 8);
  entry.sizeField = static_cast<uint16_t>(SideNibble(texture.width) |
                                          SideNibble(texture.height) << 4);
  entry.globalIndex = texture.globalIndex;
  PvrFile stored = texture;
  stored.gbix = false;
  entry.texture = Build(stored);
  return entry;
}

// Example: all four flags give 2 + 28 + 2 + 2 + 4 = 38 bytes, and no flags give just the 2-byte
// number.
size_t PvmRecordBytes(uint16_t flags) {
  return 2 + (flags & kPvmName ? kNameBytes : 0) +
         (flags & kPvmFormat ? 2 : 0) + (flags & kPvmSize ? 2 : 0) +
         (flags & kPvmGlobalIndex ? 4 : 0);
}

Bytes BuildPvm(const PvmFile &file, std::vector<PvmSpan> *spans) {
  Bytes table;
  for (const PvmEntry &entry : file.entries) {
    AppendLE16(table, entry.number);
    if (file.flags & kPvmName) {
      Bytes name(kNameBytes, 0);
      std::copy_n(entry.name.begin(), std::min(entry.name.size(), kNameBytes),
                  name.begin());
      table.insert(table.end(), name.begin(), name.end());
    }
    if (file.flags & kPvmFormat) AppendLE16(table, entry.formatField);
    if (file.flags & kPvmSize) AppendLE16(table, entry.sizeField);
    if (file.flags & kPvmGlobalIndex) AppendLE32(table, entry.globalIndex);
  }
  // A count above the entries written gets zero records for the rest.
  const size_t count = file.count.value_or(
      static_cast<uint16_t>(file.entries.size()));
  // A smaller count still leaves every entry's record in the table.
  if (count > file.entries.size())
    table.resize(count * PvmRecordBytes(file.flags), 0);
  const size_t used = 12 + table.size();
  // The default rounds the header and table bytes up to a multiple of 16, then subtracts the 8
  // bytes of magic and length field. Two full records give 88 used bytes, rounded to 96, so the
  // length is 88.
  const uint32_t length = file.headerLength.value_or(
      static_cast<uint32_t>((used + 15) / 16 * 16 - 8));

  Bytes out = {'P', 'V', 'M', 'H'};
  AppendLE32(out, length);
  AppendLE16(out, file.flags);
  AppendLE16(out, static_cast<uint16_t>(count));
  out.insert(out.end(), table.begin(), table.end());
  out.resize(size_t{8} + length, 0);  // padding, or the table cut short

  if (spans) spans->clear();
  for (const PvmEntry &entry : file.entries) {
    out.insert(out.end(), entry.before.begin(), entry.before.end());
    // Spans cover the texture alone, after the entry's before bytes.
    const int64_t start = static_cast<int64_t>(out.size());
    out.insert(out.end(), entry.texture.begin(), entry.texture.end());
    if (spans)
      spans->push_back({start, static_cast<int64_t>(out.size())});
  }
  out.insert(out.end(), file.trailer.begin(), file.trailer.end());
  return out;
}

// The length field counts the payload only; tag must point at four readable bytes.
Bytes ForeignChunk(const char *tag, const Bytes &payload) {
  Bytes out(tag, tag + 4);
  AppendLE32(out, static_cast<uint32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace pvrtest

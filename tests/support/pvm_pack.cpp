/*
 * Builds a PVM archive with every table field present. It writes the PVMH header, a 38-byte record
 * for each entry and zero padding, then each texture rebuilt without its GBIX chunk, in entry
 * order.
 */
#include "pvm_pack.h"

#include <algorithm>

namespace pvrtest {

namespace {

// The size field's nibble for a side: side = 1 << (nibble + 2).
uint16_t SideNibble(uint16_t side) {
  // The smallest nibble with 4 << nibble at least side, capped at 15: side 256 gives 6, and side 1
  // or 4 gives 0.
  uint16_t nibble = 0;
  while (nibble < 15 && (4u << nibble) < side) ++nibble;
  return nibble;
}

}  // namespace

Bytes PackArchive(const std::vector<ArchiveEntry> &entries) {
  Bytes table;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry &e = entries[i];
    AppendLE16(table, static_cast<uint16_t>(i));
    Bytes name(28, 0);
    // At most 27 name bytes are copied, so the 28th byte stays zero.
    std::copy_n(e.name.begin(), std::min<size_t>(e.name.size(), 27),
                name.begin());
    table.insert(table.end(), name.begin(), name.end());
    AppendLE16(table, static_cast<uint16_t>(e.texture.pixelByte |
                                            e.texture.typeByte << 8));
    AppendLE16(table, static_cast<uint16_t>(SideNibble(e.texture.width) |
                                            SideNibble(e.texture.height) << 4));
    AppendLE32(table, e.texture.globalIndex);
  }
  while ((12 + table.size()) % 16 != 0) table.push_back(0);
  // Padding made 12 + table a multiple of 16. The length field counts flags, count and table (4 +
  // table), so the first texture starts at 8 + length. With one entry, 38 table bytes pad to 52,
  // length is 56 and the texture starts at 64.
  Bytes out = {'P', 'V', 'M', 'H'};
  AppendLE32(out, static_cast<uint32_t>(4 + table.size()));
  AppendLE16(out, 0x000F);
  AppendLE16(out, static_cast<uint16_t>(entries.size()));
  out.insert(out.end(), table.begin(), table.end());
  for (const ArchiveEntry &e : entries) {
    PvrFile texture = e.texture;
    texture.gbix = false;
    const Bytes bytes = Build(texture);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

}  // namespace pvrtest

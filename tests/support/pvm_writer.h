// Test support: builds PVM texture archives byte by byte (a PVMH chunk with
// its table, then the textures), including the damaged and unusual layouts
// the archive reader must cope with.
#ifndef TEXMILL_TESTS_PVM_WRITER_H
#define TEXMILL_TESTS_PVM_WRITER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pvr_writer.h"

namespace pvrtest {

// Table flag bits: which fields each record carries after the entry number.
enum PvmFlag : uint16_t {
  kPvmGlobalIndex = 0x1,
  kPvmSize = 0x2,
  kPvmFormat = 0x4,
  kPvmName = 0x8,
  kPvmAllFields = 0xF,
};

struct PvmEntry {
  uint16_t number = 0;
  // Stored in a 28-byte field: longer names are cut, shorter ones padded
  // with zeros (so a name of exactly 28 bytes has no NUL).
  std::string name;
  uint16_t formatField = 0;
  uint16_t sizeField = 0;
  uint32_t globalIndex = 0;
  // Written in front of the texture: alignment bytes or other chunks.
  Bytes before;
  // The texture as stored (optional GBIX chunk, PVRT chunk).
  Bytes texture;
};

struct PvmFile {
  uint16_t flags = kPvmAllFields;
  // The table's count; by default the number of entries. A larger count
  // adds zero records to the table.
  std::optional<uint16_t> count;
  // The PVMH length field H (the first texture starts at 8 + H); by default
  // the table padded with zeros so that 8 + H is a multiple of 16.
  std::optional<uint32_t> headerLength;
  std::vector<PvmEntry> entries;
  // Bytes after the last texture.
  Bytes trailer;
};

// Where each entry's texture bytes landed in the built archive.
struct PvmSpan {
  int64_t start;
  int64_t end;
};

// An entry that stores texture as real archives do: the PVRT chunk alone,
// with the texture's global index, format bytes and size in the table (the
// GBIX chunk, if the texture has one, is left out).
PvmEntry TableEntry(uint16_t number, const std::string &name,
                    const PvrFile &texture);

// Bytes of one table record under these flags (bits above 0x8 add none).
size_t PvmRecordBytes(uint16_t flags);
// The archive; spans (optional) receives one span per entry. A headerLength
// shorter than the table cuts the textures' start into the table.
Bytes BuildPvm(const PvmFile &file, std::vector<PvmSpan> *spans = nullptr);

// A four-character chunk of another kind with its length and payload.
Bytes ForeignChunk(const char *tag, const Bytes &payload);

}  // namespace pvrtest

#endif

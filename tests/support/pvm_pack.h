// Test support: packs PVR textures into a texture archive (PVM) the way game
// files hold them, so that archive fixtures are made by our own code.
#ifndef TEXMILL_TESTS_PVM_PACK_H
#define TEXMILL_TESTS_PVM_PACK_H

#include <string>
#include <vector>

#include "pvr_writer.h"

namespace pvrtest {

struct ArchiveEntry {
  std::string name;  // up to 27 bytes are stored
  PvrFile texture;   // stored without its GBIX chunk
};

// A PVMH chunk with one 38-byte record per entry (flags 0x000F: number,
// name, format, size, global index) and zero padding so that the first
// texture starts on a multiple of 16; then the textures back to back.
Bytes PackArchive(const std::vector<ArchiveEntry> &entries);

}  // namespace pvrtest

#endif

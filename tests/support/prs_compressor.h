// Test support: writes PRS streams, operation by operation (to build exact
// cases) or from whole inputs with a greedy matcher (to build realistic
// compressed files), so that every compressed fixture is made by our own code.
#ifndef TEXMILL_TESTS_PRS_COMPRESSOR_H
#define TEXMILL_TESTS_PRS_COMPRESSOR_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pvrtest {

using Bytes = std::vector<uint8_t>;

// Appends operations to a PRS stream. Flag bits go into the current flag
// byte; a new flag byte is started at the end of the stream exactly when a
// bit is needed and the current one is full, which is where a decoder that
// fetches flag bytes on demand looks for it. Alongside, the writer keeps
// what the stream decodes to, copying byte by byte; a copy reaching before
// the start of that output marks it unusable (decodable() turns false).
//
// Length and distance ranges are not checked: out-of-range values are
// written as their bit patterns (masked), which is how hostile streams are
// built.
class PrsWriter {
 public:
  void Literal(uint8_t byte);
  // Short copy: length 2..5, distance 1..256.
  void ShortCopy(unsigned length, unsigned distance);
  // Long copy with its length in the opcode: length 3..9, distance 1..8192
  // (8192 is written as an offset field of 0).
  void LongCopy(unsigned length, unsigned distance);
  // Long copy with an extra length byte: length 1..256, distance 1..8192.
  void ExtendedCopy(unsigned length, unsigned distance);
  // The long-copy opcode followed by the raw little-endian value v (0 is the
  // end marker), without any effect on the expected output.
  void LongOpcode(uint16_t v);
  void End() { LongOpcode(0); }
  // A single flag bit, or a data byte, with no effect on the expected
  // output.
  void Bit(bool bit);
  void Raw(uint8_t byte) { bytes_.push_back(byte); }

  const Bytes &bytes() const { return bytes_; }
  // What a decoder outputs for the operations so far.
  const Bytes &decoded() const { return decoded_; }
  bool decodable() const { return decodable_; }
  // Flag bits still free in the current flag byte (0 before the first).
  int freeBits() const { return 8 - used_; }

 private:
  void Copy(unsigned length, unsigned distance);

  Bytes bytes_;
  Bytes decoded_;
  bool decodable_ = true;
  size_t flagAt_ = 0;
  int used_ = 8;
};

// How many operations of each kind a compression used.
struct PrsStats {
  size_t literals = 0;
  size_t shortCopies = 0;
  size_t longCopies = 0;      // length in the opcode (3..9)
  size_t extendedCopies = 0;  // extra length byte (10..256)
};

// Greedy compression: at every position the longest earlier match within
// 8191 bytes (up to 256 bytes long, found through hash chains), written in
// the cheapest operation that holds it; 2-byte matches within 256 bytes as
// short copies; everything else as literals. Ends with the end marker.
Bytes PrsCompress(const Bytes &input, PrsStats *stats = nullptr);

}  // namespace pvrtest

#endif

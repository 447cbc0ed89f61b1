/*
 * Produces PRS streams. PrsWriter encodes single operations and tracks the output a decoder would
 * produce, while PrsCompress drives it from a greedy parse. At each position the Matcher proposes
 * the longest earlier match, and PrsCompress picks the operation kind by its length and distance.
 * Every byte that operation covered is then inserted into the matcher, so later searches can reach
 * it.
 */
#include "prs_compressor.h"

#include <algorithm>

namespace pvrtest {

// Flag bits fill the current flag byte from the least significant bit. used_ starts at 8, so the
// first bit opens a flag byte at the current end of the stream.
void PrsWriter::Bit(bool bit) {
  if (used_ == 8) {
    flagAt_ = bytes_.size();
    bytes_.push_back(0);
    used_ = 0;
  }
  if (bit) bytes_[flagAt_] |= static_cast<uint8_t>(1u << used_);
  ++used_;
}

// Copies byte by byte from the decoded output, so an overlapping copy repeats data (distance 1,
// length 4 repeats the last byte four times). Once a distance reaches before the start, later
// copies are dropped.
void PrsWriter::Copy(unsigned length, unsigned distance) {
  if (distance == 0 || distance > decoded_.size()) {
    decodable_ = false;
    return;
  }
  if (!decodable_) return;
  for (unsigned i = 0; i < length; ++i)
    decoded_.push_back(decoded_[decoded_.size() - distance]);
}

void PrsWriter::Literal(uint8_t byte) {
  Bit(true);
  bytes_.push_back(byte);
  decoded_.push_back(byte);
}

void PrsWriter::ShortCopy(unsigned length, unsigned distance) {
  // Two flag bits hold length - 2 (length 5 is stored as 3), and one byte holds 256 - distance, so
  // distance 256 is stored as 0. The copy uses the stored fields, so masked values give what a
  // decoder would produce.
  const unsigned n = (length - 2) & 3;
  Bit(false);
  Bit(false);
  Bit((n & 2) != 0);
  Bit((n & 1) != 0);
  const uint8_t b = static_cast<uint8_t>(256 - distance);
  bytes_.push_back(b);
  Copy(n + 2, 256u - b);
}

void PrsWriter::LongCopy(unsigned length, unsigned distance) {
  const unsigned n = (length - 2) & 7;
  // The 13-bit offset field is 8192 - distance and the low 3 bits hold length - 2: length 6 at
  // distance 3 gives f = 8189 and v = 8189 << 3 | 4.
  const unsigned f = (8192 - distance) & 0x1FFF;
  LongOpcode(static_cast<uint16_t>(f << 3 | n));
  Copy(n + 2, 8192 - f);
}

void PrsWriter::ExtendedCopy(unsigned length, unsigned distance) {
  // Low 3 bits of zero mark the extended form; the extra byte holds length - 1, so length 256 is
  // stored as 255.
  const unsigned f = (8192 - distance) & 0x1FFF;
  const uint8_t extra = static_cast<uint8_t>(length - 1);
  LongOpcode(static_cast<uint16_t>(f << 3));
  bytes_.push_back(extra);
  Copy(extra + 1u, 8192 - f);
}

void PrsWriter::LongOpcode(uint16_t v) {
  Bit(false);
  Bit(true);
  bytes_.push_back(static_cast<uint8_t>(v & 0xFF));
  bytes_.push_back(static_cast<uint8_t>(v >> 8));
}

namespace {

// Search limits: matches reach back at most 8191 bytes and run at most 256 bytes, and each search
// follows at most 48 chain links.
constexpr size_t kWindow = 8191;
constexpr size_t kMaxLength = 256;
constexpr int kChainDepth = 48;
constexpr int kHashBits = 15;

uint32_t Hash3(const uint8_t *p) {
  const uint32_t v = p[0] | p[1] << 8 | static_cast<uint32_t>(p[2]) << 16;
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Hash chains over 3-byte prefixes, and the last position of every 2-byte
// pair.
class Matcher {
 public:
  // head_ holds the latest position for each 3-byte hash, and prev_ links each position to the
  // previous one with the same hash. pair_ holds the latest position of each 2-byte value. Empty
  // slots are kNone.
  explicit Matcher(const Bytes &input)
      : in_(input), head_(size_t{1} << kHashBits, kNone),
        prev_(input.size(), kNone), pair_(65536, kNone) {}

  void Insert(size_t pos) {
    if (pos + 1 < in_.size())
      pair_[in_[pos] | in_[pos + 1] << 8] = static_cast<uint32_t>(pos);
    if (pos + 2 >= in_.size()) return;
    const uint32_t h = Hash3(&in_[pos]);
    prev_[pos] = head_[h];
    head_[h] = static_cast<uint32_t>(pos);
  }

  // Longest match for `pos` among earlier positions: {length, distance}.
  std::pair<size_t, size_t> Find(size_t pos) const {
    // Chain candidates have decreasing positions, so the distance only grows and the walk stops at
    // the first one beyond the window. Hash collisions just yield short lengths, because the bytes
    // are compared. A match may run into pos itself, which a byte-by-byte copy reproduces.
    const size_t maxLength = std::min(kMaxLength, in_.size() - pos);
    size_t bestLength = 0, bestDistance = 0;
    if (maxLength >= 3) {
      uint32_t candidate = head_[Hash3(&in_[pos])];
      for (int depth = 0; candidate != kNone && depth < kChainDepth; ++depth) {
        const size_t distance = pos - candidate;
        if (distance > kWindow) break;
        size_t length = 0;
        while (length < maxLength && in_[candidate + length] == in_[pos + length])
          ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = distance;
          if (length == maxLength) break;
        }
        candidate = prev_[candidate];
      }
    }
    // The 2-byte table is tried only when no chain candidate matched two bytes, and only within
    // the 256-byte reach of a short copy.
    if (bestLength < 2 && maxLength >= 2) {
      const uint32_t candidate = pair_[in_[pos] | in_[pos + 1] << 8];
      if (candidate != kNone && pos - candidate <= 256) {
        bestLength = 2;
        bestDistance = pos - candidate;
      }
    }
    return {bestLength, bestDistance};
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  const Bytes &in_;
  std::vector<uint32_t> head_, prev_, pair_;
};

}  // namespace

Bytes PrsCompress(const Bytes &input, PrsStats *stats) {
  PrsStats counts;
  PrsWriter writer;
  Matcher matcher(input);
  size_t pos = 0;
  while (pos < input.size()) {
    auto [length, distance] = matcher.Find(pos);
    // A 2-byte chain match from farther than 256 bytes fits no operation and is written as a
    // literal.
    if (length == 2 && distance > 256) length = 0;
    // Example: for abcabcabc, the first three bytes are literals. Position 3 then matches 6 bytes
    // at distance 3, which is written as a long copy.
    if (length >= 10) {
      writer.ExtendedCopy(static_cast<unsigned>(length),
                          static_cast<unsigned>(distance));
      ++counts.extendedCopies;
    } else if (length >= 2 && length <= 5 && distance <= 256) {
      writer.ShortCopy(static_cast<unsigned>(length),
                       static_cast<unsigned>(distance));
      ++counts.shortCopies;
    } else if (length >= 3) {
      writer.LongCopy(static_cast<unsigned>(length),
                      static_cast<unsigned>(distance));
      ++counts.longCopies;
    } else {
      length = 1;
      writer.Literal(input[pos]);
      ++counts.literals;
    }
    // Every covered position is inserted, including those inside a copy, so later searches can
    // find them.
    for (size_t i = 0; i < length; ++i) matcher.Insert(pos + i);
    pos += length;
  }
  writer.End();
  if (stats) *stats = counts;
  return writer.bytes();
}

}  // namespace pvrtest

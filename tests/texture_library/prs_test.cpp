// PRS decompression: a hand-checked stream, every operation at its length
// and distance boundaries, round trips through the greedy test compressor,
// hostile streams (truncated, copies before the start, output past the
// limit), and decompressed textures read through the reading entry points.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "prs_compressor.h"
#include "pvr_writer.h"
#include "test_util.h"
#include "texmill/pvr.h"

namespace {

using pvrtest::Bytes;
using pvrtest::PrsWriter;

struct Decoded {
  PvrResult result = -1;
  Bytes bytes;
  // After a failure: whether the outputs were cleared (NULL, 0).
  bool cleared = false;
};

Decoded Decode(const Bytes &stream, size_t limit = PVR_PRS_DEFAULT_LIMIT) {
  Decoded d;
  unsigned char *output = reinterpret_cast<unsigned char *>(uintptr_t{0x5E40});
  size_t size = 12345;
  d.result = PvrDecompressPrs(stream.data(), stream.size(), limit, &output,
                              &size);
  if (d.result == PVR_OK) {
    EXPECT_NE(output, nullptr);
    d.bytes.assign(output, output + size);
    std::free(output);
  } else {
    d.cleared = output == nullptr && size == 0;
  }
  return d;
}

// `count` pseudo-random literals: history whose bytes tell copies apart.
void Literals(PrsWriter &w, size_t count, uint32_t seed = 1) {
  for (uint8_t byte : pvrtest::PseudoRandomBytes(count, seed)) w.Literal(byte);
}

Bytes Text(const char *s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// A stream worked out by hand: flag bytes at 00, 06 and 13; the literal at
// 05 uses the first flag byte's last bit and so comes before the second
// flag byte; the short copy at the end takes its last length bit from the
// third flag byte, which sits before that copy's data byte.
TEST(Prs, HandCheckedStream) {
  const Bytes stream = {0xA7, 0x41, 0x42, 0x43, 0xFD, 0x44, 0x9A, 0xC1, 0xFF,
                        0xF8, 0xFF, 0x0B, 0x21, 0x05, 0xFE, 0x00, 0x00};
  const Bytes expected =
      Text("ABCABCADABC" "CCCCCCCCCCCC" "!C!C!C");
  const Decoded d = Decode(stream);
  ASSERT_EQ(d.result, PVR_OK);
  EXPECT_EQ(d.bytes, expected);

  // The writer places its flag bytes the same way.
  PrsWriter w;
  for (char c : {'A', 'B', 'C'}) w.Literal(static_cast<uint8_t>(c));
  w.ShortCopy(4, 3);
  w.Literal('D');
  w.LongCopy(3, 8);
  w.ExtendedCopy(12, 1);
  w.Literal('!');
  w.ShortCopy(5, 2);
  w.End();
  EXPECT_EQ(w.bytes(), stream);
  EXPECT_EQ(w.decoded(), expected);
}

// Every operation at the edges of its length and distance ranges, copies
// overlapping their own output, and the end marker at every bit position of
// a flag byte (its two bits split across two flag bytes once).
TEST(Prs, OperationsAtTheirBoundaries) {
  struct Case {
    std::string name;
    std::function<void(PrsWriter &)> build;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", [](PrsWriter &) {}});
  cases.push_back({"literals only", [](PrsWriter &w) { Literals(w, 37); }});
  // Each copy after 8200 bytes of history, then a literal.
  const struct {
    const char *kind;
    std::vector<unsigned> lengths, distances;
    void (PrsWriter::*write)(unsigned, unsigned);
  } copies[] = {
      {"short", {2, 3, 4, 5}, {1, 2, 3, 255, 256}, &PrsWriter::ShortCopy},
      {"long", {3, 4, 5, 6, 7, 8, 9}, {1, 7, 8, 256, 257, 8191, 8192},
       &PrsWriter::LongCopy},
      {"extended", {1, 2, 9, 10, 17, 255, 256},
       {1, 2, 7, 8, 9, 256, 257, 8191}, &PrsWriter::ExtendedCopy},
  };
  for (const auto &copy : copies)
    for (unsigned length : copy.lengths)
      for (unsigned distance : copy.distances)
        cases.push_back({std::string(copy.kind) + " " +
                             std::to_string(length) + " from " +
                             std::to_string(distance),
                         [=, write = copy.write](PrsWriter &w) {
                           Literals(w, 8200);
                           (w.*write)(length, distance);
                           w.Literal(0xEE);
                         }});
  // Copies from just-written bytes, each after exactly `distance` bytes.
  for (unsigned distance : {1u, 2u, 5u, 7u, 8u, 9u, 100u})
    cases.push_back({"overlapping from " + std::to_string(distance),
                     [=](PrsWriter &w) {
                       Literals(w, distance, distance);
                       w.ExtendedCopy(256, distance);
                       w.LongCopy(9, distance);
                       if (distance <= 256) w.ShortCopy(5, distance);
                     }});
  for (int before = 0; before < 8; ++before)
    cases.push_back({"end after " + std::to_string(before) + " literals",
                     [=](PrsWriter &w) { Literals(w, before); }});
  cases.push_back({"short copy split across flag bytes", [](PrsWriter &w) {
                     Literals(w, 6);
                     w.ShortCopy(4, 2);  // bits 7, 8 | 1, 2
                   }});

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PrsWriter w;
    c.build(w);
    w.End();
    ASSERT_TRUE(w.decodable());
    const Decoded d = Decode(w.bytes());
    ASSERT_EQ(d.result, PVR_OK);
    EXPECT_EQ(d.bytes, w.decoded());
  }
}

TEST(Prs, EndMarkerSplitAcrossFlagBytes) {
  PrsWriter w;
  Literals(w, 7);
  w.End();
  // The seventh literal's data byte, then the flag byte holding the marker's
  // second bit, then the marker's two zero bytes.
  ASSERT_EQ(w.bytes().size(), 1u + 7 + 1 + 2);
  EXPECT_EQ(w.bytes()[0], 0x7F);
  EXPECT_EQ(w.bytes()[8], 0x01);
  EXPECT_EQ(Decode(w.bytes()).bytes, w.decoded());
}

TEST(Prs, EmptyOutputIsABuffer) {
  unsigned char *output = nullptr;
  size_t size = 99;
  const Bytes stream = {0x02, 0x00, 0x00};
  ASSERT_EQ(PvrDecompressPrs(stream.data(), stream.size(), 0, &output, &size),
            PVR_OK);
  EXPECT_NE(output, nullptr);
  EXPECT_EQ(size, 0u);
  std::free(output);
}

TEST(Prs, BytesAfterTheEndMarkerAreIgnored) {
  PrsWriter w;
  Literals(w, 20);
  w.ShortCopy(3, 4);
  w.End();
  Bytes padded = w.bytes();
  padded.insert(padded.end(), 2048, 0xFF);
  const Decoded d = Decode(padded);
  ASSERT_EQ(d.result, PVR_OK);
  EXPECT_EQ(d.bytes, w.decoded());
}

TEST(Prs, GreedyCompressorRoundTrips) {
  pvrtest::PvrFile texture;
  texture.gbix = true;
  texture.width = texture.height = 64;
  for (int i = 0; i < 64 * 64; ++i)
    pvrtest::AppendLE16(texture.data, static_cast<uint16_t>(i / 3 * 0x21));
  Bytes periodic;
  for (int i = 0; i < 40000; ++i)
    periodic.push_back(static_cast<uint8_t>(i % 8191 % 251));
  Bytes text;
  for (int i = 0; i < 500; ++i) {
    const Bytes line = Text("texture archive entry ");
    text.insert(text.end(), line.begin(), line.end());
    text.push_back(static_cast<uint8_t>('0' + i % 10));
  }
  const struct {
    const char *name;
    Bytes input;
  } inputs[] = {
      {"nothing", {}},
      {"one byte", {0x42}},
      {"zeros", Bytes(100000, 0)},
      {"noise", pvrtest::PseudoRandomBytes(30000, 5)},
      {"period 8191", periodic},
      {"text", text},
      {"texture", pvrtest::Build(texture)},
  };
  pvrtest::PrsStats total;
  for (const auto &in : inputs) {
    SCOPED_TRACE(in.name);
    pvrtest::PrsStats stats;
    const Bytes stream = pvrtest::PrsCompress(in.input, &stats);
    const Decoded d = Decode(stream);
    ASSERT_EQ(d.result, PVR_OK);
    EXPECT_EQ(d.bytes, in.input);
    total.literals += stats.literals;
    total.shortCopies += stats.shortCopies;
    total.longCopies += stats.longCopies;
    total.extendedCopies += stats.extendedCopies;
  }
  // The inputs exercise every kind of operation.
  EXPECT_GT(total.literals, 0u);
  EXPECT_GT(total.shortCopies, 0u);
  EXPECT_GT(total.longCopies, 0u);
  EXPECT_GT(total.extendedCopies, 0u);
}

// Cut after every byte short of the whole, a stream using every kind of
// operation lacks a flag byte, a literal, a copy's bytes or the end marker.
TEST(Prs, TruncatedAtEveryByteIsRefused) {
  PrsWriter w;
  Literals(w, 6);
  w.ShortCopy(4, 2);
  w.LongCopy(9, 5);
  w.ExtendedCopy(40, 3);
  w.Literal(0x11);
  w.ShortCopy(2, 1);
  w.End();
  const Bytes &stream = w.bytes();
  ASSERT_EQ(Decode(stream).result, PVR_OK);
  for (size_t size = 0; size < stream.size(); ++size) {
    SCOPED_TRACE(size);
    const Decoded d = Decode(Bytes(stream.begin(), stream.begin() + size));
    EXPECT_EQ(d.result, PVR_ERR_READ);
    EXPECT_TRUE(d.cleared);
  }
}

TEST(Prs, CopyBeforeTheStartIsRefused) {
  const struct {
    const char *name;
    size_t history;
    std::function<void(PrsWriter &)> copy;
  } cases[] = {
      {"short first", 0, [](PrsWriter &w) { w.ShortCopy(2, 1); }},
      {"long first", 0, [](PrsWriter &w) { w.LongCopy(3, 1); }},
      {"extended first", 0, [](PrsWriter &w) { w.ExtendedCopy(1, 1); }},
      {"short one too far", 5, [](PrsWriter &w) { w.ShortCopy(2, 6); }},
      {"short 256 back", 255, [](PrsWriter &w) { w.ShortCopy(2, 256); }},
      {"long one too far", 5, [](PrsWriter &w) { w.LongCopy(3, 6); }},
      {"extended one too far", 300, [](PrsWriter &w) { w.ExtendedCopy(9, 301); }},
      {"offset field 0 is 8192 back", 8191,
       [](PrsWriter &w) { w.LongCopy(3, 8192); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PrsWriter w;
    Literals(w, c.history);
    c.copy(w);
    w.End();
    ASSERT_FALSE(w.decodable());
    const Decoded d = Decode(w.bytes());
    EXPECT_EQ(d.result, PVR_ERR_READ);
    EXPECT_TRUE(d.cleared);
  }
}

TEST(Prs, OutputPastTheLimitIsRefused) {
  PrsWriter literal;  // 4 literals
  Literals(literal, 4);
  literal.End();
  PrsWriter copy;  // 1 literal and a copy of 256: 257 bytes
  copy.Literal(7);
  copy.ExtendedCopy(256, 1);
  copy.End();
  // 65636 bytes, the last copy starting at 65536: it meets the limit just
  // as the output buffer has to grow.
  PrsWriter grown;
  grown.Literal(1);
  for (int i = 0; i < 255; ++i) grown.ExtendedCopy(256, 1);
  grown.ExtendedCopy(255, 1);
  grown.ExtendedCopy(100, 1);
  grown.End();
  const Bytes compressed =
      pvrtest::PrsCompress(pvrtest::PseudoRandomBytes(3000, 9));
  const struct {
    const char *name;
    Bytes stream;
    size_t limit;
    PvrResult expected;
  } cases[] = {
      {"literals at the limit", literal.bytes(), 4, PVR_OK},
      {"a literal past it", literal.bytes(), 3, PVR_ERR_UNSUPPORTED},
      {"no output allowed", literal.bytes(), 0, PVR_ERR_UNSUPPORTED},
      {"copy ending at the limit", copy.bytes(), 257, PVR_OK},
      // Refused whole, even though 255 of its bytes would fit.
      {"copy crossing it", copy.bytes(), 256, PVR_ERR_UNSUPPORTED},
      {"copy past it", copy.bytes(), 1, PVR_ERR_UNSUPPORTED},
      {"grown to the limit", grown.bytes(), 65636, PVR_OK},
      {"grown past it", grown.bytes(), 65635, PVR_ERR_UNSUPPORTED},
      {"compressed file at the limit", compressed, 3000, PVR_OK},
      {"compressed file past it", compressed, 2999, PVR_ERR_UNSUPPORTED},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.stream, c.limit);
    EXPECT_EQ(d.result, c.expected);
    if (c.expected != PVR_OK) {
      EXPECT_TRUE(d.cleared);
    }
  }
}

// The cheapest output: one literal, then copies of 256 bytes at 26 bits
// each. Without a limit the output grows with the data (a buffer of the
// whole address space up front would fail); past the default limit the
// stream is refused.
TEST(Prs, LargestExpansion) {
  auto repeated = [](size_t copies) {
    PrsWriter w;
    w.Literal(0x5A);
    for (size_t i = 0; i < copies; ++i) {
      // ExtendedCopy(256, 1), without the writer's own copy of the output.
      w.Bit(false);
      w.Bit(true);
      for (uint8_t byte : {0xF8, 0xFF, 0xFF}) w.Raw(byte);
    }
    w.End();
    return w.bytes();
  };
  const Bytes tiny = repeated(30);
  const Decoded d = Decode(tiny, SIZE_MAX);
  ASSERT_EQ(d.result, PVR_OK);
  EXPECT_EQ(d.bytes, Bytes(1 + 30 * 256, 0x5A));
  EXPECT_GT(d.bytes.size(), 75 * tiny.size());

  const size_t copies = PVR_PRS_DEFAULT_LIMIT / 256;  // one byte too many
  EXPECT_EQ(Decode(repeated(copies)).result, PVR_ERR_UNSUPPORTED);
  EXPECT_EQ(Decode(repeated(copies - 1)).result, PVR_OK);
}

TEST(Prs, MissingPointersAreRefused) {
  const Bytes stream = {0x02, 0x00, 0x00};
  unsigned char *output = nullptr;
  size_t size = 0;
  EXPECT_EQ(PvrDecompressPrs(stream.data(), 3, 64, nullptr, &size),
            PVR_ERR_ARGUMENT);
  EXPECT_EQ(PvrDecompressPrs(stream.data(), 3, 64, &output, nullptr),
            PVR_ERR_ARGUMENT);
  EXPECT_EQ(PvrDecompressPrs(nullptr, 3, 64, &output, &size),
            PVR_ERR_ARGUMENT);
  // No input at all is a stream cut before its first flag byte.
  EXPECT_EQ(PvrDecompressPrs(nullptr, 0, 64, &output, &size), PVR_ERR_READ);
  EXPECT_EQ(output, nullptr);
}

// Decompressed textures are ordinary PVR data: two textures stored one after
// the other are read one by one from a stream over the output.
TEST(Prs, DecompressedTexturesReadThroughAStream) {
  pvrtest::PvrFile first;
  first.gbix = true;
  first.typeByte = pvrtest::kTypeTwiddle;
  first.width = first.height = 32;
  for (int i = 0; i < 32 * 32; ++i)
    pvrtest::AppendLE16(first.data, static_cast<uint16_t>((i / 5) * 0x0841));
  pvrtest::PvrFile second = first;
  second.gbix = false;
  second.pixelByte = pvrtest::kByteARGB4444;
  second.typeByte = pvrtest::kTypeRectangle;
  second.width = 16;
  second.data.resize(16 * 32 * 2);
  Bytes original = pvrtest::Build(first);
  const Bytes tail = pvrtest::Build(second);
  original.insert(original.end(), tail.begin(), tail.end());

  unsigned char *output = nullptr;
  size_t size = 0;
  const Bytes stream = pvrtest::PrsCompress(original);
  ASSERT_EQ(PvrDecompressPrs(stream.data(), stream.size(),
                             PVR_PRS_DEFAULT_LIMIT, &output, &size),
            PVR_OK);
  pvrtest::Stream decompressed(Bytes(output, output + size));
  std::free(output);
  FILE *memory = decompressed.get();
  for (int32_t expectedWidth : {32, 16}) {
    int32_t width = 0, height = 0;
    unsigned char *rgba = nullptr;
    ASSERT_EQ(PvrReadRGBAFromFile(memory, &width, &height, &rgba, nullptr),
              PVR_OK);
    EXPECT_EQ(width, expectedWidth);
    EXPECT_EQ(height, 32);
    std::free(rgba);
  }
  EXPECT_EQ(std::ftell(memory), static_cast<long>(original.size()));
}

}  // namespace

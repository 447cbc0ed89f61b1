// Conversions running on several threads at once, in a fresh process, so
// that the lookup tables built on first use are raced for: every thread must
// get the reference's pixels whether it builds a table, finds it being built
// or uses the finished one.
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pvr_internal.h"
#include "pvr_writer.h"
#include "reference_decoder.h"

namespace {

TEST(Threads, ConcurrentFirstUseOfTheTablesGivesExactPixels) {
  constexpr int kSide = 256;  // large enough for the table paths
  constexpr int kThreads = 4;
  const pvrtest::Bytes bytes =
      pvrtest::PseudoRandomBytes(size_t{kSide} * kSide * 2, 7);
  std::vector<uint16_t> texels(size_t{kSide} * kSide);
  for (size_t i = 0; i < texels.size(); ++i)
    texels[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);

  const PixelFormat formats[] = {PIXEL_RGB565, PIXEL_ARGB1555, PIXEL_ARGB4444,
                                 PIXEL_YUV422};
  std::atomic<int> waiting{kThreads};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      --waiting;
      while (waiting.load() > 0) {
      }
      for (int round = 0; round < 4; ++round) {
        const PixelFormat format = formats[(t + round) % 4];
        const pvrref::PixelLevel expected =
            pvrref::ConvertLevel(format, texels, kSide, kSide);
        uint16_t *level = texels.data();
        unsigned char *rgba = nullptr;
        if (pvr::ToRGBA(kSide, kSide, format, &level, &rgba, 1) != PVR_OK) {
          ++mismatches;
          continue;
        }
        if (!std::equal(expected.rgba.begin(), expected.rgba.end(), rgba))
          ++mismatches;
        std::free(rgba);
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace

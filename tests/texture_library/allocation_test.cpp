// Allocation limits. A texture that claims far more texel data than its
// stream holds must fail with PVR_ERR_READ without allocating what it claims;
// one that claims more than its levels occupy reads the levels without
// allocating (or reading) the rest; and a failed allocation part-way through
// a read must give PVR_ERR_MEMORY, leave the stream past the texel data and
// free everything (the leak checker of the sanitized build sees to the last
// part). Allocations are made to
// fail by size: under the address sanitizer any single allocation above
// 40 MiB returns null; otherwise each call runs in a child process with a
// capped address space (on Windows: capped committed memory, where that cap
// holds).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <climits>
#include <cstdio>
#include <fstream>

#include "pvr_internal.h"
#include "pvr_writer.h"
#include "temporary_stream.h"

#if defined(__SANITIZE_ADDRESS__)
#define TEXMILL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEXMILL_TEST_ASAN 1
#endif
#endif

#ifdef TEXMILL_TEST_ASAN
extern "C" const char *__asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=40";
}
#endif

namespace {

// Returned instead of the result when the stream was left elsewhere.
constexpr int kWrongPosition = 100;

FILE *StreamOf(const pvrtest::Bytes &bytes) {
  FILE *file = pvrtest::OpenTemporaryStream();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  return file;
}

#ifdef _WIN32
int64_t TellOf(FILE *stream) { return _ftelli64(stream); }
bool Resize(FILE *stream, int64_t size) {
  return _chsize_s(_fileno(stream), size) == 0;
}
#else
int64_t TellOf(FILE *stream) { return ftello(stream); }
bool Resize(FILE *stream, int64_t size) {
  return ftruncate(fileno(stream), size) == 0;
}
#endif

int Checked(PvrResult result, FILE *stream, int64_t position) {
  const bool there = TellOf(stream) == position;
  std::fclose(stream);
  return there ? result : kWrongPosition;
}

// Header-driven: a 16 x 16 texture whose chunk length claims 2 GiB.
int ReadClaimingTwoGiB() {
  pvrtest::PvrFile f;
  f.typeByte = pvrtest::kTypeTwiddle;
  f.width = f.height = 16;
  f.lengthField = 0x80000007u;  // data size INT32_MAX
  f.data = pvrtest::Bytes(84, 0x5A);
  FILE *stream = StreamOf(pvrtest::Build(f));
  int32_t width, height;
  unsigned char *rgb[1];
  const PvrResult result = PvrReadRGBFromFile(stream, &width, &height, rgb, nullptr, nullptr);
  if (result == PVR_OK) std::free(rgb[0]);
  return Checked(result, stream, 100);
}

// Header-driven: a 256 x 256 rectangle whose chunk length claims 2 GiB, in a
// sparse file that really is that long. The levels' 128 KiB are read; the
// rest of the claim is stepped over, never allocated nor read.
int ReadClaimingTwoGiBOfALongFile() {
  pvrtest::PvrFile f;
  f.typeByte = pvrtest::kTypeRectangle;
  f.width = f.height = 256;
  f.lengthField = 0x80000007u;  // data size INT32_MAX
  f.data = pvrtest::PseudoRandomBytes(256 * 256 * 2, 2);
  FILE *stream = StreamOf(pvrtest::Build(f));
  const int64_t claimEnd = 16 + int64_t{INT32_MAX};
  if (!Resize(stream, claimEnd + 4096)) return kWrongPosition + 1;
  int32_t width, height;
  unsigned char *rgb[1];
  const PvrResult result = PvrReadRGBFromFile(stream, &width, &height, rgb, nullptr, nullptr);
  if (result == PVR_OK) std::free(rgb[0]);
  return Checked(result, stream, claimEnd);
}

// Caller-described: a 1 GiB twiddled texture on a 100-byte stream.
int ReadDescribingOneGiB() {
  FILE *stream = StreamOf(pvrtest::PseudoRandomBytes(100, 1));
  unsigned char *rgba[1];
  const PvrResult result = PvrReadRawRGBAFromFile(stream, 32768, 16384, PIXEL_RGB565,
                                                  ENC_TWIDDLE, 0, rgba, nullptr);
  if (result == PVR_OK) std::free(rgba[0]);
  return Checked(result, stream, 100);
}

pvrtest::Bytes VQTexture(uint16_t side, bool mipmapped, size_t dataBytes) {
  pvrtest::PvrFile f;
  f.pixelByte = pvrtest::kByteARGB4444;
  f.typeByte = mipmapped ? pvrtest::kTypeVQMip : pvrtest::kTypeVQ;
  f.width = f.height = side;
  f.data = pvrtest::Bytes(dataBytes, 0);
  return pvrtest::Build(f);
}

// 8192 x 8192 VQ with mip levels, three wanted: the block (21 MiB) and the
// texel levels of 2048 and 4096 squares (8 and 32 MiB) fit, the 8192 square
// (128 MiB) does not.
int LevelAllocationFails() {
  const size_t block = 2048 + 1 + (size_t{1} << 26) / 3;
  FILE *stream = StreamOf(VQTexture(8192, true, block));
  int32_t width, height, wanted = 3;
  unsigned char *rgb[3], *alpha[3];
  const PvrResult result = PvrReadRGBFromFile(stream, &width, &height, rgb, alpha, &wanted);
  if (result == PVR_OK)
    for (int i = 0; i < wanted; ++i) std::free(rgb[i]), std::free(alpha[i]);
  return Checked(result, stream, static_cast<int64_t>(16 + block));
}

// 4096 x 4096 VQ: block (4 MiB) and texel level (32 MiB) fit, the RGB
// buffer (48 MiB) or RGBA buffer (64 MiB) does not.
int OutputAllocationFails(bool rgba) {
  const size_t block = 2048 + 2048 * 2048;
  FILE *stream = StreamOf(VQTexture(4096, false, block));
  int32_t width, height;
  unsigned char *out[1], *alpha[1];
  const PvrResult result = rgba ? PvrReadRGBAFromFile(stream, &width, &height, out, nullptr)
                                : PvrReadRGBFromFile(stream, &width, &height, out, alpha, nullptr);
  if (result == PVR_OK) {
    std::free(out[0]);
    if (!rgba) std::free(alpha[0]);
  }
  return Checked(result, stream, static_cast<int64_t>(16 + block));
}

#ifndef TEXMILL_TEST_ASAN
#ifdef _WIN32
// Caps the memory the process may commit at what it has committed now plus
// `mebibytes`, through a job object; a cap of 0 lifts it.
bool CapAddressSpace(size_t mebibytes) {
  static HANDLE job = nullptr;
  PROCESS_MEMORY_COUNTERS counters = {};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
    return false;
  if (job == nullptr) {
    job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr || !AssignProcessToJobObject(job, GetCurrentProcess()))
      return false;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  if (mebibytes > 0) {
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = counters.PagefileUsage + (mebibytes << 20);
  }
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation,
                                 &limits, sizeof limits) != 0;
}

// Whether such a cap holds here, tried on this process and lifted again.
// Wine accepts the cap but does not enforce it.
bool CapsHold() {
  if (!CapAddressSpace(16)) return false;
  void *block = VirtualAlloc(nullptr, size_t{64} << 20, MEM_COMMIT | MEM_RESERVE,
                             PAGE_READWRITE);
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
  return CapAddressSpace(0) && block == nullptr;
}
#else
// Caps the address space at what the process uses now plus `mebibytes`.
void CapAddressSpace(rlim_t mebibytes) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (mebibytes << 20);
  const struct rlimit limit = {cap, cap};
  setrlimit(RLIMIT_AS, &limit);
}
#endif
#endif

class Allocation : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32) && !defined(TEXMILL_TEST_ASAN)
    if (!CapsHold())
      GTEST_SKIP() << "memory caps do not hold here (Wine does not enforce "
                      "the limits of a job object)";
#endif
  }
};

TEST_F(Allocation, ClaimedSizeBeyondTheStreamIsNotAllocated) {
#ifdef TEXMILL_TEST_ASAN
  EXPECT_EQ(ReadClaimingTwoGiB(), PVR_ERR_READ);
  EXPECT_EQ(ReadDescribingOneGiB(), PVR_ERR_READ);
#else
  EXPECT_EXIT((CapAddressSpace(256), _exit(ReadClaimingTwoGiB())),
              ::testing::ExitedWithCode(PVR_ERR_READ), "");
  EXPECT_EXIT((CapAddressSpace(256), _exit(ReadDescribingOneGiB())),
              ::testing::ExitedWithCode(PVR_ERR_READ), "");
#endif
}

TEST_F(Allocation, ClaimedSizeBeyondTheLevelsIsNotAllocated) {
#ifdef TEXMILL_TEST_ASAN
  EXPECT_EQ(ReadClaimingTwoGiBOfALongFile(), PVR_OK);
#else
  EXPECT_EXIT((CapAddressSpace(256), _exit(ReadClaimingTwoGiBOfALongFile())),
              ::testing::ExitedWithCode(PVR_OK), "");
#endif
}

TEST_F(Allocation, FailedAllocationFreesEverything) {
#ifdef TEXMILL_TEST_ASAN
  EXPECT_EQ(LevelAllocationFails(), PVR_ERR_MEMORY);
  EXPECT_EQ(OutputAllocationFails(false), PVR_ERR_MEMORY);
  EXPECT_EQ(OutputAllocationFails(true), PVR_ERR_MEMORY);
#else
  EXPECT_EXIT((CapAddressSpace(96), _exit(LevelAllocationFails())),
              ::testing::ExitedWithCode(PVR_ERR_MEMORY), "");
  EXPECT_EXIT((CapAddressSpace(64), _exit(OutputAllocationFails(false))),
              ::testing::ExitedWithCode(PVR_ERR_MEMORY), "");
  EXPECT_EXIT((CapAddressSpace(64), _exit(OutputAllocationFails(true))),
              ::testing::ExitedWithCode(PVR_ERR_MEMORY), "");
#endif
}

}  // namespace

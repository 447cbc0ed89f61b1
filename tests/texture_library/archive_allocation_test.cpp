// Allocation size of the archive listing. A table count of up to 65535 must
// cost no allocation sized from it unless the stream really holds that many
// textures. The program watches every allocation: under the address
// sanitizer through its allocation hook, otherwise by standing in for the C
// library's malloc family (which is why this is a program of its own).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pvm_writer.h"
#include "temporary_stream.h"
#include "texmill/pvr.h"

namespace {

std::atomic<size_t> largest{0};

void Note(size_t size) {
  size_t seen = largest.load();
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define TEXMILL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEXMILL_TEST_ASAN 1
#endif
#endif

#ifdef TEXMILL_TEST_ASAN
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void *, size_t),
    void (*freeHook)(const volatile void *));

namespace {
void MallocHook(const volatile void *, size_t size) { Note(size); }
void FreeHook(const volatile void *) {}
[[maybe_unused]] const int kHooked =
    __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
}  // namespace
#else
#ifdef _WIN32
// The C runtime's own functions are those of msvcrt.dll; the definitions
// below take their place for every call in this program. They are reached
// under glibc's names for them, so that the replacements serve both.
namespace {
template <class Function>
Function Runtime(Function *cached, const char *name) {
  // No function-local static: its guard could allocate, and so call back.
  if (*cached == nullptr)
    *cached = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), name)));
  return *cached;
}
void *(*runtimeMalloc)(size_t) = nullptr;
void *(*runtimeCalloc)(size_t, size_t) = nullptr;
void *(*runtimeRealloc)(void *, size_t) = nullptr;
}  // namespace

extern "C" {
void *__libc_malloc(size_t size) {
  return Runtime(&runtimeMalloc, "malloc")(size);
}
void *__libc_calloc(size_t count, size_t size) {
  return Runtime(&runtimeCalloc, "calloc")(count, size);
}
void *__libc_realloc(void *p, size_t size) {
  return Runtime(&runtimeRealloc, "realloc")(p, size);
}
#else
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
#endif

void *malloc(size_t size) {
  Note(size);
  return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
  Note(count * size);
  return __libc_calloc(count, size);
}
void *realloc(void *p, size_t size) {
  Note(size);
  return __libc_realloc(p, size);
}
}
#endif

namespace {

using pvrtest::Bytes;

// Far below what 65535 entries would take (over 3 MB).
constexpr size_t kLarge = 64 * 1024;

struct Case {
  const char *name;
  Bytes bytes;
  PvrResult result;
  int32_t entries;
};

Bytes Texture() {
  pvrtest::PvrFile file;
  file.width = file.height = 8;
  file.data = Bytes(128, 0x33);
  return pvrtest::Build(file);
}

TEST(ArchiveAllocation, TableCountsCostNothingTheStreamCannotHold) {
  std::vector<Case> cases;
  Bytes small = {'P', 'V', 'M', 'H', 88, 0, 0, 0, 0x0F, 0, 0xFF, 0xFF};
  small.resize(100, 0);
  cases.push_back({"count 65535 in 100 bytes", small, PVR_ERR_READ, 0});

  pvrtest::PvmFile file;
  file.count = 65535;  // 65535 full records, three textures
  for (uint16_t i = 0; i < 3; ++i) {
    pvrtest::PvmEntry entry;
    entry.number = i;
    entry.texture = Texture();
    file.entries.push_back(entry);
  }
  cases.push_back({"65535 records, three textures", pvrtest::BuildPvm(file),
                   PVR_ERR_READ, 3});
  file.flags = 0;  // 65535 two-byte records
  file.entries.clear();
  cases.push_back({"65535 numbers, no texture", pvrtest::BuildPvm(file),
                   PVR_ERR_READ, 0});

  for (const Case &c : cases) {
    FILE *stream = pvrtest::OpenTemporaryStream();
    ASSERT_NE(stream, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), stream);
    std::rewind(stream);
    std::fgetc(stream);  // the stream's own buffer exists before the call
    std::rewind(stream);
    largest = 0;
    PvrArchiveEntry *entries = nullptr;
    int32_t count = -1;
    const PvrResult result = PvrListArchiveFromFile(stream, &entries, &count);
    const size_t peak = largest;
    std::free(entries);
    std::fclose(stream);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(count, c.entries) << c.name;
    EXPECT_LT(peak, kLarge) << c.name;
  }
}

}  // namespace

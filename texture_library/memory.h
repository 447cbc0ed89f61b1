// Owning pointers for malloc'd memory inside the library.
#ifndef TEXMILL_PVR_MEMORY_H
#define TEXMILL_PVR_MEMORY_H

#include <cstdlib>
#include <memory>

namespace pvr {

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};
template <class T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

// Frees the first `count` entries of a level array unless released: the
// library's way of handing a set of level buffers over only on success.
template <class T>
class LevelGuard {
 public:
  LevelGuard(T **levels, int count) : levels_(levels), count_(count) {}
  ~LevelGuard() {
    if (!levels_) return;
    for (int i = 0; i < count_; ++i) {
      std::free(levels_[i]);
      levels_[i] = nullptr;
    }
  }
  void Release() { levels_ = nullptr; }
  LevelGuard(const LevelGuard &) = delete;
  LevelGuard &operator=(const LevelGuard &) = delete;

 private:
  T **levels_;
  int count_;
};

}  // namespace pvr

#endif

// A lookup table that is built on first use, without locks and without the
// C++ runtime library: the first caller that finds it unbuilt builds it;
// callers that come while it is being built get nullptr and compute their
// values directly instead of waiting. Once built, the table never changes.
#ifndef TEXMILL_PVR_LAZY_TABLE_H
#define TEXMILL_PVR_LAZY_TABLE_H

#include <atomic>
#include <cstddef>

namespace pvr {

// A job of at least this many values (texels of one level) is large enough
// to repay building a table of all 65536 texel values.
constexpr size_t kTableThreshold = 32768;

template <class Table, void (*Build)(Table &)>
class LazyTable {
 public:
  // The table if it has been built, else nullptr; never builds it.
  static const Table *IfBuilt() {
    return state_.load(std::memory_order_acquire) == kReady ? &table_
                                                            : nullptr;
  }

  // The table for a job of `values` values: built now if the job reaches
  // kTableThreshold, else only if it already exists, so that small jobs
  // never pay for building it. nullptr: compute directly.
  static const Table *For(size_t values) {
    return values >= kTableThreshold ? Get() : IfBuilt();
  }

  static const Table *Get() {
    if (state_.load(std::memory_order_acquire) == kReady) return &table_;
    int expected = kEmpty;
    if (!state_.compare_exchange_strong(expected, kBuilding,
                                        std::memory_order_acq_rel))
      return nullptr;
    Build(table_);
    state_.store(kReady, std::memory_order_release);
    return &table_;
  }

 private:
  enum { kEmpty, kBuilding, kReady };
  static inline Table table_;
  static inline std::atomic<int> state_{kEmpty};
};

}  // namespace pvr

#endif

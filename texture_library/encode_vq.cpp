// Vector quantisation: a codebook of 2 x 2 blocks for all levels of a VQ
// texture, and each block's index.
//
// 1. Every block of every level is gathered in codebook order (texels at
//    (0,0), (0,1), (1,0), (1,1)); a 1 x 1 level is one block of its pixel
//    four times. Blocks are grouped by what they encode to (their four
//    texels; for YUV422, whose texels depend on both pixels of a pair,
//    their pixels), each group keeping its size and its mean colour.
// 2. No more groups than entries: every group gets an entry of its own and
//    the texture is reproduced as exactly as its format allows. Otherwise,
//    if the largest level alone has no more groups than entries, those
//    groups get entries of their own and the remaining entries are
//    clustered for the smaller levels; else all groups are clustered.
// 3. Clustering is LBG: start from one centroid, split the cells with the
//    largest error along their principal axis, refine with k-means (Lloyd
//    iterations, sped up by Hamerly's distance bounds), until every entry
//    is in use. Distances are squared differences of 8-bit red, green,
//    blue and alpha over the four texels. An emptied cell is re-seeded at
//    the point that is worst represented.
// 4. The centroids are then quantised to texels and the k-means continues
//    with the decoded entries for a few rounds, keeping the codebook with
//    the lowest error: the indices are chosen by the colours the decoder
//    will show, not by the unquantised centroids.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encode_internal.h"
#include "pvr_internal.h"

namespace {

using pvr::Array;
using pvr::VQLevel;

constexpr int kDim = 16;   // four texels of red, green, blue, alpha
constexpr int kLanes = 8;  // centroids compared eight at a time
constexpr float kFar = 1e18f;

// ---- Blocks and groups ------------------------------------------------------

int32_t BlocksPerSide(int32_t side) { return side == 1 ? 1 : side / 2; }

// The pixels of block (bx, by) of a level in codebook order.
void GatherBlock(const VQLevel &level, int32_t bx, int32_t by,
                 unsigned char *out16) {
  if (level.side == 1) {
    for (int t = 0; t < 4; ++t) std::memcpy(out16 + 4 * t, level.rgba, 4);
    return;
  }
  const size_t stride = static_cast<size_t>(level.side) * 4;
  const unsigned char *top = level.rgba + (2 * by) * stride + 8 * bx;
  std::memcpy(out16, top, 4);               // (0,0)
  std::memcpy(out16 + 4, top + stride, 4);  // (0,1)
  std::memcpy(out16 + 8, top + 4, 4);       // (1,0)
  std::memcpy(out16 + 12, top + stride + 4, 4);  // (1,1)
}

struct BlockKey {
  uint64_t high, low;
  uint32_t block;
};
inline bool KeyLess(const BlockKey &a, const BlockKey &b) {
  if (a.high != b.high) return a.high < b.high;
  if (a.low != b.low) return a.low < b.low;
  return a.block < b.block;
}
inline bool SameKey(const BlockKey &a, const BlockKey &b) {
  return a.high == b.high && a.low == b.low;
}

// Where each level's blocks start in the list of all blocks.
struct BlockIndex {
  const VQLevel *levels;
  int32_t count;
  uint32_t start[33];

  uint32_t Total() const { return start[count]; }
  void Locate(uint32_t block, int32_t *level, int32_t *bx, int32_t *by) const {
    int32_t l = 0;
    while (block >= start[l + 1]) ++l;
    const uint32_t local = block - start[l];
    const int32_t perSide = BlocksPerSide(levels[l].side);
    *level = l;
    *bx = static_cast<int32_t>(local % perSide);
    *by = static_cast<int32_t>(local / perSide);
  }
  void Gather(uint32_t block, unsigned char *out16) const {
    int32_t l, bx, by;
    Locate(block, &l, &bx, &by);
    GatherBlock(levels[l], bx, by, out16);
  }
};

// Entry texels as a 2 x (2 * count) level for the decoder: rows (w0 w2) and
// (w1 w3) of each entry, so that YUV422 pairs fall as they do in a texture.
// The decoded colours come back in codebook order, as floats.
PvrResult DecodeEntries(PixelFormat format, const uint16_t *texels,
                        int32_t count, float *colours) {
  Array<uint16_t> level;
  if (!level.Allocate(static_cast<size_t>(count) * 4)) return PVR_ERR_MEMORY;
  for (int32_t e = 0; e < count; ++e) {
    const uint16_t *t = texels + 4 * e;
    uint16_t *rows = level.data() + 4 * e;
    rows[0] = t[0];
    rows[1] = t[2];
    rows[2] = t[1];
    rows[3] = t[3];
  }
  uint16_t *levels[1] = {level.data()};
  unsigned char *rgba[1] = {nullptr};
  const PvrResult result = pvr::ToRGBA(2, 2 * count, format, levels, rgba, 1);
  if (result != PVR_OK) return result;
  pvr::MallocPtr<unsigned char> pixels(rgba[0]);
  static const int kRowPixel[4] = {0, 2, 1, 3};  // texel t at row-major pixel
  for (int32_t e = 0; e < count; ++e)
    for (int t = 0; t < 4; ++t)
      for (int c = 0; c < 4; ++c)
        colours[kDim * e + 4 * t + c] = pixels.get()[16 * e + 4 * kRowPixel[t] + c];
  return PVR_OK;
}

float SquaredDistance(const float *a, const float *b) {
  float part[4] = {0, 0, 0, 0};  // four chains, not one long one
  for (int d = 0; d < kDim; ++d) {
    const float t = a[d] - b[d];
    part[d % 4] += t * t;
  }
  return (part[0] + part[1]) + (part[2] + part[3]);
}

// Squared distances from x to the eight centroids of a group laid out one
// dimension after another (8 floats per dimension).
inline void GroupDistances(const float *x, const float *group, float *out) {
#if defined(__SSE2__)
  __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
  __m128 b0 = _mm_setzero_ps(), b1 = _mm_setzero_ps();
  for (int d = 0; d < kDim; d += 2) {
    const __m128 x0 = _mm_set1_ps(x[d]), x1 = _mm_set1_ps(x[d + 1]);
    const float *c = group + d * kLanes;
    const __m128 t0 = _mm_sub_ps(x0, _mm_loadu_ps(c));
    const __m128 t1 = _mm_sub_ps(x0, _mm_loadu_ps(c + 4));
    const __m128 t2 = _mm_sub_ps(x1, _mm_loadu_ps(c + 8));
    const __m128 t3 = _mm_sub_ps(x1, _mm_loadu_ps(c + 12));
    a0 = _mm_add_ps(a0, _mm_mul_ps(t0, t0));
    a1 = _mm_add_ps(a1, _mm_mul_ps(t1, t1));
    b0 = _mm_add_ps(b0, _mm_mul_ps(t2, t2));
    b1 = _mm_add_ps(b1, _mm_mul_ps(t3, t3));
  }
  _mm_storeu_ps(out, _mm_add_ps(a0, b0));
  _mm_storeu_ps(out + 4, _mm_add_ps(a1, b1));
#else
  for (int j = 0; j < kLanes; ++j) out[j] = 0;
  for (int d = 0; d < kDim; ++d)
    for (int j = 0; j < kLanes; ++j) {
      const float t = x[d] - group[d * kLanes + j];
      out[j] += t * t;
    }
#endif
}

// The nearest and second nearest of the centroids in `groups` groups of
// eight; `ids` names each lane's centroid (-1 for an unused lane).
struct Nearest {
  int32_t best;
  float d1, d2;  // squared distances
};
inline Nearest SearchGroups(const float *x, const float *groups,
                            const int32_t *ids, int32_t count) {
  Nearest n = {0, FLT_MAX, FLT_MAX};
  float distance[kLanes];
  for (int32_t g = 0; g < count; ++g) {
    GroupDistances(x, groups + static_cast<size_t>(g) * kDim * kLanes,
                   distance);
    for (int j = 0; j < kLanes; ++j) {
      const float v = distance[j];
      if (v >= n.d2) continue;
      const int32_t id = ids[g * kLanes + j];
      // Equal distances go to the lower index.
      if (v < n.d1 || (v == n.d1 && id < n.best)) {
        n.d2 = n.d1;
        n.d1 = v;
        n.best = id;
      } else {
        n.d2 = v;
      }
    }
  }
  return n;
}

// ---- Centroids and the nearest search ------------------------------------
//
// A full search compares a point with every centroid. Most points, though,
// stay near the centroid they had: each centroid also keeps its
// neighbourhood, itself and its nearest others (kNeighbourhood in all), and
// the distance `reach` to the nearest centroid outside it. A point at
// distance u from its centroid a is nearer to a than to anything outside
// a's neighbourhood by the triangle inequality when the best distance found
// inside is at most reach(a) - u; only otherwise is the full search needed.

constexpr int32_t kNeighbourhood = 32;
constexpr int32_t kNeighbourGroups = kNeighbourhood / kLanes;

class Centroids {
 public:
  bool Allocate(int32_t capacity) {
    capacity_ = capacity;
    const size_t k = static_cast<size_t>(capacity);
    const size_t groups = (k + kLanes - 1) / kLanes;
    return position_.Allocate(k * kDim) &&
           search_.Allocate(groups * kDim * kLanes) &&
           searchIds_.Allocate(groups * kLanes) &&
           near_.Allocate(k * kNeighbourhood * kDim) &&
           nearIds_.Allocate(k * kNeighbourhood) && reach_.Allocate(k) &&
           gaps_.Allocate(k * k) && order_.Allocate(k);
  }
  float *At(int32_t j) const { return position_.data() + kDim * j; }
  int32_t count() const { return count_; }
  void SetCount(int32_t count) { count_ = count; }

  // Lays the positions out for the searches: groups of eight centroids,
  // one dimension after another, unused lanes far away; and each
  // centroid's neighbourhood the same way. With `movement`, only the
  // distances of centroids that moved are measured again.
  void Rebuild(const float *movement = nullptr) {
    const int32_t groups = (count_ + kLanes - 1) / kLanes;
    for (int32_t c = 0; c < groups * kLanes; ++c)
      Place(search_.data(), searchIds_.data(), c, c < count_ ? c : -1);
    for (int32_t a = 0; a < count_; ++a) {
      if (movement && movement[a] == 0) continue;
      for (int32_t b = 0; b < count_; ++b) {
        const float d = a == b ? 0.0f : SquaredDistance(At(a), At(b));
        gaps_[static_cast<size_t>(a) * capacity_ + b] = d;
        gaps_[static_cast<size_t>(b) * capacity_ + a] = d;
      }
    }
    if (count_ <= kNeighbourhood) return;  // the full search is as short
    int32_t *order = order_.data();
    for (int32_t a = 0; a < count_; ++a) {
      const float *gap = gaps_.data() + static_cast<size_t>(a) * capacity_;
      for (int32_t b = 0; b < count_; ++b) order[b] = b;
      // The centroid itself has gap 0 and comes first (ties by index).
      auto nearer = [gap](int32_t x, int32_t y) {
        return gap[x] < gap[y] || (gap[x] == gap[y] && x < y);
      };
      std::nth_element(order, order + kNeighbourhood, order + count_, nearer);
      float *near = near_.data() + static_cast<size_t>(a) * kNeighbourhood * kDim;
      int32_t *ids = nearIds_.data() + static_cast<size_t>(a) * kNeighbourhood;
      for (int32_t m = 0; m < kNeighbourhood; ++m) Place(near, ids, m, order[m]);
      reach_[a] = std::sqrt(gap[order[kNeighbourhood]]);
    }
  }

  // Squared distance between two centroids (as of the last Rebuild).
  float Gap(int32_t a, int32_t b) const {
    return gaps_[static_cast<size_t>(a) * capacity_ + b];
  }

  Nearest Search(const float *x) const {
    return SearchGroups(x, search_.data(), searchIds_.data(),
                        (count_ + kLanes - 1) / kLanes);
  }

  // The nearest centroid to x, which lies at distance `u` from centroid a;
  // d2 is a lower bound (squared) of the distance to every other centroid.
  Nearest SearchFrom(const float *x, int32_t a, float u) const {
    if (count_ <= kNeighbourhood) return Search(x);
    Nearest n = SearchGroups(
        x, near_.data() + static_cast<size_t>(a) * kNeighbourhood * kDim,
        nearIds_.data() + static_cast<size_t>(a) * kNeighbourhood,
        kNeighbourGroups);
    const float outside = reach_[a] - u;
    if (outside <= 0 || std::sqrt(n.d1) > outside) return Search(x);
    n.d2 = std::min(n.d2, outside * outside);
    return n;
  }

 private:
  // Centroid `id` (or a far-away dummy for -1) into lane `slot` of a
  // grouped layout.
  void Place(float *groups, int32_t *ids, int32_t slot, int32_t id) const {
    float *group = groups + static_cast<size_t>(slot / kLanes) * kDim * kLanes;
    const int32_t lane = slot % kLanes;
    for (int d = 0; d < kDim; ++d)
      group[d * kLanes + lane] = id >= 0 ? At(id)[d] : kFar;
    ids[slot] = id;
  }

  Array<float> position_;
  Array<float> search_;
  Array<int32_t> searchIds_;
  Array<float> near_;
  Array<int32_t> nearIds_;
  Array<float> reach_;
  Array<float> gaps_;
  Array<int32_t> order_;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};

// ---- k-means ---------------------------------------------------------------

// Weighted points (group means and sizes) clustered around `entries`
// centroids, of which the first `fixed` never move.
class KMeans {
 public:
  KMeans(const float *points, const float *weights, size_t n, int32_t fixed,
         int32_t entries)
      : x_(points), w_(weights), n_(n), fixed_(fixed), entries_(entries) {}

  PvrResult Allocate() {
    const size_t k = static_cast<size_t>(entries_);
    if (!centroids_.Allocate(entries_) || !previous_.Allocate(k * kDim) ||
        !sums_.Allocate(k * kDim) || !weightSums_.Allocate(k) ||
        !movement_.Allocate(k) || !halfGap_.Allocate(k) ||
        !assign_.Allocate(n_) || !upper_.Allocate(n_) || !lower_.Allocate(n_))
      return PVR_ERR_MEMORY;
    return PVR_OK;
  }

  Centroids &centroids() { return centroids_; }
  const int32_t *assignment() const { return assign_.data(); }
  int32_t *assignment() { return assign_.data(); }

  // LBG: one free centroid at the mean, then splits and refinement until
  // all entries are in use (or no cell can be split any more).
  PvrResult Cluster() {
    const int32_t target = entries_;
    int32_t count = fixed_ + 1;
    float *first = centroids_.At(fixed_);
    double mean[kDim] = {}, total = 0;
    for (size_t i = 0; i < n_; ++i) {
      for (int d = 0; d < kDim; ++d) mean[d] += double{w_[i]} * x_[kDim * i + d];
      total += w_[i];
    }
    for (int d = 0; d < kDim; ++d) first[d] = static_cast<float>(mean[d] / total);
    centroids_.SetCount(count);
    centroids_.Rebuild();
    Assign(false);
    Refine(8, [](int32_t) {});
    while (count < target) {
      const int32_t added = Split(target - count);
      if (added == 0) break;
      count += added;
      centroids_.SetCount(count);
      centroids_.Rebuild();
      Assign(true);
      Refine(count == target ? 20 : 5, [](int32_t) {});
    }
    return PVR_OK;
  }

  // Assigns every point to its nearest centroid and sets its bounds. With
  // `fromPrevious`, each point's search starts from the centroid it had
  // (which may have moved, or been split, since).
  void Assign(bool fromPrevious) {
    const int32_t k = centroids_.count();
    std::fill(sums_.data(), sums_.data() + static_cast<size_t>(k) * kDim, 0.0);
    std::fill(weightSums_.data(), weightSums_.data() + k, 0.0);
    for (size_t i = 0; i < n_; ++i) {
      const float *x = x_ + kDim * i;
      const Nearest nearest =
          fromPrevious
              ? centroids_.SearchFrom(
                    x, assign_[i],
                    std::sqrt(SquaredDistance(x, centroids_.At(assign_[i]))))
              : centroids_.Search(x);
      assign_[i] = nearest.best;
      upper_[i] = std::sqrt(nearest.d1);
      lower_[i] = std::sqrt(nearest.d2);
      AddTo(nearest.best, i, 1.0);
    }
  }

  // Lloyd iterations with Hamerly's bounds. After each update of the free
  // centroids `adjust(count)` may move them again (to quantise them); the
  // bounds account for the whole movement. Stops when (almost) no point
  // changes its cell.
  template <class Adjust>
  void Refine(int maxIterations, Adjust &&adjust) {
    const int32_t k = centroids_.count();
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
      Update(adjust);
      float moveMax = 0, moveSecond = 0;
      int32_t moveArg = -1;
      for (int32_t j = 0; j < k; ++j) {
        const float m = movement_[j];
        if (m > moveMax) {
          moveSecond = moveMax;
          moveMax = m;
          moveArg = j;
        } else if (m > moveSecond) {
          moveSecond = m;
        }
      }
      if (moveMax == 0) return;
      HalfGaps();
      size_t changes = 0;
      for (size_t i = 0; i < n_; ++i) {
        const int32_t a = assign_[i];
        upper_[i] += movement_[a];
        lower_[i] -= a == moveArg ? moveSecond : moveMax;
        const float bound = std::max(halfGap_[a], lower_[i]);
        if (upper_[i] <= bound) continue;
        const float *x = x_ + kDim * i;
        upper_[i] = std::sqrt(SquaredDistance(x, centroids_.At(a)));
        if (upper_[i] <= bound) continue;
        const Nearest nearest = centroids_.SearchFrom(x, a, upper_[i]);
        upper_[i] = std::sqrt(nearest.d1);
        lower_[i] = std::sqrt(nearest.d2);
        if (nearest.best != a) {
          AddTo(a, i, -1.0);
          AddTo(nearest.best, i, 1.0);
          assign_[i] = nearest.best;
          ++changes;
        }
      }
      if (changes * 200 <= n_) return;
    }
  }

  // Weighted sum of squared distances of the points to their centroids.
  double Error() const {
    double error = 0;
    for (size_t i = 0; i < n_; ++i)
      error += double{w_[i]} *
               SquaredDistance(x_ + kDim * i, centroids_.At(assign_[i]));
    return error;
  }

 private:
  void AddTo(int32_t j, size_t i, double sign) {
    const double w = sign * w_[i];
    double *sum = sums_.data() + kDim * static_cast<size_t>(j);
    for (int d = 0; d < kDim; ++d) sum[d] += w * x_[kDim * i + d];
    weightSums_[j] += w;
  }

  // Moves each free centroid to the mean of its cell, re-seeds empty
  // cells, lets `adjust` move them further and records every movement.
  template <class Adjust>
  void Update(Adjust &&adjust) {
    const int32_t k = centroids_.count();
    std::memcpy(previous_.data(), centroids_.At(0),
                sizeof(float) * kDim * static_cast<size_t>(k));
    size_t reseeded[8];
    int reseededCount = 0;
    for (int32_t j = fixed_; j < k; ++j) {
      float *c = centroids_.At(j);
      if (weightSums_[j] > 1e-9) {
        const double *sum = sums_.data() + kDim * static_cast<size_t>(j);
        for (int d = 0; d < kDim; ++d)
          c[d] = static_cast<float>(sum[d] / weightSums_[j]);
        continue;
      }
      // An empty cell moves to the point with the largest (bounded) error,
      // a different one for each of the first few empty cells.
      size_t worst = n_;
      float worstError = -1;
      for (size_t i = 0; i < n_; ++i) {
        const float e = w_[i] * upper_[i] * upper_[i];
        if (e <= worstError) continue;
        bool taken = false;
        for (int r = 0; r < reseededCount; ++r) taken |= reseeded[r] == i;
        if (taken) continue;
        worst = i;
        worstError = e;
      }
      if (worst == n_) continue;
      if (reseededCount < 8) reseeded[reseededCount++] = worst;
      std::memcpy(c, x_ + kDim * worst, sizeof(float) * kDim);
    }
    adjust(k);
    for (int32_t j = 0; j < k; ++j)
      movement_[j] = std::sqrt(
          SquaredDistance(previous_.data() + kDim * j, centroids_.At(j)));
    centroids_.Rebuild(movement_.data());
  }

  // Half the distance from each centroid to its nearest other centroid.
  void HalfGaps() {
    const int32_t k = centroids_.count();
    for (int32_t j = 0; j < k; ++j) halfGap_[j] = FLT_MAX;
    for (int32_t j = 0; j < k; ++j) {
      for (int32_t m = j + 1; m < k; ++m) {
        const float d = centroids_.Gap(j, m);
        halfGap_[j] = std::min(halfGap_[j], d);
        halfGap_[m] = std::min(halfGap_[m], d);
      }
    }
    for (int32_t j = 0; j < k; ++j)
      halfGap_[j] = halfGap_[j] == FLT_MAX ? FLT_MAX : 0.5f * std::sqrt(halfGap_[j]);
  }

  // Splits up to `room` free cells, largest error first, each along its
  // principal axis; returns how many centroids were added.
  int32_t Split(int32_t room) {
    const int32_t k = centroids_.count();
    const int32_t free = k - fixed_;
    const int32_t wanted = std::min(room, free);
    Array<double> error;
    Array<int32_t> order, slot;
    if (!error.Allocate(static_cast<size_t>(k)) ||
        !order.Allocate(static_cast<size_t>(free)) ||
        !slot.Allocate(static_cast<size_t>(k)))
      return 0;
    std::fill(error.data(), error.data() + k, 0.0);
    for (size_t i = 0; i < n_; ++i)
      error[assign_[i]] += double{w_[i]} *
                           SquaredDistance(x_ + kDim * i, centroids_.At(assign_[i]));
    for (int32_t j = 0; j < free; ++j) order[j] = fixed_ + j;
    std::sort(order.data(), order.data() + free,
              [&error](int32_t a, int32_t b) {
                return error[a] > error[b] || (error[a] == error[b] && a < b);
              });
    int32_t chosen = 0;
    std::fill(slot.data(), slot.data() + k, -1);
    // Only cells with at least half the mean error: a cell that already
    // fits its points well is left whole, so that the centroids go where
    // the error is (with well-separated clusters, splitting every cell
    // would cut some clusters in two while others stay merged).
    double threshold = 0;
    for (int32_t j = fixed_; j < k; ++j) threshold += error[j];
    threshold = 0.5 * threshold / free;
    while (chosen < wanted && error[order[chosen]] > 0 &&
           (chosen == 0 || error[order[chosen]] >= threshold)) {
      slot[order[chosen]] = chosen;
      ++chosen;
    }
    if (chosen == 0) return 0;

    // Covariance (upper triangle) of each chosen cell.
    constexpr int kTriangle = kDim * (kDim + 1) / 2;
    Array<double> covariance;
    if (!covariance.Allocate(static_cast<size_t>(chosen) * kTriangle)) return 0;
    std::fill(covariance.data(), covariance.data() + covariance.size(), 0.0);
    for (size_t i = 0; i < n_; ++i) {
      const int32_t s = slot[assign_[i]];
      if (s < 0) continue;
      const float *c = centroids_.At(assign_[i]);
      double diff[kDim];
      for (int d = 0; d < kDim; ++d) diff[d] = x_[kDim * i + d] - c[d];
      double *cov = covariance.data() + static_cast<size_t>(s) * kTriangle;
      const double w = w_[i];
      for (int a = 0, t = 0; a < kDim; ++a)
        for (int b = a; b < kDim; ++b, ++t) cov[t] += w * diff[a] * diff[b];
    }
    for (int32_t s = 0; s < chosen; ++s) {
      const int32_t j = order[s];
      const double *cov = covariance.data() + static_cast<size_t>(s) * kTriangle;
      double axis[kDim], spread;
      PrincipalAxis(cov, axis, &spread);
      const double offset = 0.8 * std::sqrt(spread / weightSums_[j]);
      float *c = centroids_.At(j);
      float *added = centroids_.At(k + s);
      for (int d = 0; d < kDim; ++d) {
        added[d] = static_cast<float>(c[d] + offset * axis[d]);
        c[d] = static_cast<float>(c[d] - offset * axis[d]);
      }
    }
    return chosen;
  }

  // Power iteration on a symmetric matrix stored as its upper triangle:
  // the unit eigenvector of the largest eigenvalue, and that eigenvalue.
  static void PrincipalAxis(const double *triangle, double *axis,
                            double *value) {
    double m[kDim][kDim];
    for (int a = 0, t = 0; a < kDim; ++a)
      for (int b = a; b < kDim; ++b, ++t) m[a][b] = m[b][a] = triangle[t];
    int start = 0;
    for (int d = 1; d < kDim; ++d)
      if (m[d][d] > m[start][start]) start = d;
    for (int d = 0; d < kDim; ++d) axis[d] = d == start ? 1.0 : 0.0;
    *value = m[start][start];
    for (int round = 0; round < 16; ++round) {
      double next[kDim], norm = 0;
      for (int a = 0; a < kDim; ++a) {
        double sum = 0;
        for (int b = 0; b < kDim; ++b) sum += m[a][b] * axis[b];
        next[a] = sum;
        norm += sum * sum;
      }
      norm = std::sqrt(norm);
      if (!(norm > 0)) return;
      for (int d = 0; d < kDim; ++d) axis[d] = next[d] / norm;
      *value = norm;
    }
  }

  const float *x_;
  const float *w_;
  size_t n_;
  int32_t fixed_;
  int32_t entries_;
  Centroids centroids_;
  Array<float> previous_;
  Array<double> sums_;
  Array<double> weightSums_;
  Array<float> movement_;
  Array<float> halfGap_;
  Array<int32_t> assign_;
  Array<float> upper_;
  Array<float> lower_;
};

// ---- The encoder -------------------------------------------------------------

class VQEncoder {
 public:
  VQEncoder(PixelFormat format, int32_t entries, const VQLevel *levels,
            int32_t count)
      : format_(format), entries_(entries) {
    index_.levels = levels;
    index_.count = count;
    index_.start[0] = 0;
    for (int32_t l = 0; l < count; ++l) {
      const uint32_t perSide = static_cast<uint32_t>(BlocksPerSide(levels[l].side));
      index_.start[l + 1] = index_.start[l] + perSide * perSide;
    }
  }

  PvrResult Run(unsigned char *codebook) {
    PvrResult result = Group();
    if (result != PVR_OK) return result;
    if (!texels_.Allocate(static_cast<size_t>(entries_) * 4) ||
        !entryOf_.Allocate(groups_))
      return PVR_ERR_MEMORY;
    std::fill(texels_.data(), texels_.data() + texels_.size(), uint16_t{0});

    if (groups_ <= static_cast<size_t>(entries_)) {
      for (size_t g = 0; g < groups_; ++g) {
        GroupTexels(g, texels_.data() + 4 * g);
        entryOf_[g] = static_cast<int32_t>(g);
      }
    } else {
      result = Cluster();
      if (result != PVR_OK) return result;
    }
    result = WriteIndices();
    if (result != PVR_OK) return result;
    for (size_t t = 0; t < texels_.size(); ++t) {
      codebook[2 * t] = static_cast<unsigned char>(texels_[t] & 0xFF);
      codebook[2 * t + 1] = static_cast<unsigned char>(texels_[t] >> 8);
    }
    return PVR_OK;
  }

 private:
  // Sorts the blocks by key and records, per group, its first block, size,
  // mean colour and whether the largest level has a block in it.
  PvrResult Group() {
    const uint32_t total = index_.Total();
    Array<BlockKey> keys;
    if (!keys.Allocate(total) || !groupOf_.Allocate(total)) return PVR_ERR_MEMORY;
    unsigned char pixels[kDim];
    for (uint32_t b = 0; b < total; ++b) {
      index_.Gather(b, pixels);
      BlockKey &key = keys[b];
      key.block = b;
      if (format_ == PIXEL_YUV422) {
        std::memcpy(&key.high, pixels, 8);
        std::memcpy(&key.low, pixels + 8, 8);
      } else {
        uint16_t texels[4];
        pvr::EncodeTexels(format_, pixels, 4, texels);
        key.high = uint64_t{texels[0]} | uint64_t{texels[1]} << 16 |
                   uint64_t{texels[2]} << 32 | uint64_t{texels[3]} << 48;
        key.low = 0;
      }
    }
    std::sort(keys.data(), keys.data() + total, KeyLess);
    groups_ = 0;
    for (uint32_t i = 0; i < total; ++i)
      if (i == 0 || !SameKey(keys[i], keys[i - 1])) ++groups_;
    if (!means_.Allocate(groups_ * kDim) || !weights_.Allocate(groups_) ||
        !firstBlock_.Allocate(groups_) || !inLevel0_.Allocate(groups_))
      return PVR_ERR_MEMORY;
    const uint32_t level0Blocks = index_.start[1];
    size_t g = 0;
    for (uint32_t i = 0; i < total;) {
      uint32_t end = i + 1;
      while (end < total && SameKey(keys[end], keys[i])) ++end;
      double sum[kDim] = {};
      bool inLevel0 = false;
      for (uint32_t m = i; m < end; ++m) {
        const uint32_t block = keys[m].block;
        groupOf_[block] = static_cast<uint32_t>(g);
        inLevel0 |= block < level0Blocks;
        index_.Gather(block, pixels);
        for (int d = 0; d < kDim; ++d) sum[d] += pixels[d];
      }
      for (int d = 0; d < kDim; ++d)
        means_[kDim * g + d] = static_cast<float>(sum[d] / (end - i));
      weights_[g] = static_cast<float>(end - i);
      firstBlock_[g] = keys[i].block;
      inLevel0_[g] = inLevel0;
      if (inLevel0) ++level0Groups_;
      ++g;
      i = end;
    }
    return PVR_OK;
  }

  // The texels that reproduce a group: its own key, or (YUV422) its pixels
  // encoded pair by pair.
  void GroupTexels(size_t g, uint16_t *out4) const {
    if (format_ == PIXEL_YUV422) {
      pvr::EncodeBlock(format_, means_.data() + kDim * g, out4);
      return;
    }
    unsigned char pixels[kDim];
    index_.Gather(firstBlock_[g], pixels);
    pvr::EncodeTexels(format_, pixels, 4, out4);
  }

  // Quantises free centroids fixed..count-1 to texels and replaces them by
  // the colours the decoder makes of those texels.
  bool Quantise(Centroids &centroids, int32_t fixed, int32_t count) {
    for (int32_t j = fixed; j < count; ++j)
      pvr::EncodeBlock(format_, centroids.At(j), texels_.data() + 4 * j);
    if (count <= fixed) return true;
    return DecodeEntries(format_, texels_.data() + 4 * fixed, count - fixed,
                         centroids.At(fixed)) == PVR_OK;
  }

  PvrResult Cluster() {
    // The largest level exactly when it fits, the rest clustered around it.
    const bool keepLevel0 = level0Groups_ <= static_cast<size_t>(entries_);
    const int32_t fixed = keepLevel0 ? static_cast<int32_t>(level0Groups_) : 0;
    const size_t n = keepLevel0 ? groups_ - level0Groups_ : groups_;
    Array<float> points, weights;
    Array<uint32_t> pointGroup;
    if (!points.Allocate(n * kDim) || !weights.Allocate(n) ||
        !pointGroup.Allocate(n))
      return PVR_ERR_MEMORY;
    int32_t nextFixed = 0;
    size_t p = 0;
    for (size_t g = 0; g < groups_; ++g) {
      if (keepLevel0 && inLevel0_[g]) {
        GroupTexels(g, texels_.data() + 4 * nextFixed);
        entryOf_[g] = nextFixed++;
        continue;
      }
      std::memcpy(points.data() + kDim * p, means_.data() + kDim * g,
                  sizeof(float) * kDim);
      weights[p] = weights_[g];
      pointGroup[p] = static_cast<uint32_t>(g);
      ++p;
    }

    KMeans kmeans(points.data(), weights.data(), n, fixed, entries_);
    if (kmeans.Allocate() != PVR_OK) return PVR_ERR_MEMORY;
    Centroids &centroids = kmeans.centroids();
    if (fixed > 0 &&
        DecodeEntries(format_, texels_.data(), fixed, centroids.At(0)) != PVR_OK)
      return PVR_ERR_MEMORY;
    if (fixed < entries_) {
      if (kmeans.Cluster() != PVR_OK) return PVR_ERR_MEMORY;
    } else {
      centroids.SetCount(fixed);
      centroids.Rebuild();
    }

    // Quantised rounds: the decoded entries take the centroids' place.
    const int32_t count = centroids.count();
    bool quantised = Quantise(centroids, fixed, count);
    if (!quantised) return PVR_ERR_MEMORY;
    centroids.Rebuild();
    kmeans.Assign(fixed < entries_);  // starting from the clustering's cells
    double bestError = kmeans.Error();
    Array<uint16_t> bestTexels;
    Array<int32_t> bestAssign;
    if (!bestTexels.Allocate(texels_.size()) || !bestAssign.Allocate(n))
      return PVR_ERR_MEMORY;
    auto keep = [&]() {
      std::memcpy(bestTexels.data(), texels_.data(),
                  sizeof(uint16_t) * texels_.size());
      std::memcpy(bestAssign.data(), kmeans.assignment(), sizeof(int32_t) * n);
    };
    keep();
    for (int round = 0; round < 4 && fixed < count; ++round) {
      kmeans.Refine(1, [&](int32_t k) { quantised &= Quantise(centroids, fixed, k); });
      if (!quantised) return PVR_ERR_MEMORY;
      const double error = kmeans.Error();
      if (!(error < bestError)) break;
      bestError = error;
      keep();
    }
    texels_.Swap(bestTexels);
    for (size_t q = 0; q < n; ++q) entryOf_[pointGroup[q]] = bestAssign[q];
    return PVR_OK;
  }

  // Every block's index; a 1 x 1 level shows only texel w0 of its entry, so
  // its one index is the entry whose w0 is nearest.
  PvrResult WriteIndices() {
    Array<float> decoded;
    if (!decoded.Allocate(static_cast<size_t>(entries_) * kDim)) return PVR_ERR_MEMORY;
    if (DecodeEntries(format_, texels_.data(), entries_, decoded.data()) != PVR_OK)
      return PVR_ERR_MEMORY;
    for (int32_t l = 0; l < index_.count; ++l) {
      const VQLevel &level = index_.levels[l];
      if (level.side == 1) {
        int32_t best = 0;
        float bestDistance = FLT_MAX;
        for (int32_t e = 0; e < entries_; ++e) {
          float distance = 0;
          for (int c = 0; c < 4; ++c) {
            const float t = decoded[kDim * e + c] - level.rgba[c];
            distance += t * t;
          }
          if (distance < bestDistance) {
            bestDistance = distance;
            best = e;
          }
        }
        level.indices[0] = static_cast<unsigned char>(best);
        continue;
      }
      const int32_t perSide = level.side / 2;
      for (int32_t by = 0; by < perSide; ++by)
        for (int32_t bx = 0; bx < perSide; ++bx) {
          const uint32_t block =
              index_.start[l] + static_cast<uint32_t>(by) * perSide + bx;
          level.indices[pvr::TwiddleIndex(bx, by)] =
              static_cast<unsigned char>(entryOf_[groupOf_[block]]);
        }
    }
    return PVR_OK;
  }

  PixelFormat format_;
  int32_t entries_;
  BlockIndex index_;
  size_t groups_ = 0;
  size_t level0Groups_ = 0;
  Array<uint32_t> groupOf_;
  Array<float> means_;
  Array<float> weights_;
  Array<uint32_t> firstBlock_;
  Array<bool> inLevel0_;
  Array<uint16_t> texels_;
  Array<int32_t> entryOf_;
};

}  // namespace

namespace pvr {

PvrResult EncodeVQ(PixelFormat format, int32_t entries, const VQLevel *levels,
                   int32_t count, unsigned char *codebook) {
  if (count < 1 || count > 32 || entries < 1 || entries > 256)
    return PVR_ERR_ARGUMENT;
  VQEncoder encoder(format, entries, levels, count);
  return encoder.Run(codebook);
}

}  // namespace pvr

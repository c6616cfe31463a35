#pragma once
// Sorting (key, value) pairs by key where a later pair of a key wins.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace vantrel {

// Sorts the pairs by key, keeping their order among equal keys, then keeps
// only the last pair of each key.
template <class Pair>
void sort_by_key_keeping_last(std::vector<Pair>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.first < b.first; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (kept > 0 && pairs[kept - 1].first == pairs[i].first)
      pairs[kept - 1] = pairs[i];
    else
      pairs[kept++] = pairs[i];
  }
  pairs.resize(kept);
}

}  // namespace vantrel

// The parts of a file already read, so that no byte is read twice however
// many section headers name it: each claim hands back only what no earlier
// claim covered.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

class file_ranges {
 public:
  // Calls take(from, to) for each part of [start, end) that no earlier
  // claim covered, in order, then counts all of [start, end) as read. The
  // ranges covered are kept merged, so that a claim costs the logarithm of
  // their number however the claims overlap.
  template <typename Take>
  void claim(uint64_t start, uint64_t end, Take take) {
    auto next = covered_.upper_bound(start);
    if (next != covered_.begin() && std::prev(next)->second > start) {
      --next;
    }
    uint64_t at = start;
    uint64_t merged_start = start;
    uint64_t merged_end = end;
    while (next != covered_.end() && next->first < end) {
      if (next->first > at) {
        take(at, next->first);
      }
      at = std::max(at, next->second);
      merged_start = std::min(merged_start, next->first);
      merged_end = std::max(merged_end, next->second);
      next = covered_.erase(next);
    }
    if (at < end) {
      take(at, end);
    }
    covered_[merged_start] = merged_end;
  }

 private:
  std::map<uint64_t, uint64_t> covered_;  // start to end, disjoint
};

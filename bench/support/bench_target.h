// How a benchmark reports a figure: its target beside it, and MISSED after it when the figure
// misses, so a run never has to be read against numbers kept elsewhere; and the median it reports.
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

// The middle value of `values` (the upper one of the two middles for an even count); `values`
// must not be empty.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Appended after a figure and its target: nothing when the target is met, " MISSED" otherwise.
inline const char* verdict(bool met) { return met ? "" : " MISSED"; }

}  // namespace bench

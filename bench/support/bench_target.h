// How a benchmark reports a figure: its target beside it, and MISSED after it when the figure
// misses, so a run never has to be read against numbers kept elsewhere.
#pragma once

namespace bench {

// Appended after a figure and its target: nothing when the target is met, " MISSED" otherwise.
inline const char* verdict(bool met) { return met ? "" : " MISSED"; }

}  // namespace bench

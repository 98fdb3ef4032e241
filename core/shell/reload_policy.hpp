#pragma once
// Whether a window whose web process has ended is loaded again. A process that ends again and
// again soon after it starts (no usable graphics driver, say) would otherwise be started a few
// times a second for as long as the program runs.

#include <chrono>
#include <vector>

namespace lumiscribe::shell {

inline constexpr int kMaxQuickEnds = 3;
inline constexpr std::chrono::seconds kQuickEndSpan{30};

// The ends of one window's web process within the last kQuickEndSpan.
struct ProcessEnds {
  std::vector<std::chrono::steady_clock::time_point> recent;
};

// Records an end at `now`; true while no more than kMaxQuickEnds fall within kQuickEndSpan.
bool reload_after_end(ProcessEnds& ends, std::chrono::steady_clock::time_point now);

}  // namespace lumiscribe::shell

/*
 * Decides by a sliding window: ends at 0, 5 and 10 s allow a reload, a fourth at 15 s does not.
 */
#include "shell/reload_policy.hpp"

#include <algorithm>

namespace lumiscribe::shell {

bool reload_after_end(ProcessEnds& ends, std::chrono::steady_clock::time_point now) {
  std::erase_if(ends.recent, [now](auto at) { return now - at >= kQuickEndSpan; });
  ends.recent.push_back(now);
  return static_cast<int>(ends.recent.size()) <= kMaxQuickEnds;
}

}  // namespace lumiscribe::shell

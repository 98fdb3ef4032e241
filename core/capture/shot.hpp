#pragma once
// The held screenshot of one monitor and the state that holds it between the key press and
// the selection.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "system/result.hpp"
#include "system/vocabulary.hpp"

namespace lumiscribe::capture {

using lumiscribe::Shot;

// Holds at most one Shot. The mutex is held only for the statements that store, take or
// encode it; no other lock is taken while it is held. Safe to use from any thread.
class CaptureState {
 public:
  // Replaces any held shot (the old one is freed after the lock is released).
  void store(Shot shot);
  // Takes the shot out; none remains held.
  std::optional<Shot> take();
  // Drops the held shot, if any.
  void clear() { take(); }
  [[nodiscard]] bool holds_shot() const;
  // The held shot as a PNG file, encoded while the lock is held; the shot stays held.
  // Errors: "No screenshot is held"; "cannot encode the screenshot: " + encoder error.
  [[nodiscard]] Result<std::vector<std::uint8_t>> encode_png() const;

 private:
  mutable std::mutex mutex_;
  std::optional<Shot> shot_;
};

// The `get_screenshot` command: PNG bytes of the held shot (see CaptureState::encode_png).
Result<std::vector<std::uint8_t>> get_screenshot(const CaptureState& state);

}  // namespace lumiscribe::capture

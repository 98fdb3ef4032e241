/*
 * Keeps at most one screenshot behind a mutex, to be replaced, taken out or encoded as PNG.
 */
#include "capture/png.hpp"
#include "capture/shot.hpp"

namespace lumiscribe::capture {

void CaptureState::store(Shot shot) {
  // Declared outside the locked block so that the old pixels are freed after the mutex is
  // released.
  std::optional<Shot> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(shot_, std::move(shot));
  }
}

std::optional<Shot> CaptureState::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(shot_, std::nullopt);
}

bool CaptureState::holds_shot() const {
  std::lock_guard lock(mutex_);
  return shot_.has_value();
}

Result<std::vector<std::uint8_t>> CaptureState::encode_png() const {
  // Held through the whole encoding, so store and take wait meanwhile.
  std::lock_guard lock(mutex_);
  if (!shot_) return make_error("No screenshot is held");
  auto bytes = capture::encode_png(*shot_);
  if (!bytes) return make_error("cannot encode the screenshot: " + bytes.error());
  return bytes;
}

Result<std::vector<std::uint8_t>> get_screenshot(const CaptureState& state) { return state.encode_png(); }

}  // namespace lumiscribe::capture

/*
 * Chooses the monitor for the prompt: the one under the pointer when that is known, otherwise the
 * first one listed. Then places the prompt at that monitor's bottom-right corner, with the
 * prompt's logical size and margin scaled to physical pixels by the monitor's scale factor.
 */
#include "meeting_prompt/placement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace meeting_prompt {

namespace {

bool contains(const shell::Monitor& monitor, shell::PhysicalPosition point) {
  const std::int64_t left = monitor.position.x;
  const std::int64_t top = monitor.position.y;
  // The rectangle is half-open, so a point on the border between two side-by-side monitors belongs
  // to the right-hand one.
  return point.x >= left && point.x < left + monitor.size.width && point.y >= top &&
         point.y < top + monitor.size.height;
}

// Logical pixels to physical ones, halves rounded away from zero.
std::int64_t physical(double logical, double scale) {
  return static_cast<std::int64_t>(std::llround(logical * scale));
}

int clamp_to_int(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

std::optional<shell::Monitor> choose_monitor(
    const error::Result<shell::PhysicalPosition>& pointer,
    const error::Result<std::vector<shell::Monitor>>& monitors) {
  // A failed or empty monitor list gives no monitor; a failed pointer query falls through to the
  // first monitor.
  if (!monitors || monitors->empty()) return std::nullopt;
  if (pointer) {
    for (const auto& monitor : *monitors) {
      if (contains(monitor, *pointer)) return monitor;
    }
  }
  return monitors->front();
}

shell::PhysicalPosition prompt_position(const shell::Monitor& monitor) {
  const double s = monitor.scale_factor;
  const std::int64_t w = physical(kPromptWidth, s);
  const std::int64_t h = physical(kPromptHeight, s);
  const std::int64_t m = physical(kPromptMargin, s);
  // Wide integers: a huge monitor or scale cannot overflow on the way.
  const std::int64_t mx = monitor.position.x;
  const std::int64_t my = monitor.position.y;
  // Example: a monitor at x 0 and 1000 wide, with w + m equal to 600, gives x 400. The `max` keeps
  // the prompt's left edge on the monitor when the monitor is narrower than the prompt plus its
  // margin.
  const std::int64_t x = std::max(mx, mx + monitor.size.width - (w + m));
  const std::int64_t y = std::max(my, my + monitor.size.height - (h + m));
  // Results outside the range of `int` are clamped to its nearest limit rather than wrapped.
  return {clamp_to_int(x), clamp_to_int(y)};
}

}  // namespace meeting_prompt

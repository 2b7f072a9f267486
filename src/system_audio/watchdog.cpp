/*
 * Counts the frames of a capture that has been silent since its start, and signals once when that
 * silence reaches five seconds at the source rate.
 */
#include "system_audio/watchdog.hpp"

namespace system_audio {

bool SilenceWatchdog::observe(float peak, std::size_t frames) {
  if (peak > kThreshold) {
    heard_ = true;
    return false;
  }
  // Once any callback is louder than the threshold, silence is no longer counted; at 48000 Hz the
  // warning fires after 240000 silent frames.
  if (heard_) return false;
  silent_frames_ += static_cast<double>(frames);
  if (!warned_ && silent_frames_ / source_rate_ >= kWarnAfterSeconds) {
    warned_ = true;
    return true;
  }
  return false;
}

const char* silence_warning_line() {
  return "system audio tap delivered only silence for 5s; the app is likely missing the system "
         "audio recording permission";
}

}  // namespace system_audio

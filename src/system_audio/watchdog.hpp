#pragma once

#include <cstddef>

namespace system_audio {

// Notices a capture that has delivered nothing but digital silence for its first seconds, the
// usual sign of a missing permission to record the system's audio.
class SilenceWatchdog {
 public:
  static constexpr float kThreshold = 0.0001f;
  static constexpr int kWarnAfterSeconds = 5;

  explicit SilenceWatchdog(double source_rate) : source_rate_(source_rate) {}

  // Counts one callback's frames with its peak; true exactly once, when the warning is due.
  bool observe(float peak, std::size_t frames);

  bool heard() const { return heard_; }
  bool warned() const { return warned_; }

 private:
  double source_rate_;
  double silent_frames_ = 0;
  bool heard_ = false;
  bool warned_ = false;
};

// The line written when the watchdog fires.
const char* silence_warning_line();

}  // namespace system_audio

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace system_audio {

// A pick-one decimator to 16 kHz mono, without any filter: the output sample is the channel mean
// of the very frame at which the phase reaches 1. Cheap enough for the audio thread.
class Downsampler {
 public:
  static constexpr std::uint32_t kOutputRate = 16000;

  explicit Downsampler(double source_rate);

  // Appends one signed 16-bit little-endian sample to `out` per chosen frame of the interleaved
  // input (a trailing partial frame is ignored) and returns the largest absolute input value.
  // `out` must have room reserved by the caller when no allocation may happen.
  float push_interleaved(const float* samples, std::size_t count, std::size_t channels,
                         std::vector<std::uint8_t>& out);

  // The most samples that `frames` input frames can produce.
  std::size_t max_output(std::size_t frames) const;

  double phase() const { return phase_; }
  double step() const { return step_; }

 private:
  double phase_ = 0;
  double step_;
};

// The 16-bit value of one channel mean: clamped to [-1, 1], scaled by 32767, truncated.
std::int16_t to_pcm16(float mean);

}  // namespace system_audio

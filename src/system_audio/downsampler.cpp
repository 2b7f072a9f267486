#include "system_audio/downsampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace system_audio {

namespace {

double step_for(double source_rate) {
  // The rate is truncated to a whole number of frames per second first, as the device reports
  // it; a rate that truncates to 0 keeps every frame.
  std::uint32_t rate = 0;
  if (source_rate >= 1 && source_rate < 4294967296.0)
    rate = static_cast<std::uint32_t>(source_rate);
  if (rate == 0) rate = Downsampler::kOutputRate;
  return static_cast<double>(Downsampler::kOutputRate) / rate;
}

}  // namespace

Downsampler::Downsampler(double source_rate) : step_(step_for(source_rate)) {}

std::int16_t to_pcm16(float mean) {
  // A NaN from a broken source would make the conversion undefined; it carries no sound.
  if (std::isnan(mean)) return 0;
  const float clamped = std::clamp(mean, -1.0f, 1.0f);
  const auto scaled = static_cast<std::int32_t>(std::trunc(clamped * 32767.0f));
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(scaled, -32768, 32767));
}

std::size_t Downsampler::max_output(std::size_t frames) const {
  return std::min(frames, static_cast<std::size_t>(std::ceil(frames * step_)) + 1);
}

float Downsampler::push_interleaved(const float* samples, std::size_t count, std::size_t channels,
                                    std::vector<std::uint8_t>& out) {
  if (channels == 0 || count < channels) return 0;
  const std::size_t frames = count / channels;
  float peak = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    const float* frame = samples + f * channels;
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) {
      sum += frame[c];
      peak = std::max(peak, std::fabs(frame[c]));
    }
    phase_ += step_;
    if (phase_ >= 1) {
      phase_ -= 1;
      const auto value = static_cast<std::uint16_t>(to_pcm16(sum / static_cast<float>(channels)));
      out.push_back(static_cast<std::uint8_t>(value & 0xff));
      out.push_back(static_cast<std::uint8_t>(value >> 8));
    }
  }
  return peak;
}

}  // namespace system_audio

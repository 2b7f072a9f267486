#include "system_audio/downsampler.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "system_audio/pcm.hpp"

namespace {

using system_audio::Downsampler;

// Stereo frames whose left channel is the frame number / 10000 and right the same, so every
// sample tells which frame it came from.
std::vector<float> numbered_stereo(std::size_t frames, std::size_t first = 0) {
  std::vector<float> samples;
  for (std::size_t f = 0; f < frames; ++f) {
    const float value = static_cast<float>(first + f + 1) / 10000.0f;
    samples.push_back(value);
    samples.push_back(value);
  }
  return samples;
}

std::int16_t pcm_of_frame(std::size_t frame_number) {
  return system_audio::to_pcm16(static_cast<float>(frame_number) / 10000.0f);
}

TEST(Downsampler, At48kHzKeepsEveryThirdFrameAndCarriesThePhase) {
  Downsampler downsampler(48000);
  EXPECT_DOUBLE_EQ(downsampler.step(), 1.0 / 3.0);
  std::vector<std::uint8_t> out;
  const auto first = numbered_stereo(480);
  downsampler.push_interleaved(first.data(), first.size(), 2, out);
  ASSERT_EQ(out.size(), 320u);
  const auto samples = pcm_samples(out);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    ASSERT_EQ(samples[k], pcm_of_frame(3 * (k + 1))) << "sample " << k;
  }
  // A callback of 2 frames leaves the phase two steps on; the next one completes a third.
  out.clear();
  const auto two = numbered_stereo(2, 480);
  downsampler.push_interleaved(two.data(), two.size(), 2, out);
  EXPECT_TRUE(out.empty());
  const auto one = numbered_stereo(1, 482);
  downsampler.push_interleaved(one.data(), one.size(), 2, out);
  EXPECT_EQ(pcm_samples(out), std::vector<std::int16_t>{pcm_of_frame(483)});
}

TEST(Downsampler, YieldsTheRateItIsGivenPerSecondOfInput) {
  struct Case {
    double rate;
    std::size_t expected;
    std::size_t tolerance;
  };
  const Case cases[] = {
      {44100, 16000, 1}, {44100.9, 16000, 1},  // the rate is truncated before the step is made
      {16000, 16000, 0}, {8000, 8000, 0},      // slower sources are kept frame for frame
      {0.5, 1, 0},                             // a rate that truncates to 0 is treated as 16 kHz
  };
  for (const auto& c : cases) {
    Downsampler downsampler(c.rate);
    const auto frames = static_cast<std::size_t>(c.rate < 1 ? 1 : c.rate);
    const std::vector<float> mono(frames, 0.25f);
    std::vector<std::uint8_t> out;
    // In callbacks of 512 frames, as a device would deliver them.
    for (std::size_t at = 0; at < frames; at += 512) {
      const std::size_t n = std::min<std::size_t>(512, frames - at);
      downsampler.push_interleaved(mono.data() + at, n, 1, out);
    }
    const std::size_t produced = out.size() / 2;
    EXPECT_LE(produced, c.expected + c.tolerance) << c.rate;
    EXPECT_GE(produced + c.tolerance, c.expected) << c.rate;
  }
}

TEST(Downsampler, ClampsScalesAndTruncates) {
  struct Case {
    float mean;
    std::int16_t expected;
  };
  const Case cases[] = {
      {1.0f, 32767},   {-1.0f, -32767},   {1.5f, 32767},
      {-3.0f, -32767}, {0.99999f, 32766}, {0.0f, 0},
      {-0.5f, -16383}, {0.5f, 16383},     {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    Downsampler downsampler(16000);
    std::vector<std::uint8_t> out;
    const float frame[2] = {c.mean, c.mean};
    downsampler.push_interleaved(frame, 2, 2, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(pcm_samples(out)[0], c.expected) << c.mean;
  }
}

TEST(Downsampler, WritesLittleEndianChannelMeansAndReturnsThePeak) {
  Downsampler downsampler(16000);
  std::vector<std::uint8_t> out;
  // Means 0.5 and -0.25; the loudest single value is -0.75.
  const float samples[] = {0.75f, 0.25f, 0.25f, -0.75f, 0.1f};
  const float peak = downsampler.push_interleaved(samples, 5, 2, out);
  EXPECT_FLOAT_EQ(peak, 0.75f);
  // 16383 = 0x3fff, -8191 = 0xe001; the trailing partial frame is ignored.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xff, 0x3f, 0x01, 0xe0}));
}

TEST(Downsampler, FewerSamplesThanChannelsGiveNothing) {
  Downsampler downsampler(16000);
  std::vector<std::uint8_t> out;
  const float samples[] = {0.9f, 0.9f};
  EXPECT_EQ(downsampler.push_interleaved(samples, 2, 3, out), 0.0f);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(downsampler.phase(), 0.0);
}

}  // namespace

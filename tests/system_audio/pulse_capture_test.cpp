#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "support/channel_sink.hpp"
#include "support/pulse_server.hpp"
#include "system_audio/pcm.hpp"
#include "system_audio/session.hpp"

namespace {

using test_support::AudioHome;
using test_support::ByteCollector;
using test_support::Child;
using test_support::eventually;
using test_support::PulseServer;

// The frequency, in steps of 10 Hz up to 8 kHz, with the most energy in `samples` at 16 kHz.
double dominant_frequency(const std::vector<std::int16_t>& samples) {
  double best_frequency = 0;
  double best_power = -1;
  for (double frequency = 10; frequency < 8000; frequency += 10) {
    double re = 0;
    double im = 0;
    for (std::size_t n = 0; n < samples.size(); ++n) {
      const double angle = 2 * std::numbers::pi * frequency * static_cast<double>(n) / 16000.0;
      re += samples[n] * std::cos(angle);
      im -= samples[n] * std::sin(angle);
    }
    const double power = re * re + im * im;
    if (power > best_power) {
      best_power = power;
      best_frequency = frequency;
    }
  }
  return best_frequency;
}

std::size_t loud_samples(const std::vector<std::int16_t>& samples) {
  std::size_t loud = 0;
  for (auto s : samples) loud += std::abs(s) > 3000;
  return loud;
}

TEST(SystemAudioCapture, AToneOnTheDefaultOutputArrivesAs16kHzMono) {
  AudioHome home;
  PulseServer server(home);
  ASSERT_TRUE(server.ready()) << server.log();
  const auto tone = (home.root() / "tone.wav").string();
  ASSERT_EQ(test_support::run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth",
                               "3", "sine", "1000", "vol", "0.5"}),
            0);

  system_audio::imp::SystemAudioState state;
  ASSERT_TRUE(eventually([&] { return system_audio::system_audio_supported(state); }));
  auto collector = std::make_shared<ByteCollector>();
  const auto started = system_audio::start_system_audio(state, shell::Channel("pcm", collector));
  ASSERT_TRUE(started) << started.error().text();

  Child player({"paplay", "--device=spk", tone});
  // Half a second of the tone is enough to tell its pitch.
  ASSERT_TRUE(eventually([&] { return loud_samples(pcm_samples(collector->bytes())) > 8000; },
                         std::chrono::seconds(15)));
  system_audio::stop_system_audio(state);
  const std::size_t after_stop = collector->bytes().size();

  const auto samples = pcm_samples(collector->bytes());
  std::vector<std::int16_t> toned;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    if (std::abs(samples[n]) > 3000) {
      // From the first loud sample on: 4096 samples of the tone, past its onset.
      const std::size_t from = n + 400;
      if (from + 4096 <= samples.size()) {
        toned.assign(samples.begin() + static_cast<std::ptrdiff_t>(from),
                     samples.begin() + static_cast<std::ptrdiff_t>(from + 4096));
      }
      break;
    }
  }
  ASSERT_EQ(toned.size(), 4096u);
  EXPECT_EQ(dominant_frequency(toned), 1000);
  // A 0.5 sine mixed to mono peaks at about 16383.
  const auto peak = *std::max_element(toned.begin(), toned.end());
  EXPECT_GT(peak, 15000);
  EXPECT_LT(peak, 17500);

  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(collector->bytes().size(), after_stop) << "no chunk after the stop";
}

TEST(SystemAudioCapture, OneSecondOfSoundBecomes16000SamplesWithoutGaps) {
  AudioHome home;
  PulseServer server(home);
  ASSERT_TRUE(server.ready()) << server.log();
  // A square wave is loud in every sample, so the loud samples count the sound's length.
  const auto square = (home.root() / "square.wav").string();
  ASSERT_EQ(test_support::run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", square, "synth",
                               "1", "square", "50", "vol", "0.5"}),
            0);
  system_audio::imp::SystemAudioState state;
  ASSERT_TRUE(eventually([&] { return system_audio::system_audio_supported(state); }));
  auto collector = std::make_shared<ByteCollector>();
  ASSERT_TRUE(system_audio::start_system_audio(state, shell::Channel("pcm", collector)));
  ASSERT_EQ(test_support::run({"paplay", "--device=spk", square}), 0);
  // The stream's tail reaches the monitor a moment after the player has ended: wait until the
  // count has stopped growing.
  std::size_t seen = 0;
  eventually(
      [&] {
        const std::size_t now = loud_samples(pcm_samples(collector->bytes()));
        const bool settled = now == seen && now > 0;
        seen = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return settled;
      },
      std::chrono::seconds(10));
  system_audio::stop_system_audio(state);

  const std::size_t loud = loud_samples(pcm_samples(collector->bytes()));
  // When the player joins, the server may rewrite up to its latency (20 ms here) of what the
  // monitor had already delivered, so the onset can come up to 320 samples short.
  EXPECT_GE(loud, 15600u);
  EXPECT_LE(loud, 16000u);
  EXPECT_GT(collector->messages(), 50u) << "one small chunk per fragment";
}

}  // namespace

/*
 * Drives system audio capture start and stop against a FakePlatform that the capture state obtains
 * through its factory. The tests check that each failing step reports its own text and releases
 * the channel, that only one capture runs at a time, and that stop ends the recording before it
 * lets the channel go. Each test builds its own Fixture, so no platform settings carry over
 * between cases. A successful start logs the platform's record step and then its start step.
 * Frames pushed through the platform's sink then reach the collector as bytes.
 */
#include "system_audio/session.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/serialize.hpp>

#include "support/channel_sink.hpp"
#include "support/child.hpp"
#include "support/fake_platform.hpp"
#include "system_audio/capture.hpp"

namespace {

using error::Error;
using system_audio::imp::SystemAudioState;
using test_support::ByteCollector;
using test_support::eventually;
using test_support::FakePlatform;

struct Fixture {
  // The factory captures the same shared FakePlatform the test arranges, so settings made on
  // platform before a start are the ones the capture sees.
  Fixture() : platform(std::make_shared<FakePlatform>()), state([p = platform] { return p; }) {}

  shell::Channel channel(std::shared_ptr<ByteCollector> collector) {
    return shell::Channel("pcm", std::move(collector));
  }

  std::shared_ptr<FakePlatform> platform;
  SystemAudioState state;
};

TEST(StartSystemAudio, EachFailingStepHasItsTextAndLeavesNothingBehind) {
  struct Case {
    const char* text;
    void (*arrange)(FakePlatform&);
  };
  const Case cases[] = {
      {"system audio capture requires a PulseAudio-compatible sound server",
       [](FakePlatform& p) { p.is_connected = false; }},
      {"failed to read the sound server's default output: Connection terminated",
       [](FakePlatform& p) { p.output = Error::failed("Connection terminated"); }},
      {"no default system output device",
       [](FakePlatform& p) { p.output = std::optional<audio_platform::OutputDevice>(); }},
      {"default output device has no monitor source",
       [](FakePlatform& p) {
         // An output device with an empty monitor name counts as having no monitor source.
         p.output = std::optional(audio_platform::OutputDevice{"hdmi", "", 48000, 2});
       }},
      {"failed to record the system output: No such entity",
       [](FakePlatform& p) { p.record_error = Error::failed("No such entity"); }},
      {"unsupported tap format: bits=16 flags=4",
       [](FakePlatform& p) {
         // Integer samples and 64-bit floats are refused, and the error text carries the reported
         // bits and flags.
         p.format = {48000, 2, 16, audio_platform::kFormatIsSignedInteger};
       }},
      {"unsupported tap format: bits=64 flags=1",
       [](FakePlatform& p) {
         p.format = {48000, 2, 64, audio_platform::kFormatIsFloat};
       }},
      {"tap reported an invalid sample rate",
       [](FakePlatform& p) {
         p.format = {0, 2, 32, audio_platform::kFormatIsFloat};
       }},
      {"failed to record the system output: Timeout",
       [](FakePlatform& p) { p.start_error = Error::failed("Timeout"); }},
  };
  // A fresh Fixture per case keeps one case's arrangement from reaching the next.
  for (const auto& c : cases) {
    Fixture f;
    c.arrange(*f.platform);
    bool released = false;
    auto collector = std::make_shared<ByteCollector>([&] { released = true; });
    const auto started = system_audio::start_system_audio(f.state, f.channel(collector));
    // After this reset the channel is the only holder of the collector, so released turns true
    // only if the failed start let go of the channel.
    collector.reset();
    ASSERT_FALSE(started) << c.text;
    EXPECT_EQ(started.error(), Error::failed(c.text));
    EXPECT_EQ(f.platform->recordings_open, 0) << c.text;
    EXPECT_TRUE(released) << "the channel is released after: " << c.text;
    EXPECT_FALSE(f.state.capture) << c.text;
  }
}

TEST(StartSystemAudio, StreamsChunksUntilStoppedAndRefusesASecondCapture) {
  Fixture f;
  auto collector = std::make_shared<ByteCollector>();
  const auto started = system_audio::start_system_audio(f.state, f.channel(collector));
  ASSERT_TRUE(started) << started.error().text();
  // The platform delivers 48 kHz below, so 16000 is the capture's own output rate rather than the
  // device's.
  EXPECT_EQ(started->sample_rate, 16000u);
  EXPECT_EQ(boost::json::serialize(system_audio::to_json(*started)), R"({"sampleRate":16000})");
  EXPECT_EQ(f.platform->log, (std::vector<std::string>{"record spk.monitor", "start"}));

  const auto again = system_audio::start_system_audio(f.state, f.channel(collector));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), Error::refused("system audio capture is already running"));

  // The platform's audio thread delivers 480 stereo frames at 48 kHz.
  const std::vector<float> frames(960, 0.5f);
  ASSERT_NE(f.platform->sink, nullptr);
  f.platform->sink->on_frames(frames.data(), frames.size(), 2);
  // 960 floats are 480 stereo frames, which is 10 ms at 48 kHz. That is 160 frames at 16 kHz, so
  // 320 bytes means 2 bytes per output frame, delivered as one message. eventually polls because
  // the bytes arrive from another thread.
  EXPECT_TRUE(eventually([&] { return collector->bytes().size() == 320; }));
  EXPECT_EQ(collector->messages(), 1u);

  system_audio::stop_system_audio(f.state);
  EXPECT_EQ(f.platform->log.back(), "stop");
  EXPECT_EQ(f.platform->recordings_open, 0);
  EXPECT_FALSE(f.state.capture);
  // A second stop with no capture running adds nothing, so the log stays at record, start and
  // stop.
  system_audio::stop_system_audio(f.state);
  EXPECT_EQ(f.platform->log.size(), 3u);

  // A new capture after a stop.
  EXPECT_TRUE(system_audio::start_system_audio(f.state, f.channel(collector)));
}

TEST(StopSystemAudio, StopsTheRecordingBeforeReleasingTheChannel) {
  Fixture f;
  // The release callback writes into the platform's own log, so stop and release can be ordered in
  // one sequence.
  auto collector = std::make_shared<ByteCollector>([&] { f.platform->log.push_back("released"); });
  ASSERT_TRUE(system_audio::start_system_audio(f.state, f.channel(collector)));
  // Only the channel holds the collector now, so released is logged at the moment the capture
  // drops it.
  collector.reset();
  system_audio::stop_system_audio(f.state);
  EXPECT_EQ(f.platform->log,
            (std::vector<std::string>{"record spk.monitor", "start", "stop", "released"}));
}

TEST(SystemAudioSupported, FollowsTheConnectionAndNeedsAPlatform) {
  Fixture f;
  EXPECT_TRUE(system_audio::system_audio_supported(f.state));
  f.platform->is_connected = false;
  EXPECT_FALSE(system_audio::system_audio_supported(f.state));

  // A factory that returns no platform makes capture unsupported, and start fails with the same
  // text as a disconnected sound server.
  SystemAudioState without([] { return std::shared_ptr<audio_platform::Platform>(); });
  EXPECT_FALSE(system_audio::system_audio_supported(without));
  auto collector = std::make_shared<ByteCollector>();
  const auto started = system_audio::start_system_audio(without, shell::Channel("pcm", collector));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text(),
            "system audio capture requires a PulseAudio-compatible sound server");
}

}  // namespace

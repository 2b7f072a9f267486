/*
 * Drives io_proc directly with hand-built input buffers and a CollectingSink that keeps every
 * chunk and counts silence warnings, so results are checked on the calling thread. Each test
 * builds a fresh IoState from a source rate and a sink. io_proc averages the channels of each
 * frame and keeps frames at a step toward 16 kHz PCM. It hands the sink a chunk only when a frame
 * was kept, and it feeds the watchdog. The last test exercises SilenceWatchdog on its own.
 */
#include "system_audio/io.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "system_audio/pcm.hpp"
#include "system_audio/watchdog.hpp"

namespace {

using system_audio::imp::ChunkSink;
using system_audio::imp::InputBuffer;
using system_audio::imp::io_proc;
using system_audio::imp::IoState;

// Collects synchronously, unlike ChunkDelivery, so chunks and warnings can be checked right after
// each call.
struct CollectingSink : ChunkSink {
  void deliver(std::vector<std::uint8_t>&& chunk) noexcept override {
    chunks.push_back(std::move(chunk));
  }
  void warn_silence() noexcept override { ++warnings; }
  std::vector<std::vector<std::uint8_t>> chunks;
  int warnings = 0;
};

// One InputBuffer over the whole vector: the byte size is the sample count times 4, and channels
// tells io_proc how to split it into frames.
InputBuffer interleaved(const std::vector<float>& samples, std::uint32_t channels) {
  return {samples.data(), samples.size() * sizeof(float), channels};
}

void call(IoState& state, std::vector<InputBuffer> buffers) {
  io_proc(&state, std::span<const InputBuffer>(buffers.data(), buffers.size()));
}

TEST(IoProc, FirstStereoCallbackAt48kHzSendsOneChunkOfEveryThirdFrame) {
  CollectingSink sink;
  IoState state(48000, sink);
  std::vector<float> stereo;
  for (int f = 1; f <= 480; ++f) {
    stereo.push_back(static_cast<float>(f) / 1000.0f);
    stereo.push_back(0);
  }
  call(state, {interleaved(stereo, 2)});
  ASSERT_EQ(sink.chunks.size(), 1u);
  ASSERT_EQ(sink.chunks[0].size(), 320u);
  const auto samples = pcm_samples(sink.chunks[0]);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    // Kept frame k is source frame 3(k + 1), with left f/1000 and right 0, so the mean is half of
    // left; k = 0 gives 3 / 1000 / 2 = 0.0015.
    const float mean = static_cast<float>(3 * (k + 1)) / 1000.0f / 2.0f;
    ASSERT_EQ(samples[k], system_audio::to_pcm16(mean)) << k;
  }
  EXPECT_TRUE(state.output.empty());
}

TEST(IoProc, ChannelBuffersAreAveragedOverTheShortestOne) {
  CollectingSink sink;
  IoState state(16000, sink);
  const std::vector<float> left(256, 0.5f);
  const std::vector<float> right(240, -0.25f);
  // With two buffers, each is taken as one channel whatever its count says. 256 and 240 samples
  // give 240 frames, each the mean (0.5 + -0.25) / 2 = 0.125.
  call(state, {interleaved(left, 7), interleaved(right, 3)});
  ASSERT_EQ(sink.chunks.size(), 1u);
  const auto samples = pcm_samples(sink.chunks[0]);
  ASSERT_EQ(samples.size(), 240u);
  for (auto s : samples) ASSERT_EQ(s, system_audio::to_pcm16(0.125f));
}

TEST(IoProc, BuffersWithoutDataAreSkippedOrGiveNothing) {
  struct Case {
    const char* name;
    std::vector<InputBuffer> buffers;
    std::size_t samples;  // 0: no chunk at all
  };
  const std::vector<float> some(64, 0.3f);
  const Case cases[] = {
      {"no buffers", {}, 0},
      {"one buffer without data", {{nullptr, 256, 2}}, 0},
      {"only buffers without data", {{nullptr, 256, 1}, {nullptr, 256, 1}}, 0},
      {"a buffer without data among channel buffers",
       {{nullptr, 1024, 1}, interleaved(some, 1)},
       64},
      {"a zero channel count counts as one", {interleaved(some, 0)}, 64},
  };
  for (const auto& c : cases) {
    CollectingSink sink;
    IoState state(16000, sink);
    call(state, c.buffers);
    if (c.samples == 0) {
      EXPECT_TRUE(sink.chunks.empty()) << c.name;
    } else {
      ASSERT_EQ(sink.chunks.size(), 1u) << c.name;
      EXPECT_EQ(pcm_samples(sink.chunks[0]),
                std::vector<std::int16_t>(c.samples, system_audio::to_pcm16(0.3f)))
          << c.name;
    }
  }
}

TEST(IoProc, ACallbackThatKeepsNoFrameSendsNoChunk) {
  CollectingSink sink;
  IoState state(48000, sink);
  const std::vector<float> two_frames(4, 0.5f);
  call(state, {interleaved(two_frames, 2)});
  EXPECT_TRUE(sink.chunks.empty());
  // Two frames at a step of 1/3 keep none, so the first call sends no chunk; the next two frames
  // complete the third step and keep one frame, which is two bytes.
  call(state, {interleaved(two_frames, 2)});
  ASSERT_EQ(sink.chunks.size(), 1u);
  EXPECT_EQ(sink.chunks[0].size(), 2u);
}

TEST(IoProc, SilenceWarnsExactlyOnceAndOnlyBeforeAnySound) {
  struct Case {
    const char* name;
    float first_value;  // of the first callback
    int seconds;        // of silence that follow, in 10 ms callbacks
    int warnings;
  };
  const Case cases[] = {
      {"five seconds of digital silence", 0.0f, 5, 1},
      {"twelve seconds of near silence", 0.0001f, 12, 1},
      {"under five seconds", 0.0f, 4, 0},
      {"sound in the first callback", 0.2f, 12, 0},
  };
  for (const auto& c : cases) {
    CollectingSink sink;
    IoState state(48000, sink);
    std::vector<float> first(480 * 2, 0.0f);
    first[100] = c.first_value;
    call(state, {interleaved(first, 2)});
    // -0.00005 is quiet enough to count as silence, like the 0.0001 of the near-silence case.
    const std::vector<float> silence(480 * 2, -0.00005f);
    // The first callback's 10 ms already count when it was silent.
    for (int k = 1; k < c.seconds * 100; ++k) call(state, {interleaved(silence, 2)});
    // Five seconds is 500 callbacks of 10 ms, counting the first, and warns; four seconds gives
    // 400 callbacks and no warning.
    EXPECT_EQ(sink.warnings, c.warnings) << c.name;
    EXPECT_EQ(state.watchdog.warned(), c.warnings == 1) << c.name;
  }
}

TEST(SilenceWatchdog, NeverCountsAfterSoundWasHeard) {
  system_audio::SilenceWatchdog watchdog(100);
  EXPECT_FALSE(watchdog.observe(0, 499));
  // Once a loud value is observed, heard() stays set, and even a long silent span afterwards
  // neither warns nor marks the watchdog as warned.
  EXPECT_FALSE(watchdog.observe(0.5f, 1));
  EXPECT_TRUE(watchdog.heard());
  EXPECT_FALSE(watchdog.observe(0, 100000));
  EXPECT_FALSE(watchdog.warned());
}

}  // namespace

// What one audio callback costs on the audio thread: the mix, the decimation to 16 kHz, the
// silence watchdog and the hand-over of the chunk, for the buffer shapes servers deliver. The
// budget is the buffer's own duration (10.7 ms for 512 frames at 48 kHz); a callback should take
// a tiny fraction of it.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "system_audio/delivery.hpp"
#include "system_audio/io.hpp"

namespace {

using system_audio::imp::ChunkSink;
using system_audio::imp::InputBuffer;
using system_audio::imp::IoState;

// Drops every chunk, so only the callback itself is measured.
struct DroppingSink : ChunkSink {
  void deliver(std::vector<std::uint8_t>&& chunk) noexcept override {
    benchmark::DoNotOptimize(chunk.data());
  }
  void warn_silence() noexcept override {}
};

std::vector<float> tone(std::size_t frames, std::size_t channels) {
  std::vector<float> samples(frames * channels);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 97) / 97.0f - 0.5f;
  return samples;
}

void interleaved_callback(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const auto channels = static_cast<std::uint32_t>(state.range(1));
  DroppingSink sink;
  IoState io(48000, sink);
  io.warm_up(frames);
  const auto samples = tone(frames, channels);
  const InputBuffer buffer{samples.data(), samples.size() * sizeof(float), channels};
  for (auto _ : state) io_proc(&io, std::span<const InputBuffer>(&buffer, 1));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}
BENCHMARK(interleaved_callback)->Args({512, 2})->Args({480, 2})->Args({1024, 6});

void channel_buffers_callback(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  DroppingSink sink;
  IoState io(48000, sink);
  io.warm_up(frames);
  const auto left = tone(frames, 1);
  const auto right = tone(frames, 1);
  const InputBuffer buffers[] = {{left.data(), left.size() * sizeof(float), 1},
                                 {right.data(), right.size() * sizeof(float), 1}};
  for (auto _ : state) io_proc(&io, buffers);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}
BENCHMARK(channel_buffers_callback)->Arg(512);

// The hand-over to the delivery thread through the ring, as the capture does it.
void callback_with_delivery(benchmark::State& state) {
  system_audio::imp::ChunkDelivery delivery([](std::span<const std::uint8_t>) { return true; });
  IoState io(48000, delivery);
  io.warm_up(512);
  const auto samples = tone(512, 2);
  const InputBuffer buffer{samples.data(), samples.size() * sizeof(float), 2};
  for (auto _ : state) io_proc(&io, std::span<const InputBuffer>(&buffer, 1));
}
BENCHMARK(callback_with_delivery);

}  // namespace

#include "system_audio/io.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace system_audio::imp {

IoState::IoState(double source_rate, ChunkSink& sink)
    : sink(&sink), downsampler(source_rate), source_rate(source_rate), watchdog(source_rate) {}

void IoState::warm_up(std::size_t frames) {
  mono.reserve(frames);
  output.reserve(2 * downsampler.max_output(frames));
}

namespace {

struct Pushed {
  float peak = 0;
  std::size_t frames = 0;
};

// Room for the samples of `frames` input frames. The output buffer was just handed over, so
// this is the allocation of the next chunk; a buffer that is big enough is kept.
void reserve_output(IoState& state, std::size_t frames) {
  const std::size_t needed = 2 * state.downsampler.max_output(frames);
  if (state.output.capacity() < needed) state.output.reserve(needed);
}

Pushed push_interleaved_buffer(IoState& state, const InputBuffer& buffer) {
  const std::size_t channels = std::max<std::uint32_t>(buffer.channels, 1);
  const std::size_t samples = buffer.byte_size / sizeof(float);
  if (buffer.data == nullptr) return {};
  reserve_output(state, samples / channels);
  const float peak =
      state.downsampler.push_interleaved(buffer.data, samples, channels, state.output);
  return {peak, samples / channels};
}

Pushed push_channel_buffers(IoState& state, std::span<const InputBuffer> buffers) {
  std::size_t taken = 0;
  std::size_t n = std::numeric_limits<std::size_t>::max();
  for (const auto& buffer : buffers) {
    if (buffer.data == nullptr) continue;
    ++taken;
    n = std::min(n, buffer.byte_size / sizeof(float));
  }
  if (taken == 0) n = 0;
  // The mono buffer grows only past the largest callback seen so far.
  state.mono.resize(n);
  std::fill(state.mono.begin(), state.mono.end(), 0.0f);
  for (const auto& buffer : buffers) {
    if (buffer.data == nullptr) continue;
    for (std::size_t k = 0; k < n; ++k) state.mono[k] += buffer.data[k];
  }
  const auto divisor = static_cast<float>(taken == 0 ? 1 : taken);
  for (float& value : state.mono) value /= divisor;
  reserve_output(state, n);
  const float peak = state.downsampler.push_interleaved(state.mono.data(), n, 1, state.output);
  return {peak, n};
}

}  // namespace

void io_proc(IoState* state, std::span<const InputBuffer> buffers) noexcept {
  if (state == nullptr) return;
  state->output.clear();
  Pushed pushed;
  if (buffers.size() == 1) {
    pushed = push_interleaved_buffer(*state, buffers[0]);
  } else if (buffers.size() >= 2) {
    pushed = push_channel_buffers(*state, buffers);
  }
  if (state->watchdog.observe(pushed.peak, pushed.frames)) state->sink->warn_silence();
  if (!state->output.empty()) {
    std::vector<std::uint8_t> chunk;
    chunk.swap(state->output);
    state->sink->deliver(std::move(chunk));
  }
}

}  // namespace system_audio::imp

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "system_audio/downsampler.hpp"
#include "system_audio/watchdog.hpp"

namespace system_audio::imp {

// Where the audio callback hands its results. Called on the audio thread: implementations must
// not lock or block.
class ChunkSink {
 public:
  virtual ~ChunkSink() = default;
  // One chunk of signed 16-bit little-endian mono samples; the sink owns it afterwards.
  virtual void deliver(std::vector<std::uint8_t>&& chunk) noexcept = 0;
  // The silence watchdog fired; the sink writes its line off the audio thread.
  virtual void warn_silence() noexcept = 0;
};

// One buffer of the callback's input: 32-bit float values, interleaved over `channels`.
struct InputBuffer {
  const float* data = nullptr;
  std::size_t byte_size = 0;
  std::uint32_t channels = 1;
};

// Everything the audio callback uses; touched only by the callback while the capture runs.
struct IoState {
  IoState(double source_rate, ChunkSink& sink);

  // Sizes the reused buffers for callbacks of up to `frames` frames, so that a steady stream
  // allocates nothing but its chunks.
  void warm_up(std::size_t frames);

  std::vector<float> mono;           // the mix of per-channel input, reused
  std::vector<std::uint8_t> output;  // the samples of the current callback
  ChunkSink* sink;
  Downsampler downsampler;
  double source_rate;
  SilenceWatchdog watchdog;
};

// The audio callback: mixes and decimates one buffer list, runs the silence watchdog and hands
// the produced samples, if any, to the sink. A null state returns at once.
void io_proc(IoState* state, std::span<const InputBuffer> buffers) noexcept;

}  // namespace system_audio::imp

#pragma once

#include <memory>

#include "audio_platform/platform.hpp"
#include "error/error.hpp"
#include "system_audio/delivery.hpp"
#include "system_audio/io.hpp"

namespace system_audio::imp {

// Feeds a recording's frames to the audio callback as one interleaved buffer.
class IoProc final : public audio_platform::FrameSink {
 public:
  explicit IoProc(IoState& state) : state_(&state) {}
  void on_frames(const float* interleaved, std::size_t samples,
                 std::uint32_t channels) noexcept override;

 private:
  IoState* state_;
};

// One running capture. Destroying it tears it down in reverse order of set-up: the recording
// stops first, so no callback can run on the freed I/O state, and the chunk delivery, which
// holds the channel, goes last.
class Capture {
 public:
  Capture(std::unique_ptr<ChunkDelivery> delivery, std::unique_ptr<IoState> io,
          std::unique_ptr<IoProc> proc, std::unique_ptr<audio_platform::Recording> recording)
      : delivery_(std::move(delivery)),
        io_(std::move(io)),
        proc_(std::move(proc)),
        recording_(std::move(recording)) {}

 private:
  // Declared in set-up order; members are destroyed in reverse.
  std::unique_ptr<ChunkDelivery> delivery_;
  std::unique_ptr<IoState> io_;
  std::unique_ptr<IoProc> proc_;
  std::unique_ptr<audio_platform::Recording> recording_;
};

// Whether system-audio capture is offered: a sound server is connected right now.
bool is_supported(const audio_platform::Platform* platform);

// Sets up a capture of the default output's monitor that hands its chunks to `send`. A failure
// carries the text of the failing step; nothing of the capture is left behind.
error::Result<std::unique_ptr<Capture>> start(audio_platform::Platform* platform,
                                              ChunkDelivery::Send send);

}  // namespace system_audio::imp

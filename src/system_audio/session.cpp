#include "system_audio/session.hpp"

#include <mutex>
#include <utility>

#include "system_audio/capture.hpp"

namespace system_audio {

error::Result<SystemAudioSession> start_system_audio(imp::SystemAudioState& state,
                                                     shell::Channel on_pcm) {
  std::lock_guard lock(state.mutex);
  if (state.capture) return error::Error::refused("system audio capture is already running");
  auto send = [channel = std::move(on_pcm)](std::span<const std::uint8_t> chunk) {
    return channel.send_bytes(chunk);
  };
  state.capture = TRY(imp::start(state.platform(), std::move(send)));
  return SystemAudioSession{};
}

void stop_system_audio(imp::SystemAudioState& state) {
  std::lock_guard lock(state.mutex);
  // Torn down while the lock is held, so a following start never overlaps this teardown.
  state.capture.reset();
}

bool system_audio_supported(imp::SystemAudioState& state) {
  return imp::is_supported(state.platform());
}

}  // namespace system_audio

#pragma once

#include <cstdint>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "error/error.hpp"
#include "shell/invocation.hpp"
#include "system_audio/state.hpp"

namespace system_audio {

// The answer of `start_system_audio`.
struct SystemAudioSession {
  std::uint32_t sample_rate = 16000;
};

inline boost::json::value to_json(const SystemAudioSession& session) {
  boost::json::object object;
  object["sampleRate"] = session.sample_rate;
  return object;
}

// Starts the one capture of the system output; its chunks go to `on_pcm` as raw bytes.
error::Result<SystemAudioSession> start_system_audio(imp::SystemAudioState& state,
                                                     shell::Channel on_pcm);
// Ends the running capture, if any; never fails.
void stop_system_audio(imp::SystemAudioState& state);
// Whether a capture can be started now; never waits.
bool system_audio_supported(imp::SystemAudioState& state);

}  // namespace system_audio

#include "system_audio/state.hpp"

#include "audio_platform/pulse.hpp"
#include "system_audio/capture.hpp"

namespace system_audio::imp {

SystemAudioState::SystemAudioState() : SystemAudioState(audio_platform::make_pulse_platform) {}

SystemAudioState::SystemAudioState(MakePlatform make_platform)
    : make_platform_(std::move(make_platform)) {}

SystemAudioState::~SystemAudioState() = default;

audio_platform::Platform* SystemAudioState::platform() {
  std::call_once(platform_once_, [this] { platform_ = make_platform_(); });
  return platform_.get();
}

}  // namespace system_audio::imp

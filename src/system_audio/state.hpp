#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace audio_platform {
class Platform;
}

namespace system_audio::imp {

class Capture;

// Managed state: the sound-server platform and the running capture, if any (none at start).
class SystemAudioState {
 public:
  using MakePlatform = std::function<std::shared_ptr<audio_platform::Platform>()>;

  // The PulseAudio platform, connected on first use.
  SystemAudioState();
  // A platform of the caller's choosing.
  explicit SystemAudioState(MakePlatform make_platform);
  ~SystemAudioState();
  SystemAudioState(const SystemAudioState&) = delete;
  SystemAudioState& operator=(const SystemAudioState&) = delete;

  // The platform, made on the first call from any thread; null when none can be used at all.
  audio_platform::Platform* platform();

  // Guards `capture`; held by start and stop for the whole set-up or teardown.
  std::mutex mutex;
  std::unique_ptr<Capture> capture;

 private:
  MakePlatform make_platform_;
  std::once_flag platform_once_;
  std::shared_ptr<audio_platform::Platform> platform_;
};

}  // namespace system_audio::imp

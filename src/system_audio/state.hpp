#pragma once

#include <mutex>

namespace system_audio::imp {

// Managed state: the running capture, if any (none at start).
struct SystemAudioState {
  std::mutex mutex;
};

}  // namespace system_audio::imp

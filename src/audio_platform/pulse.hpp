#pragma once

#include <memory>

#include "audio_platform/platform.hpp"

namespace audio_platform {

// The PulseAudio backend (also PipeWire's pulse server): one background connection, made
// without ever starting a server and re-made whenever the server goes away. Null when libpulse
// cannot be used at all.
std::shared_ptr<Platform> make_pulse_platform();

}  // namespace audio_platform

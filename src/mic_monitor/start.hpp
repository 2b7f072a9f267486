#pragma once

#include "shell/app.hpp"

namespace mic_monitor {

// Starts the microphone-use monitor thread.
inline void start(shell::App&) {}

}  // namespace mic_monitor

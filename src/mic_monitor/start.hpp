#pragma once

#include "shell/app.hpp"

namespace mic_monitor {

// Starts the microphone-use monitor thread when a sound-server client can be made at all; a
// server that starts later is picked up by the running monitor. Never fails towards its caller.
void start(shell::App& app);

}  // namespace mic_monitor

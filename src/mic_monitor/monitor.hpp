#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "audio_platform/platform.hpp"
#include "mic_monitor/detect.hpp"
#include "shell/app.hpp"

namespace mic_monitor::imp {

inline constexpr std::chrono::seconds kPollInterval{2};

// Spawns the monitor thread, which runs for the life of the process and is never joined.
void start(shell::App& app, audio_platform::Platform& platform);

// Polls, steps the tracker and offers or withdraws the prompt, every 2 seconds; never returns.
[[noreturn]] void run_loop(shell::App& app, audio_platform::Platform& platform);

// One round of the loop: poll, step, and hand a start or an end to the prompt.
void poll_once(shell::App& app, audio_platform::Platform& platform, detect::Tracker& tracker);

// The identifiers of the clients recording from a real input right now, in the server's order
// (duplicates possible). A failed query writes its line and yields an empty list.
std::vector<std::string> poll_bundle_ids(audio_platform::Platform& platform);

}  // namespace mic_monitor::imp

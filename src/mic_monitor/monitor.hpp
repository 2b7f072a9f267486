#pragma once

#include <chrono>
#include <optional>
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

// What the loop last said about the process list, so that a failure that persists (no sound
// server at all) is a line when it starts or changes, not one every poll.
class QueryReport {
 public:
  void failed(const std::string& text);
  void succeeded() { last_failure_.reset(); }

 private:
  std::optional<std::string> last_failure_;
};

// One round of the loop: poll, step, and hand a start or an end to the prompt.
void poll_once(shell::App& app, audio_platform::Platform& platform, detect::Tracker& tracker,
               QueryReport& report);

// The identifiers of the clients recording from a real input right now, in the server's order
// (duplicates possible). A failed query yields an empty list, and its line when the failure is
// new.
std::vector<std::string> poll_bundle_ids(audio_platform::Platform& platform, QueryReport& report);

}  // namespace mic_monitor::imp

/*
 * Runs meeting detection on a thread of its own. start checks for a sound-server platform and
 * detaches a thread that runs run_loop for the life of the process. Each round, poll_once collects
 * client identifiers, steps a Tracker, and sends Started to meeting_prompt::show and Ended to
 * hide. The Tracker and QueryReport live only on that thread.
 */
#include "mic_monitor/monitor.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <system_error>
#include <thread>

#include <fmt/core.h>

#include "meeting_prompt/prompt.hpp"
#include "mic_monitor/aliases.hpp"
#include "mic_monitor/start.hpp"
#include "system_audio/state.hpp"

namespace mic_monitor {

void start(shell::App& app) {
  audio_platform::Platform* platform = app.state<system_audio::imp::SystemAudioState>().platform();
  // Without a platform no thread is started, and the caller still sees no error.
  if (platform == nullptr) {
    std::fputs(
        "mic monitor: no PulseAudio-compatible sound server, meeting detection is disabled\n",
        stderr);
    return;
  }
  imp::start(app, *platform);
}

namespace imp {

void start(shell::App& app, audio_platform::Platform& platform) {
  try {
    // The app and its managed states live as long as the process, and so does this thread.
    std::thread(&run_loop, std::ref(app), std::ref(platform)).detach();
  } catch (const std::system_error& failure) {
    std::fputs(fmt::format("failed to spawn thread: {}\n", failure.what()).c_str(), stderr);
    // Failing to start the thread ends the whole process.
    std::abort();
  }
}

void run_loop(shell::App& app, audio_platform::Platform& platform) {
  detect::Tracker tracker;
  QueryReport report;
  while (true) {
    poll_once(app, platform, tracker, report);
    // The first poll runs at once, and each round then takes two seconds plus the poll itself;
    // since starts need two polls, a meeting is offered about two seconds after it begins
    // recording.
    std::this_thread::sleep_for(kPollInterval);
  }
}

void poll_once(shell::App& app, audio_platform::Platform& platform, detect::Tracker& tracker,
               QueryReport& report) {
  auto event = tracker.step(poll_bundle_ids(platform, report));
  if (!event) return;
  if (auto* started = std::get_if<detect::Started>(&*event)) {
    meeting_prompt::show(app, std::move(started->payload));
  } else {
    meeting_prompt::hide(app);
  }
}

void QueryReport::failed(const std::string& text) {
  // The same failure text is printed only once in a row; a new text, or the same one again after a
  // success, is printed again.
  if (last_failure_ == text) return;
  std::fputs(fmt::format("mic monitor: process list query failed ({})\n", text).c_str(), stderr);
  last_failure_ = text;
}

std::vector<std::string> poll_bundle_ids(audio_platform::Platform& platform, QueryReport& report) {
  auto clients = platform.recording_clients();
  if (!clients) {
    report.failed(clients.error().text());
    // An empty list looks like no recording to the tracker, so two failed polls in a row end an
    // active meeting.
    return {};
  }
  report.succeeded();
  std::vector<std::string> ids;
  for (const auto& client : *clients) {
    if (auto id = client_identifier(client)) ids.push_back(std::move(*id));
  }
  return ids;
}

}  // namespace imp

}  // namespace mic_monitor

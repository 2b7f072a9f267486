#pragma once

#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "error/error.hpp"
#include "meeting_prompt/state.hpp"
#include "mic_monitor/payload.hpp"
#include "shell/app.hpp"

namespace meeting_prompt {

inline constexpr const char* kWindowLabel = "meeting-prompt";
inline constexpr const char* kChangedEvent = "meeting-prompt:changed";
inline constexpr const char* kAcceptedEvent = "meeting-prompt:accepted";

// The payload of "meeting-prompt:accepted".
struct AcceptedPayload {
  std::string workspace_id;
  std::string project_id;
};

boost::json::value to_json(const AcceptedPayload& payload);

// The window the prompt is created with: hidden, small, undecorated, on top, taking no focus.
shell::WindowOptions prompt_window_options();

// Called by the monitor thread.
// Offers a detected meeting: when prompting is on and the user has not already answered this
// session, it becomes current and the window is opened on the main thread.
void show(shell::App& app, mic_monitor::MeetingPayload payload);
// Withdraws the offer and closes the window.
void hide(shell::App& app);

// Main thread only: creates the window, or re-announces the meeting to the existing one.
void open_window(shell::App& app, const mic_monitor::MeetingPayload& payload);
// Any thread: hands the close of the window to the main thread and returns at once.
void close_window(shell::App& app);

// The commands of the page.
std::optional<mic_monitor::MeetingPayload> meeting_prompt_state(MeetingPromptState& state);
error::Result<void> meeting_prompt_ready(shell::App& app);
void meeting_prompt_dismiss(shell::App& app, MeetingPromptState& state);
error::Result<void> meeting_prompt_accept(shell::App& app, MeetingPromptState& state,
                                          const AcceptedPayload& accepted);
void set_meeting_prompt_enabled(shell::App& app, MeetingPromptState& state, bool enabled);

}  // namespace meeting_prompt

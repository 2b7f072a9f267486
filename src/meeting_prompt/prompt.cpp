/*
 * Runs the meeting prompt window for detected meetings. show and hide run on the monitor thread:
 * they record the offer in the shared MeetingPromptState under its mutex and post all window work
 * to the main thread. The page's commands read the current meeting, reveal the hidden window once
 * it has rendered, and record an accept or a dismiss. An accept raises the main window and passes
 * the chosen workspace and project to it as an event before the prompt closes.
 */
#include "meeting_prompt/prompt.hpp"

#include <cstdio>
#include <mutex>

#include <fmt/core.h>
#include <boost/json/object.hpp>

#include "meeting_prompt/placement.hpp"

namespace meeting_prompt {

namespace {

using error::Error;

// Window failures are only logged to stderr, one line each, and never reach the caller.
void log_failure(const char* what, const Error& error) {
  std::fputs(fmt::format("meeting prompt: {}: {}\n", what, error.display()).c_str(), stderr);
}

// Remembers the current meeting's session as answered.
void mark_answered(MeetingPromptState& state) {
  std::lock_guard lock(state.mutex);
  // With no meeting on offer this clears the answer, so an accept or dismiss after hide forgets
  // any earlier session.
  state.inner.dismissed_session =
      state.inner.current ? std::optional(state.inner.current->session_id) : std::nullopt;
}

void place_window(shell::App& app) {
  // choose_monitor falls back to the primary monitor when the cursor lookup fails; with neither,
  // the window keeps the position the shell gave it.
  const auto monitor = choose_monitor(app.cursor_position(), app.monitors());
  if (!monitor) return;
  if (auto placed = app.set_window_position(kWindowLabel, prompt_position(*monitor)); !placed) {
    log_failure("failed to place the window", placed.error());
  }
}

}  // namespace

boost::json::value to_json(const AcceptedPayload& payload) {
  boost::json::object object;
  object["workspaceId"] = payload.workspace_id;
  object["projectId"] = payload.project_id;
  return object;
}

shell::WindowOptions prompt_window_options() {
  shell::WindowOptions options;
  options.label = kWindowLabel;
  options.url = "index.html#/meeting-prompt";
  options.title = "Quevra";
  options.width = kPromptWidth;
  options.height = kPromptHeight;
  options.resizable = false;
  options.minimizable = false;
  options.maximizable = false;
  // Created hidden: the page shows it through `meeting_prompt_ready` once it has rendered.
  options.visible = false;
  options.decorations = false;
  options.shadow = true;
  options.always_on_top = true;
  // Opening the prompt must not take the focus from the app the user is in.
  options.focus = false;
  options.focus_web_view = false;
  // A click on the inactive prompt reaches its buttons at once.
  options.accept_first_mouse = true;
  options.visible_on_all_workspaces = true;
  return options;
}

void show(shell::App& app, mic_monitor::MeetingPayload payload) {
  auto& state = app.state<MeetingPromptState>();
  {
    std::lock_guard lock(state.mutex);
    // dismissed_session is optional, so nothing counts as answered before the first accept or
    // dismiss; after dismissing session 3, session 4 is still offered.
    const bool answered = state.inner.dismissed_session == payload.session_id;
    if (!state.inner.enabled || answered) return;
    state.inner.current = payload;
  }
  // The lock is released before the post, and the window work runs later on the main thread.
  app.post([&app, payload = std::move(payload)] { open_window(app, payload); });
}

void hide(shell::App& app) {
  auto& state = app.state<MeetingPromptState>();
  {
    std::lock_guard lock(state.mutex);
    // Only the offer is withdrawn; dismissed_session is kept, so an answer outlasts the end of the
    // meeting.
    state.inner.current.reset();
  }
  close_window(app);
}

void close_window(shell::App& app) {
  app.post([&app] {
    if (!app.has_window(kWindowLabel)) return;
    if (auto closed = app.close_window(kWindowLabel); !closed) {
      log_failure("failed to close the window", closed.error());
    }
  });
}

void open_window(shell::App& app, const mic_monitor::MeetingPayload& payload) {
  // An existing window gets the new payload as the changed event and is shown at once, without
  // waiting for meeting_prompt_ready; a failed emit does not stop the show.
  if (app.has_window(kWindowLabel)) {
    if (auto emitted = app.emit_to(kWindowLabel, kChangedEvent, mic_monitor::to_json(payload));
        !emitted) {
      log_failure("failed to emit the changed event", emitted.error());
    }
    if (auto shown = app.show_window(kWindowLabel); !shown) {
      log_failure("failed to show the existing window", shown.error());
    }
    return;
  }
  if (auto created = app.create_window(prompt_window_options()); !created) {
    log_failure("failed to create the window", created.error());
    return;
  }
  // A new window stays hidden until the page calls meeting_prompt_ready, so it is already in its
  // corner when it appears.
  place_window(app);
}

std::optional<mic_monitor::MeetingPayload> meeting_prompt_state(MeetingPromptState& state) {
  std::lock_guard lock(state.mutex);
  return state.inner.current;
}

error::Result<void> meeting_prompt_ready(shell::App& app) {
  if (!app.has_window(kWindowLabel)) return Error::failed("the meeting prompt window is gone");
  if (auto shown = app.show_window(kWindowLabel); !shown) {
    return Error::failed(
        fmt::format("failed to show the meeting prompt: {}", shown.error().display()));
  }
  return error::ok();
}

void meeting_prompt_dismiss(shell::App& app, MeetingPromptState& state) {
  mark_answered(state);
  close_window(app);
}

error::Result<void> meeting_prompt_accept(shell::App& app, MeetingPromptState& state,
                                          const AcceptedPayload& accepted) {
  // The answer stands even if raising the main window fails below.
  mark_answered(state);
  // Any failure from here returns before close_window, so the prompt stays open even though the
  // answer is already recorded.
  if (!app.has_window("main")) return Error::failed("the main window is gone");
  (void)app.unminimize_window("main");
  auto raised = app.show_window("main");
  // A failed unminimize is ignored; focus is tried only if show worked, and the first failure
  // decides the error.
  if (raised) raised = app.focus_window("main");
  if (!raised) {
    return Error::failed(
        fmt::format("failed to focus the main window: {}", raised.error().display()));
  }
  if (auto sent = app.emit_to("main", kAcceptedEvent, to_json(accepted)); !sent) {
    return Error::failed(
        fmt::format("failed to notify the main window: {}", sent.error().display()));
  }
  close_window(app);
  return error::ok();
}

void set_meeting_prompt_enabled(shell::App& app, MeetingPromptState& state, bool enabled) {
  {
    std::lock_guard lock(state.mutex);
    state.inner.enabled = enabled;
  }
  // Disabling keeps current, and enabling again does not reopen the window; only a later show
  // opens it.
  if (!enabled) close_window(app);
}

}  // namespace meeting_prompt

/*
 * Binds the five meeting-prompt commands, each run synchronously on the main thread against the
 * app's MeetingPromptState. Accept and ready can reject with their operation's error. Set-enabled
 * rejects only on a bad `enabled` argument, and dismiss never rejects. All of these answer null on
 * success, while the state command answers the current prompt as JSON.
 */
#include "meeting_prompt/prompt.hpp"

#include "app/command.hpp"
#include "app/commands/commands.hpp"
#include "meeting_prompt/state.hpp"

namespace app::commands {

void meeting_prompt_accept(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App& app, const Args& args) -> Answer {
    // Both ids are required, and they travel together as the AcceptedPayload in this order.
    auto workspace_id = TRY(args.text("workspaceId"));
    auto project_id = TRY(args.text("projectId"));
    TRY(meeting_prompt::meeting_prompt_accept(
        app, app.state<meeting_prompt::MeetingPromptState>(),
        meeting_prompt::AcceptedPayload{std::move(workspace_id), std::move(project_id)}));
    return boost::json::value(nullptr);
  });
}

void meeting_prompt_dismiss(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App& app, const Args&) -> Answer {
    meeting_prompt::meeting_prompt_dismiss(app, app.state<meeting_prompt::MeetingPromptState>());
    return boost::json::value(nullptr);
  });
}

void meeting_prompt_ready(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App& app, const Args&) -> Answer {
    // Ready takes no state object, only the app, yet it can still fail.
    TRY(meeting_prompt::meeting_prompt_ready(app));
    return boost::json::value(nullptr);
  });
}

void meeting_prompt_state(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App& app, const Args&) -> Answer {
    const auto current =
        meeting_prompt::meeting_prompt_state(app.state<meeting_prompt::MeetingPromptState>());
    // When there is no current prompt, the answer is null rather than an empty object.
    if (!current) return boost::json::value(nullptr);
    // The current value is serialized with mic_monitor's to_json.
    return mic_monitor::to_json(*current);
  });
}

void set_meeting_prompt_enabled(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App& app, const Args& args) -> Answer {
    // A non-boolean or missing `enabled` rejects before the state is touched.
    const bool enabled = TRY(args.boolean("enabled"));
    meeting_prompt::set_meeting_prompt_enabled(app, app.state<meeting_prompt::MeetingPromptState>(),
                                               enabled);
    return boost::json::value(nullptr);
  });
}

}  // namespace app::commands

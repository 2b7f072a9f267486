#include "app/command.hpp"
#include "app/commands/commands.hpp"

// These commands decode their arguments like every other command and then answer that their
// module is not available yet.

namespace app::commands {

void meeting_prompt_accept(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App&, const Args& args) -> Answer {
    if (auto r = args.text("workspaceId"); !r) return std::move(r).error();
    if (auto r = args.text("projectId"); !r) return std::move(r).error();
    return not_available("meeting_prompt_accept");
  });
}

void meeting_prompt_dismiss(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App&, const Args& args) -> Answer {
    (void)args;
    return not_available("meeting_prompt_dismiss");
  });
}

void meeting_prompt_ready(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App&, const Args& args) -> Answer {
    (void)args;
    return not_available("meeting_prompt_ready");
  });
}

void meeting_prompt_state(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App&, const Args& args) -> Answer {
    (void)args;
    return not_available("meeting_prompt_state");
  });
}

void set_meeting_prompt_enabled(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App&, const Args& args) -> Answer {
    if (auto r = args.boolean("enabled"); !r) return std::move(r).error();
    return not_available("set_meeting_prompt_enabled");
  });
}

}  // namespace app::commands

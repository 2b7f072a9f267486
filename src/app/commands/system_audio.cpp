#include "app/command.hpp"
#include "app/commands/commands.hpp"

// These commands decode their arguments like every other command and then answer that their
// module is not available yet.

namespace app::commands {

void start_system_audio(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App&, const Args& args) -> Answer {
    if (auto r = args.channel("onPcm"); !r) return std::move(r).error();
    return not_available("start_system_audio");
  });
}

void stop_system_audio(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App&, const Args& args) -> Answer {
    (void)args;
    return not_available("stop_system_audio");
  });
}

void system_audio_supported(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App&, const Args& args) -> Answer {
    (void)args;
    return not_available("system_audio_supported");
  });
}

}  // namespace app::commands

/*
 * Binds the system-audio commands, all run synchronously against the app's SystemAudioState. Start
 * passes the caller's `onPcm` channel to start_system_audio and answers the session as JSON. Stop
 * answers null and never rejects, and supported answers whatever system_audio_supported reports.
 */
#include "system_audio/session.hpp"

#include "app/command.hpp"
#include "app/commands/commands.hpp"
#include "system_audio/state.hpp"

namespace app::commands {

void start_system_audio(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App& app, const Args& args) -> Answer {
    // The channel is decoded first, so a bad `onPcm` rejects without starting a session.
    auto on_pcm = TRY(args.channel("onPcm"));
    const auto session = TRY(system_audio::start_system_audio(
        app.state<system_audio::imp::SystemAudioState>(), std::move(on_pcm)));
    return system_audio::to_json(session);
  });
}

void stop_system_audio(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App& app, const Args&) -> Answer {
    // Stop has no error path here, so it answers null even when nothing was running.
    system_audio::stop_system_audio(app.state<system_audio::imp::SystemAudioState>());
    return boost::json::value(nullptr);
  });
}

void system_audio_supported(shell::App& app, shell::Invocation invocation) {
  run_sync(app, std::move(invocation), [](shell::App& app, const Args&) -> Answer {
    return boost::json::value(
        system_audio::system_audio_supported(app.state<system_audio::imp::SystemAudioState>()));
  });
}

}  // namespace app::commands

/*
 * Builds the handler for the shell's own commands. Each invocation is first authorized against the
 * grants table, then split into part and name. It then runs either as a deferred body, which
 * answers later through the responder, or as a direct body, whose result `answer` turns into a
 * resolve or a reject. One `MenuStore`, the identity texts and the updater are made once into a
 * shared `ShellState`, and every `Call` is built on it, so menu resources outlive a single call.
 * Any key that no finder matches is rejected as an unknown command.
 */
#include "shell_commands/shell_commands.hpp"

#include <memory>

#include "shell_commands/call.hpp"
#include "shell_commands/menu_store.hpp"

namespace shell_commands {

namespace json = boost::json;

namespace {

// "plugin:<part>|<name>" as its part and name; both empty for anything else.
std::pair<std::string_view, std::string_view> split_key(std::string_view key) {
  // "plugin:window|close" gives ("window", "close"); 7 is the length of "plugin:". A key without
  // the prefix or the bar gives two empty views, and no finder matches those.
  const auto bar = key.find('|');
  if (!key.starts_with("plugin:") || bar == std::string_view::npos) return {};
  return {key.substr(7, bar - 7), key.substr(bar + 1)};
}

CommandBody route(std::string_view key) {
  const auto [part, name] = split_key(key);
  if (part == "window") return find_window_command(name);
  if (part == "webview") return find_webview_command(name);
  if (part == "event") return find_event_command(name);
  if (part == "app") return find_app_command(name);
  if (part == "path") return find_path_command(name);
  if (part == "menu") return find_menu_command(name);
  if (part == "notification") return find_notification_command(name);
  // The three platform parts share one finder, which also takes the part.
  if (part == "process" || part == "deep-link" || part == "autostart")
    return find_platform_command(part, name);
  // Everything else, including an empty part, goes to `find_other_command`.
  return find_other_command(part, name);
}

void answer(const shell::Invocation& invocation, const Answer& result) {
  if (result) return invocation.responder.resolve(*result);
  invocation.responder.reject(json::value(result.error().display()));
}

}  // namespace

shell::App::ShellCommandHandler make_handler(context::Grants grants, AppIdentity identity,
                                             std::shared_ptr<updater::Updater> updater) {
  auto state = std::make_shared<ShellState>(ShellState{std::make_shared<MenuStore>(), identity.name,
                                                       identity.version, identity.identifier,
                                                       identity.shell_version, std::move(updater)});
  auto table = std::make_shared<const context::Grants>(std::move(grants));
  return [table, state](shell::App& app, shell::Invocation invocation) {
    // Authorization comes first, so a denied call is rejected with the grant's error and never
    // routed. The grant is passed on to `Call`, where `open_url` checks its scope.
    const auto grant = table->authorize({invocation.command, invocation.window, invocation.origin});
    if (!grant) return answer(invocation, grant.error());
    const auto [part, name] = split_key(invocation.command);
    // Deferred bodies are tried first. They receive the responder and answer when their work ends,
    // so the handler returns here without answering.
    if (const DeferredBody deferred = find_deferred_command(part, name)) {
      return deferred(Call(app, invocation, *table, *grant, *state), invocation.responder);
    }
    const CommandBody body = route(invocation.command);
    if (!body)
      return invocation.responder.reject(
          json::value(shell::unknown_command_text(invocation.command)));
    // A direct body's result is answered exactly once, here.
    answer(invocation, body(Call(app, invocation, *table, *grant, *state)));
  };
}

}  // namespace shell_commands

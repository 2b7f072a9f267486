// The process-control, deep-link and launch-at-login parts.
#include <cstdint>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "shell/autostart.hpp"
#include "shell/deep_links.hpp"
#include "shell_commands/call.hpp"

namespace shell_commands {

namespace json = boost::json;

namespace {

error::Result<int> exit_code(const Call& call) {
  // The code must read as a signed 32-bit integer; otherwise the call fails before the app is
  // asked to exit.
  return call.integer<std::int32_t>("code");
}

// The same road as the tray's quit: the exit request, the exit event and the exit hooks.
Answer exit(const Call& call) {
  call.app().exit(TRY(exit_code(call)));
  return json::value(nullptr);
}

Answer restart(const Call& call) {
  TRY(call.app().restart());
  return json::value(nullptr);
}

Answer current_links(const Call& call) {
  // A missing deep-link plugin and an empty list of links both answer null, never an empty array.
  const auto* links = call.app().find_plugin<shell::DeepLinkPlugin>();
  if (!links || links->current().empty()) return json::value(nullptr);
  json::array urls;
  for (const auto& link : links->current()) urls.emplace_back(link);
  return json::value(std::move(urls));
}

// The app's entry starts the installed program as it was found at start, with no arguments.
error::Result<shell::autostart::Entry> autostart_entry(const Call& call) {
  return shell::autostart::entry_for(call.state().identifier, call.state().name,
                                     call.app().program().program);
}

Answer set_autostart(const Call& call, bool enabled) {
  // The entry is built first, so a failure there changes nothing. `record_action` is reached only
  // after `enable` or `disable` succeeds.
  const auto entry = TRY(autostart_entry(call));
  if (enabled) {
    TRY(shell::autostart::enable(entry));
  } else {
    TRY(shell::autostart::disable(entry));
  }
  call.app().record_action("autostart",
                           json::object{{"enabled", enabled}, {"entry", entry.path.string()}});
  return json::value(nullptr);
}

Answer enable_autostart(const Call& call) {
  return set_autostart(call, true);
}

Answer disable_autostart(const Call& call) {
  return set_autostart(call, false);
}

Answer autostart_enabled(const Call& call) {
  // Uses the same entry as enable and disable, so all three look at one entry path.
  return json::value(shell::autostart::is_enabled(TRY(autostart_entry(call))));
}

}  // namespace

CommandBody find_platform_command(std::string_view part, std::string_view name) {
  if (part == "process") {
    if (name == "exit") return &exit;
    if (name == "restart") return &restart;
  }
  if (part == "deep-link" && name == "get_current") return &current_links;
  if (part == "autostart") {
    if (name == "enable") return &enable_autostart;
    if (name == "disable") return &disable_autostart;
    if (name == "is_enabled") return &autostart_enabled;
  }
  // Any other name in these three parts gives null and is rejected as unknown.
  return nullptr;
}

}  // namespace shell_commands

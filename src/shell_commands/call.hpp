#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "context/grants.hpp"
#include "error/error.hpp"
#include "shell/app.hpp"
#include "shell/numbers.hpp"

namespace shell_commands {

using Answer = error::Result<boost::json::value>;

class MenuStore;

}  // namespace shell_commands

namespace updater {
class Updater;
}

namespace shell_commands {

// What the shell's commands keep between calls: the menus that pages build.
struct ShellState {
  std::shared_ptr<MenuStore> menus;
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
  std::shared_ptr<updater::Updater> updater;
};

// One granted call of a shell command with typed access to its arguments. Every bad argument
// is refused with a text naming the key and the command.
class Call {
 public:
  Call(shell::App& app, const shell::Invocation& invocation, const context::Grants& grants,
       const context::Grant& grant, ShellState& state)
      : app_(app), invocation_(invocation), grants_(grants), grant_(grant), state_(state) {}

  ShellState& state() const { return state_; }
  const boost::json::object& args() const { return invocation_.args; }
  shell::App& app() const { return app_; }
  const std::string& command() const { return invocation_.command; }
  const std::string& window() const { return invocation_.window; }
  const context::Grants& grants() const { return grants_; }
  const context::Grant& grant() const { return grant_; }
  context::GrantRequest request() const {
    return {invocation_.command, invocation_.window, invocation_.origin};
  }

  const boost::json::value* find(std::string_view key) const;
  error::Result<std::string> text(std::string_view key) const;
  error::Result<std::optional<std::string>> optional_text(std::string_view key) const;
  // Numbers are read through shell::read_integer and shell::read_number: one that does not fit
  // is refused before it is converted.
  template <std::integral T>
  error::Result<T> integer(std::string_view key) const {
    return checked(key, shell::read_integer<T>(*TRY(required(key))));
  }
  template <std::integral T>
  error::Result<std::optional<T>> optional_integer(std::string_view key) const {
    const boost::json::value* v = find(key);
    if (!v || v->is_null()) return std::optional<T>();
    return std::optional<T>(TRY(checked(key, shell::read_integer<T>(*v))));
  }
  // A finite number.
  error::Result<double> number(std::string_view key) const {
    return checked(key, shell::read_number(*TRY(required(key))));
  }
  error::Result<std::optional<bool>> optional_boolean(std::string_view key) const;
  // The window a window command is about: its `label` argument, else the calling window.
  error::Result<std::string> target_label() const;
  // The channel a page passed as `{"__channel": id}`; none for anything else.
  std::optional<shell::Channel> channel(const boost::json::value* reference) const;
  error::Error invalid(std::string_view key, std::string_view message) const;
  // A number read from inside the argument `key`, refused with the message under that key.
  template <class T>
  error::Result<T> checked(std::string_view key, shell::NumberRead<T> read) const {
    if (!read) return invalid(key, read.error());
    return std::move(*read);
  }

 private:
  error::Result<const boost::json::value*> required(std::string_view key) const;

  shell::App& app_;
  const shell::Invocation& invocation_;
  const context::Grants& grants_;
  const context::Grant& grant_;
  ShellState& state_;
};

using CommandBody = Answer (*)(const Call& call);
// A command whose answer comes later, from a desktop service: it answers through `responder`,
// once, and never holds on to the call.
using DeferredBody = void (*)(const Call& call, shell::Responder responder);

// The routes of each part, by command name within the part.
CommandBody find_window_command(std::string_view name);
CommandBody find_webview_command(std::string_view name);
CommandBody find_event_command(std::string_view name);
CommandBody find_app_command(std::string_view name);
CommandBody find_path_command(std::string_view name);
CommandBody find_menu_command(std::string_view name);
CommandBody find_notification_command(std::string_view name);
DeferredBody find_deferred_command(std::string_view part, std::string_view name);
DeferredBody find_updater_command(std::string_view name);
CommandBody find_platform_command(std::string_view part, std::string_view name);
CommandBody find_other_command(std::string_view part, std::string_view name);

boost::json::value position_json(shell::PhysicalPosition position);
boost::json::value size_json(shell::PhysicalSize size);

}  // namespace shell_commands

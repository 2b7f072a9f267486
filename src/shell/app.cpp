/*
 * Holds the checks and routing that every backend shares. Each public window, tray, event and open
 * method validates its input (label characters, existing or duplicate labels and ids, empty paths,
 * menu shape) and only then calls the backend's `*_impl` hook; a few hooks get defaults that
 * answer a failure. `deliver` sends page calls to the shell's handler or the app's command hook
 * and turns a thrown exception into a rejection. Close, exit and restart run the hooks in a fixed
 * order before acting. The file ends with the XDG lookups for the data and config folders.
 */
#include "shell/app.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <fmt/format.h>

#include "runtime/runtime.hpp"
#include "shell/replace_process.hpp"

namespace shell {

namespace {

// Accepts only ASCII letters, digits and `-`, `/`, `:`, `_`; an empty label is rejected. For
// example "main" passes, while "my window" fails at the space.
bool valid_label(std::string_view label) {
  if (label.empty()) return false;
  for (const char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Event names are a kebab-case area, a colon and a verb; the same characters as labels.
bool valid_event_name(std::string_view event) {
  // Only the characters are checked, so "app:ready" passes and so does "a/b".
  return valid_label(event);
}

}  // namespace

App::App(std::shared_ptr<runtime::Runtime> runtime, std::filesystem::path app_data_dir)
    : runtime_(std::move(runtime)), app_data_dir_(std::move(app_data_dir)) {}

App::~App() = default;

// Shared by the window methods, so an unknown label fails with this text before the backend is
// reached.
error::Result<void> App::require_window(std::string_view label) const {
  if (!has_window_impl(label))
    return error::Error::failed(fmt::format("window not found: {}", label));
  return error::ok();
}

// The label's form is checked before its existence, so the backend never sees a malformed or
// duplicate label.
error::Result<void> App::create_window(const WindowOptions& options) {
  if (!valid_label(options.label)) {
    return error::Error::failed(
        fmt::format("invalid window label `{}`: only alphanumeric characters and `-`, `/`, `:`, "
                    "`_` are allowed",
                    options.label));
  }
  if (has_window_impl(options.label)) {
    return error::Error::failed(
        fmt::format("a window with label `{}` already exists", options.label));
  }
  return create_window_impl(options);
}

error::Result<void> App::show_window(std::string_view label) {
  TRY(require_window(label));
  return show_window_impl(label);
}

error::Result<void> App::hide_window(std::string_view label) {
  TRY(require_window(label));
  return hide_window_impl(label);
}

error::Result<void> App::focus_window(std::string_view label) {
  TRY(require_window(label));
  return focus_window_impl(label);
}

error::Result<void> App::unminimize_window(std::string_view label) {
  TRY(require_window(label));
  return unminimize_window_impl(label);
}

error::Result<void> App::close_window(std::string_view label) {
  TRY(require_window(label));
  return close_window_impl(label);
}

error::Result<WindowInfo> App::window_info(std::string_view label) {
  TRY(require_window(label));
  return window_info_impl(label);
}

error::Result<void> App::toggle_maximize_window(std::string_view label) {
  TRY(require_window(label));
  return toggle_maximize_window_impl(label);
}

// Defaults for backends that do not override these hooks: each answers a failure and does nothing
// else.
error::Result<WindowInfo> App::window_info_impl(std::string_view) {
  return error::Error::failed("this shell cannot describe its windows");
}

error::Result<void> App::toggle_maximize_window_impl(std::string_view) {
  return error::Error::failed("this shell cannot maximise windows");
}

error::Result<void> App::set_window_menu_impl(std::string_view, MenuBar) {
  return error::Error::failed("this shell has no menu bars");
}

// The default still calls `done` exactly once, at once and on the caller's thread.
void App::notify_impl(const Notification&, NotifyDone done) {
  done(error::Error::failed("this shell cannot show notifications"));
}

error::Result<void> App::set_window_position(std::string_view label, PhysicalPosition position) {
  TRY(require_window(label));
  return set_window_position_impl(label, position);
}

// Only the form of the label and event is checked here; whether that window exists is left to
// `emit_impl`.
error::Result<void> App::emit_to(std::string_view label, std::string_view event,
                                 const boost::json::value& payload) {
  if (!valid_label(label))
    return error::Error::failed(fmt::format("invalid window label `{}`", label));
  if (!valid_event_name(event))
    return error::Error::failed(fmt::format("invalid event name `{}`", event));
  return emit_impl(label, event, payload);
}

error::Result<void> App::emit(std::string_view event, const boost::json::value& payload) {
  if (!valid_event_name(event))
    return error::Error::failed(fmt::format("invalid event name `{}`", event));
  // An empty label means every window; `emit_to` can never pass one, since `valid_label` rejects
  // it.
  return emit_impl({}, event, payload);
}

// Paths and URLs reach the same `open_impl`, a path as its string.
error::Result<void> App::open_path(const std::filesystem::path& path) {
  if (path.empty()) return error::Error::failed("cannot open an empty path");
  return open_impl(path.string());
}

error::Result<void> App::open_path_and_check(const std::filesystem::path& path) {
  if (path.empty()) return error::Error::failed("cannot open an empty path");
  return open_and_check_impl(path.string());
}

error::Result<void> App::open_url(std::string_view url) {
  if (url.empty()) return error::Error::failed("cannot open an empty URL");
  return open_impl(std::string(url));
}

// An empty bar passes this loop untouched and reaches the backend, which removes the menu.
error::Result<void> App::set_window_menu(std::string_view label, MenuBar bar) {
  TRY(require_window(label));
  for (const auto& menu : bar.menus) {
    if (menu.role != MenuRole::Submenu)
      return error::Error::failed("every top-level entry of a menu bar is a submenu");
  }
  return set_window_menu_impl(label, std::move(bar));
}

// An empty title is answered as refused, not failed, and `done` runs at once without the backend.
void App::notify(const Notification& notification, NotifyDone done) {
  if (notification.title.empty())
    return done(error::Error::refused("a notification needs a title"));
  notify_impl(notification, std::move(done));
}

error::Result<void> App::create_tray(const TrayIconSpec& spec) {
  if (spec.id.empty()) return error::Error::failed("a tray icon needs an id");
  if (has_tray_impl(spec.id)) {
    return error::Error::failed(fmt::format("a tray icon with id `{}` already exists", spec.id));
  }
  return create_tray_impl(spec);
}

error::Result<void> App::set_tray_menu(std::string_view id, const Menu& menu) {
  if (!has_tray_impl(id)) return error::Error::failed(fmt::format("tray icon not found: {}", id));
  return set_tray_menu_impl(id, menu);
}

void App::deliver(Invocation invocation) {
  // Copied before `invocation` is moved into a handler, so the catch block can still answer and
  // name the call.
  const Responder responder = invocation.responder;
  const std::string command = invocation.command;
  // A fault in one command must not end the program with every window and session in it: the
  // call is answered with it instead, unless it was answered already.
  try {
    // The prefix goes to the shell's handler only when one is set; otherwise it falls through to
    // the app's hook like any other name.
    if (command.starts_with("plugin:") && shell_command_handler_) {
      return shell_command_handler_(*this, std::move(invocation));
    }
    // False both when no command hook is set and when the hook does not know the name.
    const bool known = hooks_.command && hooks_.command(*this, std::move(invocation));
    if (!known) responder.reject(boost::json::value(unknown_command_text(command)));
  } catch (...) {
    const std::string text = command_failure_text(command, std::current_exception());
    std::fprintf(stderr, "%s\n", text.c_str());
    responder.reject(boost::json::value(text));
  }
}

void App::request_close(std::string_view label) {
  // A request for an unknown label is dropped silently.
  if (!has_window_impl(label)) return;
  bool prevented = false;
  if (hooks_.window_event) {
    hooks_.window_event(
        *this, WindowEvent{WindowEventKind::CloseRequested, std::string(label), &prevented});
  }
  // The close result is discarded: there is no caller to tell.
  if (!prevented) (void)close_window_impl(label);
}

// Runs ExitRequested, which the hook may prevent through the flag on this stack frame, then Exit
// with no flag, then the exit hooks in the order added.
void App::request_exit(std::optional<int> code) {
  bool prevented = false;
  if (hooks_.run_event)
    hooks_.run_event(*this, RunEvent{RunEventKind::ExitRequested, code, &prevented});
  if (prevented) return;
  if (hooks_.run_event) hooks_.run_event(*this, RunEvent{RunEventKind::Exit, code, nullptr});
  for (const auto& hook : exit_hooks_) hook();
  // A request without a code exits with 0.
  exit_impl(code.value_or(0));
}

error::Result<void> App::restart() {
  if (program_.program.empty())
    return error::Error::failed("cannot restart: the program is unknown");
  // Checked before any hook runs, so a program that cannot be run returns an error with the app
  // untouched.
  if (::access(program_.program.c_str(), X_OK) != 0) {
    const int failure = errno;
    return error::Error::failed(
        fmt::format("cannot restart {}: {}", program_.program.string(), std::strerror(failure)));
  }
  boost::json::array args;
  for (const auto& arg : program_.args) args.emplace_back(arg);
  record_action("restart",
                boost::json::object{{"program", program_.program.string()}, {"args", args}});
  if (hooks_.run_event) hooks_.run_event(*this, RunEvent{RunEventKind::Exit, 0, nullptr});
  for (const auto& hook : exit_hooks_) hook();
  before_restart_impl();
  // Returns only when the replacement failed, with the error number it hit.
  const int failure = replace_process(program_);
  // The exit hooks have run: this run is over either way.
  std::fprintf(stderr, "failed to restart %s: %s\n", program_.program.c_str(),
               std::strerror(failure));
  // `_Exit` does not flush stdio buffers or run destructors, so the message is flushed first.
  std::fflush(stderr);
  std::_Exit(1);
}

void App::notify_reopen() {
  if (hooks_.run_event)
    hooks_.run_event(*this, RunEvent{RunEventKind::Reopen, std::nullopt, nullptr});
}

// Windows, then plug-ins, then the setup hook; the first failure stops the rest, and Ready is sent
// only when all have succeeded.
error::Result<void> App::start(const std::vector<WindowOptions>& configured_windows) {
  for (const auto& options : configured_windows) TRY(create_window(options));
  for (const auto& plugin : plugins_) TRY(plugin->on_ready(*this));
  if (hooks_.setup) TRY(hooks_.setup(*this));
  if (hooks_.run_event)
    hooks_.run_event(*this, RunEvent{RunEventKind::Ready, std::nullopt, nullptr});
  return error::ok();
}

std::string unknown_command_text(std::string_view command) {
  return fmt::format("command {} not found", command);
}

// Rethrowing is the only way to reach the exception's message; a non-standard exception gets the
// text without a reason.
std::string command_failure_text(std::string_view command, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return fmt::format("command {} failed: {}", command, e.what());
  } catch (...) {
    return fmt::format("command {} failed", command);
  }
}

namespace {

error::Result<std::filesystem::path> home_dir() {
  // HOME is used only when it is an absolute path; otherwise the passwd entry of the real user id
  // is tried.
  const char* home = std::getenv("HOME");
  std::string home_dir = home && home[0] == '/' ? home : "";
  if (home_dir.empty()) {
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) home_dir = entry->pw_dir;
  }
  if (home_dir.empty()) return error::Error::failed("unable to determine the home folder");
  return std::filesystem::path(home_dir);
}

}  // namespace

error::Result<std::filesystem::path> data_dir_for(std::string_view identifier) {
  // A relative XDG_DATA_HOME is ignored. For example, with it unset and HOME=/home/u, the
  // identifier "app" gives /home/u/.local/share/app.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    return std::filesystem::path(xdg) / identifier;
  }
  return TRY(home_dir()) / ".local" / "share" / identifier;
}

error::Result<std::filesystem::path> config_dir() {
  // As with the data folder, only an absolute XDG_CONFIG_HOME counts; otherwise the result is
  // HOME/.config.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  return TRY(home_dir()) / ".config";
}

}  // namespace shell

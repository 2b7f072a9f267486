#pragma once

#include <any>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <boost/json/value.hpp>

#include "error/error.hpp"
#include "shell/invocation.hpp"
#include "shell/types.hpp"

namespace runtime {
class Runtime;
}

namespace shell {

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Moved, Resized };

// A window event handed to the window-event hook. A close request is carried out unless the hook
// calls `prevent_close`.
struct WindowEvent {
  WindowEventKind kind;
  std::string label;
  bool* close_prevented = nullptr;
  void prevent_close() const {
    if (close_prevented) *close_prevented = true;
  }
};

enum class RunEventKind { Ready, ExitRequested, Reopen, Exit };

// A run event of the event loop. An exit request is carried out unless the callback calls
// `prevent_exit`; `exit_code` is absent for a request that carries no code.
struct RunEvent {
  RunEventKind kind;
  std::optional<int> exit_code;
  bool* exit_prevented = nullptr;
  void prevent_exit() const {
    if (exit_prevented) *exit_prevented = true;
  }
};

// A plug-in of the shell: a name and lifecycle hooks with empty defaults.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Called once when the event loop is ready, before the app's setup hook.
  virtual error::Result<void> on_ready(class App& app) { return error::ok(); }
  // A further launch of the program handed to this instance; true if the plug-in consumed it.
  virtual void on_second_instance(class App& app, const std::vector<std::string>& args) {}
};

// The program as a restart starts it again: the installed executable, found at start, and the
// arguments to give it.
struct ProgramLaunch {
  std::filesystem::path program;
  std::vector<std::string> args;
};

struct Hooks {
  std::function<error::Result<void>(class App&)> setup;
  std::function<void(class App&, const WindowEvent&)> window_event;
  // Returns false when the command name is unknown: the shell then rejects the call itself.
  std::function<bool(class App&, Invocation)> command;
  std::function<void(class App&, const RunEvent&)> run_event;
  std::function<void(class App&, std::string_view item_id)> tray_menu;
};

// The application object of the window shell. The public methods are the one place that checks
// their input; each backend (GTK, headless) implements only the protected `*_impl` hooks.
// Window and tray methods are called on the main thread; `post`, `emit*`, `open_*`, channel sends
// and state look-ups may be called from any thread.
class App {
 public:
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Managed states: each type is registered once and lives as long as the app.
  template <class T>
  error::Result<void> manage(std::shared_ptr<T> state);
  template <class T>
  T& state() const;
  // The state with a share of its ownership, for what may outlive the app's own hold on it.
  template <class T>
  std::shared_ptr<T> shared_state() const;

  void add_plugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  // The registered plug-in of type P, or null.
  template <class P>
  P* find_plugin() const;
  void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }
  const Hooks& hooks() const { return hooks_; }

  runtime::Runtime& runtime() const { return *runtime_; }

  // The icon of windows that have none of their own, also the menu-bar icon's image.
  const std::optional<Icon>& default_window_icon() const { return default_window_icon_; }
  void set_default_window_icon(std::optional<Icon> icon) { default_window_icon_ = std::move(icon); }

  // Windows, by label.
  error::Result<void> create_window(const WindowOptions& options);
  bool has_window(std::string_view label) const { return has_window_impl(label); }
  // Whether the window shows one of the app's own pages, which can be asked to save its work.
  bool has_page(std::string_view label) const { return has_page_impl(label); }
  error::Result<void> show_window(std::string_view label);
  error::Result<void> hide_window(std::string_view label);
  error::Result<void> focus_window(std::string_view label);
  error::Result<void> unminimize_window(std::string_view label);
  error::Result<void> close_window(std::string_view label);
  error::Result<void> set_window_position(std::string_view label, PhysicalPosition position);
  error::Result<WindowInfo> window_info(std::string_view label);
  std::vector<std::string> window_labels() const { return window_labels_impl(); }
  error::Result<void> toggle_maximize_window(std::string_view label);
  error::Result<std::vector<Monitor>> monitors() { return monitors_impl(); }
  error::Result<PhysicalPosition> cursor_position() { return cursor_position_impl(); }

  // Events to the pages: to one window label, or to every window.
  error::Result<void> emit_to(std::string_view label, std::string_view event,
                              const boost::json::value& payload);
  error::Result<void> emit(std::string_view event, const boost::json::value& payload);

  // The launcher's count badge; nothing clears it. Desktops without one ignore it.
  error::Result<void> set_badge_count(std::optional<std::int64_t> count) {
    return set_badge_count_impl(count);
  }

  // Shows `bar` as the menu bar of a window, in place of the one it had; an empty bar removes it.
  error::Result<void> set_window_menu(std::string_view label, MenuBar bar);

  // Shows a desktop notification. `done` runs once, on the main thread, when the desktop has taken
  // it or has failed to; it never waits unbounded.
  using NotifyDone = std::function<void(error::Result<void>)>;
  void notify(const Notification& notification, NotifyDone done);

  // The handler of the shell's own commands ("plugin:…"), which checks them against the grants.
  using ShellCommandHandler = std::function<void(App&, Invocation)>;
  void set_shell_command_handler(ShellCommandHandler handler) {
    shell_command_handler_ = std::move(handler);
  }

  // Runs `work` on the main thread; work posted from anywhere runs in the order posted.
  void post(std::function<void()> work) { post_impl(std::move(work)); }

  // The per-user application data folder, named after the app's identifier.
  const std::filesystem::path& app_data_dir() const { return app_data_dir_; }

  // Opens a file or a URL with the default application, without waiting for it: safe on the main
  // thread, but a desktop that cannot open it goes unnoticed.
  error::Result<void> open_path(const std::filesystem::path& path);
  error::Result<void> open_url(std::string_view url);
  // Opens a file with the default application and waits a short, bounded time for the desktop's
  // answer, so that a desktop with no application for it is an error the user can be shown. Blocks
  // for that time: for the blocking pool, never for the main thread.
  error::Result<void> open_path_and_check(const std::filesystem::path& path);

  // The menu-bar icon, by id.
  error::Result<void> create_tray(const TrayIconSpec& spec);
  bool has_tray(std::string_view id) const { return has_tray_impl(id); }
  // Whether the desktop shows the tray icon `id`: false when it has no host for such icons (a
  // desktop without a tray), where the icon exists but nobody sees it.
  bool tray_shown(std::string_view id) const { return tray_shown_impl(id); }
  error::Result<void> set_tray_menu(std::string_view id, const Menu& menu);

  // Adds a hook run on the main thread, in the order added, when an exit goes ahead, just before
  // the process ends. A hook waits for nothing but its children, and for them only a short,
  // bounded time.
  void on_exit(std::function<void()> hook) { exit_hooks_.push_back(std::move(hook)); }

  // Asks the app to end with `code`; an exit request that carries a code is not held back.
  void exit(int code) { request_exit(code); }

  // The installed program and the arguments a restart gives it.
  void set_program(ProgramLaunch program) { program_ = std::move(program); }
  const ProgramLaunch& program() const { return program_; }

  // Ends this run as an exit does (the exit event, then the exit hooks) and replaces the process
  // in place with the installed program. Every descriptor but the standard streams is closed on
  // the way, so the new program claims the single instance again. Answers an error, having done
  // nothing, when the program cannot be run; does not return otherwise.
  error::Result<void> restart();

  // What the app asks of the platform, for a backend that shows it: the headless one writes it
  // as an output line {kind: details}.
  void record_action(std::string_view kind, const boost::json::value& details) {
    record_action_impl(kind, details);
  }

  // Runs the event loop on the calling (main) thread until an exit; never returns.
  [[noreturn]] void run() { run_impl(); }

  // Delivers a call from a page; unknown names are rejected here with the shell's text.
  void deliver(Invocation invocation);
  // Hands a window close request through the window hook; closes the window unless prevented.
  void request_close(std::string_view label);
  // Hands an exit request through the run-event hook; exits unless prevented.
  void request_exit(std::optional<int> code);
  void notify_reopen();
  // Called by the backend once its event loop is ready: creates the configured windows, then
  // runs the plug-ins' and the app's setup. Returns the first failure.
  error::Result<void> start(const std::vector<WindowOptions>& configured_windows);

 protected:
  App(std::shared_ptr<runtime::Runtime> runtime, std::filesystem::path app_data_dir);

  virtual error::Result<void> create_window_impl(const WindowOptions& options) = 0;
  virtual bool has_window_impl(std::string_view label) const = 0;
  // A backend without pages (the headless one) has none to ask.
  virtual bool has_page_impl(std::string_view) const { return false; }
  virtual error::Result<void> show_window_impl(std::string_view label) = 0;
  virtual error::Result<void> hide_window_impl(std::string_view label) = 0;
  virtual error::Result<void> focus_window_impl(std::string_view label) = 0;
  virtual error::Result<void> unminimize_window_impl(std::string_view label) = 0;
  virtual error::Result<void> close_window_impl(std::string_view label) = 0;
  virtual error::Result<void> set_window_position_impl(std::string_view label,
                                                       PhysicalPosition position) = 0;
  // Window queries and the maximise toggle for the shell's own commands; a backend without them
  // answers that it has none.
  virtual error::Result<WindowInfo> window_info_impl(std::string_view label);
  virtual std::vector<std::string> window_labels_impl() const { return {}; }
  virtual error::Result<void> toggle_maximize_window_impl(std::string_view label);
  virtual error::Result<void> set_badge_count_impl(std::optional<std::int64_t>) {
    return error::ok();
  }
  // A backend without menu bars or notifications answers that it has none.
  virtual error::Result<void> set_window_menu_impl(std::string_view label, MenuBar bar);
  virtual void notify_impl(const Notification& notification, NotifyDone done);
  virtual error::Result<std::vector<Monitor>> monitors_impl() = 0;
  virtual error::Result<PhysicalPosition> cursor_position_impl() = 0;
  // `label` is empty for an event to every window.
  virtual error::Result<void> emit_impl(std::string_view label, std::string_view event,
                                        const boost::json::value& payload) = 0;
  virtual void post_impl(std::function<void()> work) = 0;
  virtual error::Result<void> open_impl(const std::string& path_or_url) = 0;
  // A backend that cannot learn the desktop's answer opens without waiting.
  virtual error::Result<void> open_and_check_impl(const std::string& path) {
    return open_impl(path);
  }
  virtual error::Result<void> create_tray_impl(const TrayIconSpec& spec) = 0;
  virtual bool has_tray_impl(std::string_view id) const = 0;
  virtual bool tray_shown_impl(std::string_view id) const { return has_tray_impl(id); }
  virtual error::Result<void> set_tray_menu_impl(std::string_view id, const Menu& menu) = 0;
  virtual void record_action_impl(std::string_view, const boost::json::value&) {}
  // The last work before the process is replaced: hand on what the backend still holds.
  virtual void before_restart_impl() {}
  [[noreturn]] virtual void exit_impl(int code) = 0;
  [[noreturn]] virtual void run_impl() = 0;

 private:
  error::Result<void> require_window(std::string_view label) const;

  std::shared_ptr<runtime::Runtime> runtime_;
  std::filesystem::path app_data_dir_;
  std::optional<Icon> default_window_icon_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  Hooks hooks_;
  ShellCommandHandler shell_command_handler_;
  std::vector<std::function<void()>> exit_hooks_;
  ProgramLaunch program_;
  mutable std::mutex states_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// The per-user configuration folder: $XDG_CONFIG_HOME, or ~/.config.
error::Result<std::filesystem::path> config_dir();

// The shell's text for a call whose command name is unknown.
std::string unknown_command_text(std::string_view command);

// The text of a call whose command ended in an exception rather than an answer.
std::string command_failure_text(std::string_view command, std::exception_ptr failure);

// The per-user application data folder for an app identifier: $XDG_DATA_HOME/<identifier>, or
// ~/.local/share/<identifier>.
error::Result<std::filesystem::path> data_dir_for(std::string_view identifier);

template <class P>
P* App::find_plugin() const {
  for (const auto& plugin : plugins_) {
    if (auto* found = dynamic_cast<P*>(plugin.get())) return found;
  }
  return nullptr;
}

template <class T>
error::Result<void> App::manage(std::shared_ptr<T> state) {
  std::lock_guard lock(states_mutex_);
  const auto [it, inserted] = states_.emplace(std::type_index(typeid(T)), std::move(state));
  if (!inserted) {
    return error::Error::failed(std::string("state already managed: ") + typeid(T).name());
  }
  return error::ok();
}

template <class T>
T& App::state() const {
  std::lock_guard lock(states_mutex_);
  // Every state is registered at start-up, before any command can ask for it.
  return *static_cast<T*>(states_.at(std::type_index(typeid(T))).get());
}

template <class T>
std::shared_ptr<T> App::shared_state() const {
  std::lock_guard lock(states_mutex_);
  return std::static_pointer_cast<T>(states_.at(std::type_index(typeid(T))));
}

}  // namespace shell

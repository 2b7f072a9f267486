#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <boost/json/object.hpp>

#include "shell/app.hpp"

namespace shell {

// The shell without a display: the bridge speaks JSON lines on standard input and output, so tests
// and automation drive the real program. Input lines are calls (`cmd`), channel drops and
// lifecycle requests; output lines are answers, channel messages, events, window and tray
// operations, menu bars, notifications and opener calls.
class HeadlessApp : public App {
 public:
  HeadlessApp(std::shared_ptr<runtime::Runtime> runtime, std::filesystem::path app_data_dir,
              std::vector<WindowOptions> configured_windows);
  ~HeadlessApp() override;

  // The origin of the app's own pages.
  static constexpr std::string_view kOwnOrigin = "app://localhost";

 protected:
  error::Result<void> create_window_impl(const WindowOptions& options) override;
  bool has_window_impl(std::string_view label) const override;
  error::Result<void> show_window_impl(std::string_view label) override;
  error::Result<void> hide_window_impl(std::string_view label) override;
  error::Result<void> focus_window_impl(std::string_view label) override;
  error::Result<void> unminimize_window_impl(std::string_view label) override;
  error::Result<void> close_window_impl(std::string_view label) override;
  error::Result<void> set_window_position_impl(std::string_view label,
                                               PhysicalPosition position) override;
  error::Result<WindowInfo> window_info_impl(std::string_view label) override;
  std::vector<std::string> window_labels_impl() const override;
  error::Result<void> toggle_maximize_window_impl(std::string_view label) override;
  error::Result<void> set_window_menu_impl(std::string_view label, MenuBar bar) override;
  void notify_impl(const Notification& notification, NotifyDone done) override;
  error::Result<std::vector<Monitor>> monitors_impl() override;
  error::Result<PhysicalPosition> cursor_position_impl() override;
  error::Result<void> emit_impl(std::string_view label, std::string_view event,
                                const boost::json::value& payload) override;
  void post_impl(std::function<void()> work) override;
  error::Result<void> open_impl(const std::string& path_or_url) override;
  error::Result<void> create_tray_impl(const TrayIconSpec& spec) override;
  bool has_tray_impl(std::string_view id) const override;
  error::Result<void> set_tray_menu_impl(std::string_view id, const Menu& menu) override;
  void record_action_impl(std::string_view kind, const boost::json::value& details) override;
  void before_restart_impl() override;
  [[noreturn]] void exit_impl(int code) override;
  [[noreturn]] void run_impl() override;

  // Calls to the shell's own commands ("plugin:…"), handed to the shell command handler.
  virtual void shell_command(Invocation invocation);

 private:
  class ChannelSink;
  struct WindowState {
    WindowOptions options;
    bool visible = false;
  };

  void read_input();
  void hand_on_line(std::string line);
  void handle_line(const std::string& line);
  void handle_call(boost::json::object& message, std::vector<std::string> repeated_keys);
  void on_answered();
  void on_input_end();
  void write_line(const boost::json::object& line);
  void write_answer(const boost::json::value& id, bool ok, const JsonText& answer);
  void write_window_op(std::string_view label, std::string_view op, boost::json::object extra = {});
  void write_tray(std::string_view id);
  // A driver's choice of a menu-bar item, as a click on it.
  void choose_menu_item(std::string_view label, std::string_view id);

  std::vector<WindowOptions> configured_windows_;
  std::shared_ptr<ChannelSink> channels_;

  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<std::function<void()>> queue_;

  std::mutex output_mutex_;
  mutable std::mutex windows_mutex_;
  std::map<std::string, WindowState, std::less<>> windows_;
  std::map<std::string, TrayIconSpec, std::less<>> trays_;
  std::map<std::string, MenuBar, std::less<>> menu_bars_;  // main thread

  std::mutex calls_mutex_;
  std::size_t open_calls_ = 0;
  bool input_ended_ = false;
};

}  // namespace shell

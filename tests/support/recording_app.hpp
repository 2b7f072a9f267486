/*
 * Fakes the shell's window, event and posting layer for unit tests. Each *_impl override goes
 * through record, which fails with "<op> broke" when the op is in failing and otherwise appends
 * "op detail" to log. windows and positions are plain maps keyed by label, changed only after
 * record succeeds, so a failed create, close or move leaves them as they were. Posted work queues
 * under a mutex and runs only when the test calls run_posted, on the test's thread. Monitors and
 * cursor return whatever monitor_list and pointer hold, including an error result.
 */
#pragma once

#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>

#include "shell/app.hpp"

namespace test_support {

// A shell for unit tests: windows are entries of a map, every operation is written to a log,
// posted work waits until the test runs it, and any operation can be made to fail.
class RecordingApp final : public shell::App {
 public:
  RecordingApp() : App(nullptr, "/nonexistent") {}

  // "op label" entries, e.g. "create meeting-prompt", "emit meeting-prompt:changed -> x {...}".
  std::vector<std::string> log;
  // std::less<> lets has_window_impl look up a string_view without building a std::string.
  std::map<std::string, shell::WindowOptions, std::less<>> windows;
  std::map<std::string, shell::PhysicalPosition, std::less<>> positions;
  // Operations ("create", "show", "focus", "emit", "move", ...) that fail with "<op> broke".
  std::set<std::string> failing;
  error::Result<std::vector<shell::Monitor>> monitor_list =
      std::vector<shell::Monitor>{shell::Monitor{"one", {0, 0}, {1920, 1080}, 1.0}};
  error::Result<shell::PhysicalPosition> pointer = shell::PhysicalPosition{10, 10};

  // Runs what was posted so far, in order; the count run.
  std::size_t run_posted() {
    std::size_t n = 0;
    while (true) {
      std::function<void()> work;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return n;
        work = std::move(posted_.front());
        posted_.pop_front();
      }
      // Runs outside the lock, so work that posts more work appends to posted_ without
      // deadlocking, and this same loop runs that too before returning.
      work();
      ++n;
    }
  }
  std::size_t posted() const {
    std::lock_guard lock(mutex_);
    return posted_.size();
  }

 protected:
  error::Result<void> create_window_impl(const shell::WindowOptions& options) override {
    TRY(record("create", options.label));
    windows[options.label] = options;
    return error::ok();
  }
  bool has_window_impl(std::string_view label) const override {
    return windows.find(label) != windows.end();
  }
  error::Result<void> show_window_impl(std::string_view label) override {
    return record("show", label);
  }
  error::Result<void> hide_window_impl(std::string_view label) override {
    return record("hide", label);
  }
  error::Result<void> focus_window_impl(std::string_view label) override {
    return record("focus", label);
  }
  error::Result<void> unminimize_window_impl(std::string_view label) override {
    return record("unminimize", label);
  }
  error::Result<void> close_window_impl(std::string_view label) override {
    TRY(record("close", label));
    windows.erase(std::string(label));
    return error::ok();
  }
  error::Result<void> set_window_position_impl(std::string_view label,
                                               shell::PhysicalPosition position) override {
    TRY(record("move", fmt_position(label, position)));
    positions[std::string(label)] = position;
    return error::ok();
  }
  error::Result<std::vector<shell::Monitor>> monitors_impl() override { return monitor_list; }
  error::Result<shell::PhysicalPosition> cursor_position_impl() override { return pointer; }
  error::Result<void> emit_impl(std::string_view label, std::string_view event,
                                const boost::json::value& payload) override {
    // The payload is serialized in full, so a test can compare the whole event as text.
    return record("emit", std::string(event) + " -> " + std::string(label) + " " +
                              boost::json::serialize(payload));
  }
  void post_impl(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
  }
  error::Result<void> open_impl(const std::string&) override { return error::ok(); }
  error::Result<void> create_tray_impl(const shell::TrayIconSpec&) override { return error::ok(); }
  bool has_tray_impl(std::string_view) const override { return false; }
  error::Result<void> set_tray_menu_impl(std::string_view, const shell::Menu&) override {
    return error::ok();
  }
  // Ends the whole test process with the given code.
  [[noreturn]] void exit_impl(int code) override { std::exit(code); }
  // Never returns, so a test that reaches the event loop aborts instead of blocking.
  [[noreturn]] void run_impl() override { std::abort(); }

 private:
  static std::string fmt_position(std::string_view label, shell::PhysicalPosition p) {
    return std::string(label) + " " + std::to_string(p.x) + "," + std::to_string(p.y);
  }

  error::Result<void> record(const std::string& op, std::string_view detail) {
    if (failing.count(op)) return error::Error::failed(op + " broke");
    log.push_back(op + " " + std::string(detail));
    return error::ok();
  }

  // mutable so the const posted() can lock it.
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace test_support

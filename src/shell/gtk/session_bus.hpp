#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.hpp"

namespace shell::gtk {

// The user's session bus, connected without blocking the main thread. Without a bus the shell
// runs on with one warning; whatever waits for it never runs.
class SessionBus {
 public:
  SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Runs `work` on the main thread once the bus is connected (at once if it is).
  void when_ready(std::function<void(GDBusConnection*)> work);
  // The same, and runs `unavailable` with the reason instead when there is no bus.
  void when_ready(std::function<void(GDBusConnection*)> work,
                  std::function<void(const std::string& reason)> unavailable);

  // Sends what is queued (answers to bus calls) before the process ends.
  void flush();

  // The launcher's count (Unity LauncherEntry), for desktops that show one.
  void set_launcher_count(const std::string& desktop_id, std::optional<std::int64_t> count);

 private:
  static void on_connected(GObject*, GAsyncResult* result, gpointer self);

  struct Waiting {
    std::function<void(GDBusConnection*)> work;
    std::function<void(const std::string&)> unavailable;
  };

  GObjectPtr<GDBusConnection> connection_;
  bool unavailable_ = false;
  std::string unavailable_reason_;
  std::vector<Waiting> waiting_;
};

}  // namespace shell::gtk

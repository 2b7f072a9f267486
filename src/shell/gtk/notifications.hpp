#pragma once

#include <string>

#include "shell/app.hpp"
#include "shell/gtk/session_bus.hpp"

namespace shell::gtk {

// Hands a notification to the desktop's notification service (org.freedesktop.Notifications on
// the session bus), the one WebKit gives the pages' own notifications to. `done` runs once on the
// main thread: when the service has taken it, or with a clear error when there is no bus, no
// service or no answer within a few seconds.
void show_notification(SessionBus& bus, const std::string& app_name,
                       const std::string& desktop_entry, const Notification& notification,
                       App::NotifyDone done);

}  // namespace shell::gtk

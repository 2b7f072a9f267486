/*
 * Sends a desktop notification through the session bus's Notify method and reports one outcome to
 * the caller's callback. show_notification creates a shared Pending that holds the callback and
 * starts an overall timer, then waits on SessionBus::when_ready. Once connected, it makes an
 * asynchronous Notify call whose completion, on_notified, turns any D-Bus error into a readable
 * message through call_error. The reply, the no-bus path or the timer, whichever comes first,
 * calls finish, which runs the callback and cancels the timer; later calls find the callback gone
 * and do nothing. Each GLib callback owns its own heap copy of the shared_ptr, which keeps Pending
 * alive until that callback is done with it.
 */
#include "shell/gtk/notifications.hpp"

#include <memory>

#include <fmt/format.h>

namespace shell::gtk {

namespace {

// Per-call D-Bus timeout for Notify, in milliseconds; call_error divides it by 1000 to report 5 s.
constexpr int kCallTimeoutMs = 5000;
// Connecting to the bus has no bound of its own.
constexpr unsigned kWholeTimeoutSeconds = 8;

constexpr const char* kService = "org.freedesktop.Notifications";

// The one answer of a notification, whichever comes first: the service's, or the time-out's.
class Pending {
 public:
  explicit Pending(App::NotifyDone done) : done_(std::move(done)) {}

  // done_ is moved out and nulled before it runs, so any later finish, from a late reply or from
  // the timer, returns at the first check. Removing the timer source here also makes GLib call
  // release, which drops the timer's reference to Pending.
  void finish(error::Result<void> result) {
    if (!done_) return;
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
    auto done = std::move(done_);
    done_ = nullptr;
    done(std::move(result));
  }

  // The timer's data is its own heap copy of the shared_ptr, so Pending lives at least until the
  // timer fires or is removed; release deletes that copy.
  void start_timer(const std::shared_ptr<Pending>& self) {
    timer_ = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kWholeTimeoutSeconds, &on_timeout,
                                        new std::shared_ptr<Pending>(self), &release);
  }

  // GLib's destroy notify for the timer source: the temporary unique_ptr deletes the heap
  // shared_ptr as soon as the statement ends.
  static void release(gpointer data) {
    std::unique_ptr<std::shared_ptr<Pending>>(static_cast<std::shared_ptr<Pending>*>(data));
  }

 private:
  static gboolean on_timeout(gpointer data) {
    auto& self = *static_cast<std::shared_ptr<Pending>*>(data);
    // Cleared before finish, so finish does not remove the source that is running now; returning
    // G_SOURCE_REMOVE ends it, and GLib then calls release.
    self->timer_ = 0;
    self->finish(error::Error::failed(fmt::format(
        "notifications: the session bus did not answer within {} s", kWholeTimeoutSeconds)));
    return G_SOURCE_REMOVE;
  }

  App::NotifyDone done_;
  guint timer_ = 0;
};

// A missing service and a timed-out call each get a fixed message naming the cause; any other
// failure keeps the service's own message.
error::Error call_error(GError* error) {
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return error::Error::failed(
        fmt::format("notifications: no notification service on the session bus ({})", kService));
  }
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)) {
    return error::Error::failed(
        fmt::format("notifications: the notification service did not answer within {} s",
                    kCallTimeoutMs / 1000));
  }
  // GDBus puts the remote error name in front of the message; stripping it leaves only the
  // service's text for the user.
  g_dbus_error_strip_remote_error(error);
  return error::Error::failed(
      fmt::format("notifications: the notification service failed: {}", error->message));
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership of the shared_ptr copy passed as call data, so it is freed on either return
  // path.
  std::unique_ptr<std::shared_ptr<Pending>> pending(static_cast<std::shared_ptr<Pending>*>(data));
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
  GErrorPtr error(raw);
  // The reply carries the notification's id, which nothing here needs, so it is released at once.
  if (reply) g_variant_unref(reply);
  if (error) return (*pending)->finish(call_error(error.get()));
  (*pending)->finish(error::ok());
}

// Builds the Notify arguments in spec order: app name, replaces_id 0 for a new notification, an
// empty icon, summary, body, no actions, a hints dictionary with desktop-entry, and expire_timeout
// -1 for the server's default.
GVariant* notify_parameters(const std::string& app_name, const std::string& desktop_entry,
                            const Notification& notification) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(desktop_entry.c_str()));
  return g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", notification.title.c_str(),
                       notification.body.c_str(), nullptr, &hints, -1);
}

}  // namespace

void show_notification(SessionBus& bus, const std::string& app_name,
                       const std::string& desktop_entry, const Notification& notification,
                       App::NotifyDone done) {
  auto pending = std::make_shared<Pending>(std::move(done));
  // The timer starts before the bus is awaited, so the 8 s limit covers connecting as well as the
  // call itself.
  pending->start_timer(pending);
  bus.when_ready(
      [pending, app_name, desktop_entry, notification](GDBusConnection* connection) {
        // The lambda holds copies of the strings and the notification because it may run later,
        // once the bus connects; its call data is another shared_ptr copy, which on_notified
        // frees.
        g_dbus_connection_call(connection, kService, "/org/freedesktop/Notifications", kService,
                               "Notify", notify_parameters(app_name, desktop_entry, notification),
                               G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                               nullptr, &on_notified, new std::shared_ptr<Pending>(pending));
      },
      [pending](const std::string& reason) {
        // Reached only when connecting to the bus failed; finish still cancels the timer.
        pending->finish(error::Error::failed(
            fmt::format("notifications: there is no session bus ({})", reason)));
      });
}

}  // namespace shell::gtk

/*
 * Connects to the session bus asynchronously and runs queued work once the result is known. The
 * constructor starts g_bus_get. Until on_connected runs, when_ready stores each piece of work,
 * with its optional failure callback, in waiting_. On success each waiter's work runs with the
 * connection; on failure the reason is saved and only the waiters' unavailable callbacks run.
 * Later when_ready calls answer at once from the saved state.
 */
#include "shell/gtk/session_bus.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace shell::gtk {

SessionBus::SessionBus() {
  // this is passed as callback data with no cancellable, so the object must outlive the pending
  // connection attempt.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &SessionBus::on_connected, this);
}

void SessionBus::on_connected(GObject*, GAsyncResult* result, gpointer raw) {
  auto* self = static_cast<SessionBus*>(raw);
  GError* raw_error = nullptr;
  self->connection_.reset(g_bus_get_finish(result, &raw_error));
  GErrorPtr error(raw_error);
  // Moved out so the member list is empty whatever the outcome; every waiter is served from this
  // local copy.
  auto waiting = std::move(self->waiting_);
  if (!self->connection_) {
    self->unavailable_ = true;
    self->unavailable_reason_ = error ? error->message : "unknown error";
    std::fprintf(stderr,
                 "shell: no session bus (%s); the menu-bar icon, the launcher count and "
                 "notifications are off\n",
                 self->unavailable_reason_.c_str());
    for (auto& waiter : waiting) {
      // Waiters registered through the one-argument when_ready have no unavailable callback and
      // are simply dropped.
      if (waiter.unavailable) waiter.unavailable(self->unavailable_reason_);
    }
    return;
  }
  for (auto& waiter : waiting) waiter.work(self->connection_.get());
}

void SessionBus::when_ready(std::function<void(GDBusConnection*)> work) {
  when_ready(std::move(work), nullptr);
}

void SessionBus::when_ready(std::function<void(GDBusConnection*)> work,
                            std::function<void(const std::string&)> unavailable) {
  // Once connected, work runs synchronously inside this call rather than on a later main-loop
  // turn.
  if (connection_) return work(connection_.get());
  if (unavailable_) {
    if (unavailable) unavailable(unavailable_reason_);
    return;
  }
  waiting_.push_back({std::move(work), std::move(unavailable)});
}

void SessionBus::flush() {
  if (connection_) g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

void SessionBus::set_launcher_count(const std::string& desktop_id,
                                    std::optional<std::int64_t> count) {
  // Waits for the bus; without a bus nothing happens, since no unavailable callback is given.
  when_ready([desktop_id, count](GDBusConnection* connection) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    // An absent count is sent as count 0 with count-visible false; for example nullopt gives (0,
    // false) and 5 gives (5, true).
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    g_variant_builder_add(&properties, "{sv}", "count-visible",
                          g_variant_new_boolean(count.has_value()));
    const std::string app_uri = fmt::format("application://{}.desktop", desktop_id);
    GError* raw = nullptr;
    g_dbus_connection_emit_signal(connection, nullptr, "/com/canonical/unity/launcherentry/quevra",
                                  "com.canonical.Unity.LauncherEntry", "Update",
                                  g_variant_new("(sa{sv})", app_uri.c_str(), &properties), &raw);
    if (GErrorPtr error(raw); error) {
      std::fprintf(stderr, "shell: failed to set the launcher count: %s\n", error->message);
    }
  });
}

}  // namespace shell::gtk

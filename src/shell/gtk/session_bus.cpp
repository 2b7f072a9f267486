#include "shell/gtk/session_bus.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace shell::gtk {

SessionBus::SessionBus() {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, &SessionBus::on_connected, this);
}

void SessionBus::on_connected(GObject*, GAsyncResult* result, gpointer raw) {
  auto* self = static_cast<SessionBus*>(raw);
  GError* raw_error = nullptr;
  self->connection_.reset(g_bus_get_finish(result, &raw_error));
  GErrorPtr error(raw_error);
  if (!self->connection_) {
    self->unavailable_ = true;
    std::fprintf(stderr,
                 "shell: no session bus (%s); the menu-bar icon and the launcher count are off\n",
                 error ? error->message : "unknown error");
    self->waiting_.clear();
    return;
  }
  auto waiting = std::move(self->waiting_);
  for (auto& work : waiting) work(self->connection_.get());
}

void SessionBus::when_ready(std::function<void(GDBusConnection*)> work) {
  if (connection_) return work(connection_.get());
  if (!unavailable_) waiting_.push_back(std::move(work));
}

void SessionBus::flush() {
  if (connection_) g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

void SessionBus::set_launcher_count(const std::string& desktop_id,
                                    std::optional<std::int64_t> count) {
  when_ready([desktop_id, count](GDBusConnection* connection) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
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

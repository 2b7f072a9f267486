#pragma once

// What the tests' own services on the session bus share: they own their name until their standard
// input closes.
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace bus_service {

inline void on_name_lost(GDBusConnection*, const gchar* name, gpointer) {
  std::fprintf(stderr, "%s: cannot own %s\n", g_get_prgname(), name);
  std::_Exit(1);
}

inline gboolean on_input(gint fd, GIOCondition, gpointer loop) {
  char buffer[256];
  if (read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

// Owns `name` and serves until standard input closes: `on_bus` registers the objects and
// `on_name` runs once the name is owned, both given `data`. Not owning the name ends the process.
inline int serve(const char* name, GBusAcquiredCallback on_bus, GBusNameAcquiredCallback on_name,
                 gpointer data) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), &on_input, loop);
  const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                     on_bus, on_name, &on_name_lost, data, nullptr);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(loop);
  return 0;
}

}  // namespace bus_service

#include "app/lifecycle.hpp"

#include <cstdio>

#include "local_mcp/start.hpp"
#include "mic_monitor/start.hpp"
#include "runtime/runtime.hpp"
#include "tray/tray.hpp"
#include "vault/leftovers.hpp"

namespace app {

error::Result<void> app_setup(shell::App& app) {
  TRY(tray::setup(app));
  local_mcp::start(app);
  mic_monitor::start(app);
  app.runtime().pool().submit(
      [data = vault::AppDataDir(app)] { vault::remove_leftovers_blocking(data); });
  return error::ok();
}

namespace {

// Without an icon in the desktop's tray, a hidden window leaves no trace of the running app.
void tell_hidden_once(shell::App& app, bool& told) {
  if (told || app.tray_shown("main")) return;
  told = true;
  app.notify({.title = "Quevra keeps running",
              .body = "Quevra keeps running to detect meetings. Launch it again to show its "
                      "window; to quit, choose Quit Quevra in its Window menu (Ctrl+Q)."},
             [](error::Result<void> shown) {
               if (!shown) {
                 std::fprintf(stderr, "failed to tell that the app keeps running: %s\n",
                              shown.error().display().c_str());
               }
             });
}

}  // namespace

void on_main_window_event(shell::App& app, const shell::WindowEvent& event, bool& told) {
  if (event.kind != shell::WindowEventKind::CloseRequested || event.label != "main") return;
  event.prevent_close();
  if (auto hidden = app.hide_window(event.label); !hidden) {
    std::fprintf(stderr, "failed to hide the main window: %s\n", hidden.error().display().c_str());
    return;
  }
  tell_hidden_once(app, told);
}

void on_run_event(shell::App& app, const shell::RunEvent& event, ExitGate& gate) {
  switch (event.kind) {
    case shell::RunEventKind::ExitRequested:
      if (!event.exit_code || !gate.let_through(app, *event.exit_code)) event.prevent_exit();
      return;
    case shell::RunEventKind::Reopen:
      tray::show_main(app);
      return;
    case shell::RunEventKind::Ready:
    case shell::RunEventKind::Exit:
      return;
  }
}

}  // namespace app

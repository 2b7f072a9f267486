/*
 * Handles the shell's setup, main-window and run events: it starts the services, hides the main
 * window instead of closing it, and gates exits.
 */
#include "app/lifecycle.hpp"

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
  // Leftover removal runs on the pool so that setup returns without waiting for it; the data
  // folder is captured by value for the task.
  app.runtime().pool().submit(
      [data = vault::AppDataDir(app)] { vault::remove_leftovers_blocking(data); });
  return error::ok();
}

void on_main_window_event(shell::App& app, const shell::WindowEvent& event, CloseNotice& notice) {
  if (event.kind != shell::WindowEventKind::CloseRequested || event.label != "main") return;
  event.prevent_close();
  notice.on_close(app);
}

void on_run_event(shell::App& app, const shell::RunEvent& event, ExitGate& gate) {
  switch (event.kind) {
    case shell::RunEventKind::ExitRequested:
      // An exit without a code is always held; one with a code is held only when the gate says the
      // page must save first.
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

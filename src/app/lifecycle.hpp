#pragma once

#include "app/close_notice.hpp"
#include "app/exit_gate.hpp"
#include "error/error.hpp"
#include "shell/app.hpp"

namespace app {

// Runs once when the event loop is ready, after the window "main" exists.
error::Result<void> app_setup(shell::App& app);
// Closing the window "main" only hides it, on a desktop without tray icons once `notice` has told
// how the app keeps running.
void on_main_window_event(shell::App& app, const shell::WindowEvent& event, CloseNotice& notice);
// Holds back exit requests without a code, and those with one while the page saves (`gate`); a
// reopen request shows the main window.
void on_run_event(shell::App& app, const shell::RunEvent& event, ExitGate& gate);

}  // namespace app

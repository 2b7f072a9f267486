#pragma once

#include "app/exit_gate.hpp"
#include "error/error.hpp"
#include "shell/app.hpp"

namespace app {

// Runs once when the event loop is ready, after the window "main" exists.
error::Result<void> app_setup(shell::App& app);
// Closing the window "main" only hides it.
// `told` records that the user was told, on a desktop without tray icons, that the app keeps
// running with its window hidden; it is told once.
void on_main_window_event(shell::App& app, const shell::WindowEvent& event, bool& told);
// Holds back exit requests without a code, and those with one while the page saves (`gate`); a
// reopen request shows the main window.
void on_run_event(shell::App& app, const shell::RunEvent& event, ExitGate& gate);

}  // namespace app

#pragma once

#include <chrono>
#include <memory>

#include "shell/app.hpp"
#include "shell/invocation.hpp"

namespace app {

// The event that asks the main page to tell, in the window itself, how to come back to the app and
// how to quit before its window hides; the page claims it with `kClaimCloseNoticeCommand`.
inline constexpr char kCloseWithoutTrayEvent[] = "main-window:close-without-tray";
// The page's claim of the notice: answers true while the window waits for the page, which then
// shows the notice and hides the window itself; false once the window has hidden without it.
inline constexpr char kClaimCloseNoticeCommand[] = "claim_close_notice";
// How long a close waits for the page's claim before the window hides and a desktop notification
// tells instead.
inline constexpr std::chrono::milliseconds kCloseNoticeWait{1500};

// On a desktop without tray icons a hidden window leaves no trace of the running app: the first
// close of the main window is held until the page has told the user how to come back and how to
// quit, once per run. Every later close, and every close with a tray icon shown, hides at once.
// Main thread only.
class CloseNotice : public std::enable_shared_from_this<CloseNotice> {
 public:
  void on_close(shell::App& app);
  void on_claim(shell::Invocation invocation);

 private:
  enum class Stage { Untold, Waiting, Told };
  void hide_and_notify(shell::App& app);
  void wait_for_claim(shell::App& app);
  Stage stage_ = Stage::Untold;
};

}  // namespace app

/*
 * Decides what closing the main window does. The stage moves from Untold to Waiting when the page
 * is asked to show its own notice. It moves to Told once the page claims that notice, or once the
 * window hides with a desktop notification instead. Only the first close without a shown tray icon
 * goes through this. The timer started at that point falls back to hiding and notifying if the
 * page has not claimed the notice in time.
 */
#include "app/close_notice.hpp"

#include <cstdio>

#include <boost/asio/steady_timer.hpp>
#include <boost/json/value.hpp>

#include "app/command.hpp"
#include "runtime/runtime.hpp"

namespace app {

namespace {

constexpr char kMainWindow[] = "main";
constexpr char kTrayIcon[] = "main";

bool hide_main(shell::App& app) {
  if (auto hidden = app.hide_window(kMainWindow); !hidden) {
    std::fprintf(stderr, "failed to hide the main window: %s\n", hidden.error().display().c_str());
    return false;
  }
  return true;
}

void notify_keeps_running(shell::App& app) {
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

void CloseNotice::on_close(shell::App& app) {
  // A second close while still Waiting hides at once as well, and the timer still notifies later
  // if no claim comes.
  if (stage_ != Stage::Untold || app.tray_shown(kTrayIcon)) {
    hide_main(app);
    return;
  }
  // With no page to ask, the desktop notification is the only way to tell.
  if (!app.has_page(kMainWindow)) return hide_and_notify(app);
  if (auto asked = app.emit_to(kMainWindow, kCloseWithoutTrayEvent, boost::json::value(nullptr));
      !asked) {
    std::fprintf(stderr, "failed to ask the page to tell how the app keeps running: %s\n",
                 asked.error().display().c_str());
    return hide_and_notify(app);
  }
  wait_for_claim(app);
}

void CloseNotice::on_claim(shell::Invocation invocation) {
  // A claim from another window, or one made before the ask or after the timer fired, is answered
  // false and changes nothing.
  const bool kept = stage_ == Stage::Waiting && invocation.window == kMainWindow;
  if (kept) stage_ = Stage::Told;
  answer(invocation, boost::json::value(kept));
}

void CloseNotice::hide_and_notify(shell::App& app) {
  // If hiding fails, the stage stays as it was, so a later close tries again.
  if (!hide_main(app)) return;
  stage_ = Stage::Told;
  notify_keeps_running(app);
}

void CloseNotice::wait_for_claim(shell::App& app) {
  stage_ = Stage::Waiting;
  auto timer =
      std::make_shared<boost::asio::steady_timer>(app.runtime().executor(), kCloseNoticeWait);
  // The handler keeps the timer and this object alive and runs on any outcome; posting to the app
  // moves the stage check onto the main thread.
  timer->async_wait([&app, self = shared_from_this(), timer](const boost::system::error_code&) {
    app.post([&app, self] {
      if (self->stage_ == Stage::Waiting) self->hide_and_notify(app);
    });
  });
}

}  // namespace app

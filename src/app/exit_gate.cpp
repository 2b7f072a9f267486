/*
 * Holds the first coded exit while the main page saves, and goes ahead once the page answers or a
 * timer runs out.
 */
#include "app/exit_gate.hpp"

#include <cstdio>
#include <memory>

#include <boost/asio/steady_timer.hpp>
#include <boost/json/object.hpp>

#include "runtime/runtime.hpp"

namespace app {

namespace {

constexpr char kMainWindow[] = "main";

// Ends the app with `code` once the wait is over, whatever the page did meanwhile.
void exit_after_wait(shell::App& app, int code) {
  // The timer's handler keeps its own shared pointer, so the timer outlives this call; the handler
  // ignores the error code and always exits.
  auto timer = std::make_shared<boost::asio::steady_timer>(app.runtime().executor(), kPageExitWait);
  timer->async_wait([&app, code, timer](const boost::system::error_code&) {
    app.post([&app, code] { app.exit(code); });
  });
}

}  // namespace

bool ExitGate::let_through(shell::App& app, int code) {
  // Once the page has been asked, every later request passes, including the page's answer and the
  // timer's exit.
  if (asked_ || !app.has_page(kMainWindow)) return true;
  if (auto asked =
          app.emit_to(kMainWindow, kExitRequestedEvent, boost::json::object{{"code", code}});
      !asked) {
    std::fprintf(stderr, "failed to ask the page to save before the exit: %s\n",
                 asked.error().display().c_str());
    return true;
  }
  asked_ = true;
  exit_after_wait(app, code);
  return false;
}

}  // namespace app

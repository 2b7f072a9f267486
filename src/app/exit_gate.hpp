#pragma once

#include <chrono>

#include "shell/app.hpp"

namespace app {

// The event that asks the main page to write what its user typed before the app ends: the page
// answers by asking for the exit again (with the payload's `code`) once its saves are done.
inline constexpr char kExitRequestedEvent[] = "app:exit-requested";
// How long an exit waits for the page's answer before it goes ahead without it.
inline constexpr std::chrono::milliseconds kPageExitWait{5000};

// Every exit that carries a code (the tray's quit, an exit signal, the page's own quit) first
// gives the main page its turn: the first is held while the page saves, and the page's answer, a
// further request or the end of the wait lets it go. Without a page to ask it goes at once.
class ExitGate {
 public:
  // Main thread. True when the exit may go ahead now.
  bool let_through(shell::App& app, int code);

 private:
  bool asked_ = false;
};

}  // namespace app

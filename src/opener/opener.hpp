#pragma once

#include <chrono>
#include <string_view>

#include "error/error.hpp"

// Opening a file or a URL with the user's default application on Linux.
namespace opener {

// Runs `xdg-open` on the path or URL, detached: its standard streams on /dev/null, in a session
// of its own, not waited for and reaped in the background. Only a failure to start it is an
// error (Error::Failed with the system's reason); what the desktop then does is its own affair.
// Never blocks: this is the form for the main thread.
error::Result<void> open_with_default_application(std::string_view path_or_url);

// How long open_and_check waits for `xdg-open` to end. It ends at once both when it has handed
// the path to the desktop and when it finds nothing to open it with; only where it runs the
// application itself does it keep running, and then for as long as the application does.
inline constexpr std::chrono::milliseconds kVerdictWait{2000};

// Starts `xdg-open` as open_with_default_application does, then waits up to `wait` for it to end.
// An end with a failure status is an Error::Failed saying that the desktop could not open the path
// and why, in the words of the status's meaning; a program still running when the wait is over
// counts as opened and is reaped in the background. Blocks for up to `wait`, so it is for the
// runtime's blocking pool, never for the main thread.
error::Result<void> open_and_check(std::string_view path_or_url,
                                   std::chrono::milliseconds wait = kVerdictWait);

}  // namespace opener

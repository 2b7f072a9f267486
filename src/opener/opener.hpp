#pragma once

#include <string_view>

#include "error/error.hpp"

// Opening a file or a URL with the user's default application on Linux.
namespace opener {

// Runs `xdg-open` on the path or URL, detached: its standard streams on /dev/null, in a session
// of its own, not waited for and reaped in the background. Only a failure to start it is an
// error (Error::Failed with the system's reason); what the desktop then does is its own affair.
error::Result<void> open_with_default_application(std::string_view path_or_url);

}  // namespace opener

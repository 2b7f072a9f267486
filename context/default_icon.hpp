#pragma once

#include "shell/types.hpp"

namespace context {

// The app's mark as 32 × 32 straight-alpha RGBA pixels, drawn at build time.
shell::Icon default_window_icon();

}  // namespace context

#pragma once

#include <optional>
#include <vector>

#include "error/error.hpp"
#include "shell/types.hpp"

namespace meeting_prompt {

inline constexpr double kPromptWidth = 372;
inline constexpr double kPromptHeight = 344;
inline constexpr double kPromptMargin = 16;

// The monitor under the pointer; else the primary one (the first the shell lists); none when
// neither can be had.
std::optional<shell::Monitor> choose_monitor(
    const error::Result<shell::PhysicalPosition>& pointer,
    const error::Result<std::vector<shell::Monitor>>& monitors);

// The prompt's physical position in `monitor`'s bottom-right corner, a margin away from the
// right and bottom edges, never left of or above the monitor's top-left corner.
shell::PhysicalPosition prompt_position(const shell::Monitor& monitor);

}  // namespace meeting_prompt

#pragma once

#include <string_view>

namespace system_audio::imp {

// The operating-system version rule for capture: open for 14.2 and later. `text` is the raw
// output of the version query; anything that is not UTF-8 or not a version closes the gate.
bool version_supports_capture(std::string_view text);

}  // namespace system_audio::imp

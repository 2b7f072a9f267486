#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "audio_platform/platform.hpp"

namespace mic_monitor::imp {

using audio_platform::ClientIdentity;

// The bundle id that the meeting tables know a Linux client by, when it is one of the known
// meeting apps or browsers: matched by application id, then process binary (both exact), then
// application name (without regard to case).
std::optional<std::string_view> alias_bundle_id(const ClientIdentity& client);

// The identifier a recording client is matched with: its alias, else its application id, else
// its process binary; none when it reported neither.
std::optional<std::string> client_identifier(const ClientIdentity& client);

}  // namespace mic_monitor::imp

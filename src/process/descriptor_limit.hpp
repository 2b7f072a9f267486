#pragma once

#include <sys/resource.h>

#include <optional>

namespace process {

// The program raises its soft limit on open descriptors to the hard limit once, at start-up,
// before any other thread runs, so that a burst of connections or pipes does not starve the rest of
// it. Children get the soft limit the program started with: programs written for the usual limit
// (select() among them) must not be handed a larger one.
void raise_descriptor_limit();

// The limit a child starts with: the soft limit the program started with (under the hard limit in
// force now); nothing when the program's limit was never raised.
std::optional<rlimit> child_descriptor_limit();

// Lowers the program's own soft limit back to the one it started with, for a program about to
// replace itself with another; nothing when it was never raised.
void restore_descriptor_limit();

}  // namespace process

#pragma once

#include <sys/types.h>

namespace process {

// The program raises its soft limit on open descriptors to the hard limit once, at start-up,
// before any other thread runs, so that a burst of connections or pipes does not starve the rest of
// it. Children get the soft limit the program started with: programs written for the usual limit
// (select() among them) must not be handed a larger one.
void raise_descriptor_limit();

// Gives a child just spawned the soft limit the program started with; nothing when it was never
// raised.
void restore_descriptor_limit(pid_t child);

}  // namespace process

#pragma once

#include "vault/root.hpp"

namespace vault {

// Clears what an earlier run of the app left when it ended in the middle of its work (a quit, a
// kill, a crash, a restart, a power loss): the clone stages that no running clone holds, and the
// scratch files of writes cut short in each vault's `.git`. Every failure is ignored. Blocking.
void remove_leftovers_blocking(const AppDataDir& data);

}  // namespace vault

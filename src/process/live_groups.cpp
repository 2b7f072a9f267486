#include "process/live_groups.hpp"

#include <signal.h>

namespace process {

void LiveGroups::end_all(int signal) {
  std::lock_guard lock(mutex_);
  end_signal_ = signal;
  for (const pid_t group : groups_) ::kill(-group, signal);
}

}  // namespace process

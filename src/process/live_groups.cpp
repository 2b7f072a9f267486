#include "process/live_groups.hpp"

#include <signal.h>

namespace process {

void LiveGroups::end_all(int signal) {
  std::lock_guard lock(mutex_);
  end_signal_ = signal;
  for (const pid_t group : groups_) ::kill(-group, signal);
}

void LiveGroups::end_all_gracefully(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  end_signal_ = SIGTERM;
  for (const pid_t group : groups_) ::kill(-group, SIGTERM);
  reaped_.wait_for(lock, grace, [this] { return groups_.empty(); });
  end_signal_ = SIGKILL;
  for (const pid_t group : groups_) ::kill(-group, SIGKILL);
}

}  // namespace process

#include "process/live_groups.hpp"

#include <signal.h>

namespace process {

void LiveGroups::end_all(int signal) {
  std::lock_guard lock(mutex_);
  end_signal_ = signal;
  for (const pid_t group : groups_) ::kill(-group, signal);
}

const std::shared_ptr<LiveGroups>& completion_groups() {
  static const auto groups = std::make_shared<LiveGroups>();
  return groups;
}

}  // namespace process

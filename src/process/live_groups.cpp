/*
 * Keeps the groups of unreaped children and the starts still in progress, all under one mutex.
 * Ending sets `end_signal_` before signalling both kinds, and each start leaves its slot through
 * `leave_list`, which wakes a graceful end waiting for both to empty.
 */
#include "process/live_groups.hpp"

#include <signal.h>

#include "process/child_keeper.hpp"

namespace process {

void LiveGroups::end_all(int signal) {
  std::lock_guard lock(mutex_);
  end_signal_ = signal;
  signal_all(signal);
}

void LiveGroups::end_all_gracefully(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  end_signal_ = SIGTERM;
  signal_all(SIGTERM);
  // The predicate is checked again on each wakeup, so the wait ends early only when both lists are
  // empty.
  reaped_.wait_for(lock, grace, [this] { return groups_.empty() && starting_.empty(); });
  end_signal_ = SIGKILL;
  signal_all(SIGKILL);
}

void LiveGroups::signal_all(int signal) {
  for (const pid_t group : groups_) ::kill(-group, signal);
  for (const auto& leader : starting_) {
    // A slot still at 0 is skipped: kill with -0 would signal the app's own process group.
    if (const pid_t announced = leader.load(); announced != 0) ::kill(-announced, signal);
  }
}

LiveGroups::Start::Start(LiveGroups& groups) : groups_(groups) {
  std::lock_guard lock(groups_.mutex_);
  // Once the list is ended no slot is made, so `refused()` holds and `announced_leader()` must not
  // be called.
  if (groups_.end_signal_ == 0) slot_ = groups_.starting_.emplace(groups_.starting_.end(), 0);
}

LiveGroups::Start::~Start() {
  // A start that never reached `listed` leaves with leader 0, which drops its slot without listing
  // any group.
  if (slot_) leave_list(0, -1);
}

void LiveGroups::Start::listed(pid_t leader, int pidfd) {
  leave_list(leader, pidfd);
  slot_.reset();
}

void LiveGroups::Start::leave_list(pid_t leader, int pidfd) {
  {
    std::lock_guard lock(groups_.mutex_);
    groups_.starting_.erase(*slot_);
    if (leader != 0) {
      groups_.groups_.insert(leader);
      if (groups_.keeper_) groups_.keeper_->keep(leader, pidfd);
    }
  }
  groups_.reaped_.notify_all();
}

}  // namespace process

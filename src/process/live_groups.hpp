#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <set>

namespace process {

// The process groups of children that lead one and are still unreaped, so that all of them can
// be ended at once. A child is listed while it is being started and taken off before it is
// reaped, so a listed group id is never one that the system has handed out again.
class LiveGroups {
 public:
  // Sends `signal` to every listed group and to every group listed later: for the moment the app
  // ends, when no child it started may be left behind.
  void end_all(int signal);

 private:
  friend class Child;

  std::mutex mutex_;
  std::set<pid_t> groups_;
  int end_signal_ = 0;  // 0 until end_all
};

// The groups of the children run to completion (`run_to_completion`), whichever part of the app
// started them: one list for the whole process, as the children are the process's own, so that
// every way the app ends can end them.
const std::shared_ptr<LiveGroups>& completion_groups();

}  // namespace process

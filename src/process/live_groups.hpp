#pragma once

#include <sys/types.h>

#include <mutex>
#include <set>

namespace process {

// The process groups of children that lead one and are still unreaped, so that all of them can
// be ended at once. A child is listed while it is being started and taken off before it is
// reaped, so a listed group id is never one that the system has handed out again.
// Whoever starts the children owns the list and hands it to each start; one list never sees the
// children of another.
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

}  // namespace process

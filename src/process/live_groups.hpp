#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace process {

class ChildKeeper;

// The process groups of children that lead one and are still unreaped, so that all of them can
// be ended at once. A child is listed while it is being started and taken off before it is
// reaped, so a listed group id is never one that the system has handed out again.
// Whoever starts the children owns the list and hands it to each start; one list never sees the
// children of another. With a keeper, every group listed is also handed to it, so that it ends
// with the app however the app ends.
class LiveGroups {
 public:
  explicit LiveGroups(std::shared_ptr<ChildKeeper> keeper = nullptr) : keeper_(std::move(keeper)) {}

  // Sends `signal` to every listed group; nothing is started on the list from then on. For the
  // moment the app ends, when no child it started may be left behind.
  void end_all(int signal);

  // Ends the list as the app's own exit does: SIGTERM to every listed group, up to `grace` for
  // their leaders to be reaped (a child run to completion is reaped by the thread that waits for
  // it), then SIGKILL to those still listed. `git` removes its lock files on SIGTERM, so a vault
  // is left usable. Blocks for at most `grace`.
  void end_all_gracefully(std::chrono::milliseconds grace);

 private:
  friend class Child;

  std::mutex mutex_;
  std::condition_variable reaped_;  // a group has left the list
  std::set<pid_t> groups_;
  int end_signal_ = 0;  // 0 until the list is ended
  std::shared_ptr<ChildKeeper> keeper_;
};

}  // namespace process

#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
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

  // One start of a child that leads a group (Child::spawn), listed from before the new process
  // exists until its group is listed in its place or the start has failed. The list's lock is not
  // held across the start, so children start side by side, and ending the list never waits for a
  // start, however long it takes: the new process writes its pid to `announced_leader` as soon as
  // it leads its group, then reads `ending`; ending the list sets `ending` first, then signals
  // every announced group. Whichever comes second sees the other: a process that was not signalled
  // sees the end and stops before its program runs.
  class Start {
   public:
    explicit Start(LiveGroups& groups);
    ~Start();
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;

    // The list had been ended before this start: nothing may be started.
    bool refused() const { return !slot_; }
    std::atomic<pid_t>* announced_leader() { return &**slot_; }
    const std::atomic<int>* ending() const { return &groups_.end_signal_; }
    // The new group, led by `leader` and known by `pidfd`, takes the start's place on the list
    // (and is handed to the keeper).
    void listed(pid_t leader, int pidfd);

   private:
    void leave_list(pid_t leader, int pidfd);

    LiveGroups& groups_;
    std::optional<std::list<std::atomic<pid_t>>::iterator> slot_;
  };

 private:
  friend class Child;

  // Under the lock: `signal` to every listed group and to every started one that has announced
  // its leader.
  void signal_all(int signal);

  std::mutex mutex_;
  std::condition_variable reaped_;  // a group or a start has left the list
  std::set<pid_t> groups_;
  std::list<std::atomic<pid_t>> starting_;  // the announced leader of each start, 0 until then
  std::atomic<int> end_signal_{0};          // 0 until the list is ended
  std::shared_ptr<ChildKeeper> keeper_;
};

}  // namespace process

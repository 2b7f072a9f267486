#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>

#include "error/error.hpp"
#include "process/child.hpp"
#include "process/unique_fd.hpp"

namespace process {

// Ends the app's children when the app ends without ending them itself: a crash, an abort, a
// SIGKILL. A small keeper process, started with the app in a session of its own (so that a signal
// to the app's process group spares it), is handed a pidfd of each group leader the app starts
// (every child listed in a LiveGroups that has a keeper). The app holds the keeper's socket; when
// the app ends in any way, the system closes it, and the keeper gives every group that still has a
// member SIGTERM, then SIGKILL after kEndGrace. The pidfd lets it signal the group its leader led
// even after that leader was reaped, and never a later group of the same number, so what a child
// started (git's remote helper, an agent adapter's own children) ends with it. A kernel before 6.9
// leaves the keeper only the group's number, which it uses only while the group's leader runs
// (signal_group_of): there, what a leader that has ended left in its group is left to itself, so
// that a group that took the number since is never signalled.
//
// Not PR_SET_PDEATHSIG in each child: it reaches only the child itself and none of what it starts;
// it fires when the thread that started the child ends, not the process, and children are started
// from the runtime's pool threads, which come and go while their children run; and it needs an
// exec step of our own before every program. The keeper costs one message per child instead.
// A child is handed over just after it is started: an end of the app in the instant between the
// two leaves that one child to itself.
class ChildKeeper {
 public:
  // Starts the keeper program (quevra-child-keeper).
  static error::Result<std::shared_ptr<ChildKeeper>> start(const std::filesystem::path& program);

  // Closes the socket and waits for the keeper, which ends the groups it still has first.
  ~ChildKeeper();
  ChildKeeper(const ChildKeeper&) = delete;
  ChildKeeper& operator=(const ChildKeeper&) = delete;

  // Hands the keeper the group that `leader`, known by `pidfd`, leads, without waiting. A keeper
  // that has gone or stopped reading is not an error of the child's start: the child runs, unkept.
  void keep(pid_t leader, int pidfd);

  // Has the keeper end the groups it still has now and reaps it, for the app's own exit once it has
  // ended its children: a restart keeps the process, and a keeper left to end by itself at the
  // exec would be a child that the new program never reaps. Kills it when it has not gone a
  // second after its grace. Groups handed over later are not kept.
  void end();

  pid_t pid() const { return keeper_.pid(); }

 private:
  ChildKeeper(UniqueFd socket, Child keeper)
      : socket_(std::move(socket)), keeper_(std::move(keeper)) {}

  UniqueFd socket_;
  Child keeper_;
};

// The keeper program installed beside the running executable.
std::filesystem::path installed_keeper_program();

}  // namespace process

#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace process {

// How long an ending app, and the keeper after it, give the children's groups between SIGTERM and
// SIGKILL: enough for `git` to remove its lock files (it does on SIGTERM), short enough that an
// exit stays quick when a child ignores the signal.
inline constexpr std::chrono::milliseconds kEndGrace{1500};

// What the app writes to the keeper for each group leader it starts: the leader's pid, with a
// pidfd of the leader attached (SCM_RIGHTS) in the same message.
struct KeptGroup {
  std::int32_t leader = 0;
};

// Sends `signal` (0 only checks) to the process group that `leader`, known by `pidfd`, leads or
// led. The pidfd names the group even after its leader has been reaped, and never a later group of
// the same number. A kernel without group signals through a pidfd (before 6.9) leaves only the
// group's number, which is certainly this group's only while its leader has not been reaped; a
// leader that has ended may be reaped at any moment by a parent that is not ours, so there the
// number is used only while the leader still runs, and the group counts as gone once it has ended.
// Answers 0 or the errno (ESRCH once no member is left, or there, once the leader has ended).
int signal_group_of(int pidfd, pid_t leader, int signal);

// True while some process of the group `group` has not yet ended (a zombie has ended). Reads
// /proc; it only tells, so a group number handed out again can at worst make a caller wait longer.
bool group_has_running_member(pid_t group);

}  // namespace process

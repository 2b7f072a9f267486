// The keeper of the app's children (process/child_keeper.hpp): reads the group leaders the app
// hands it from its standard input, and once the app has ended, however it ended, ends every group
// that still has a member: SIGTERM, up to kEndGrace for them to go, then SIGKILL.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "process/group_signal.hpp"
#include "process/unique_fd.hpp"

namespace {

struct Kept {
  pid_t leader;
  process::UniqueFd pidfd;
};

bool has_running_member(const Kept& group) {
  // Through the pidfd first: while it answers, the group's number is still this group's.
  return process::signal_group_of(group.pidfd.get(), group.leader, 0) != ESRCH &&
         process::group_has_running_member(group.leader);
}

// The next group the app hands over; false once the app has closed its end (it has ended).
bool receive(Kept& group) {
  for (;;) {
    process::KeptGroup message;
    iovec data{&message, sizeof message};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t count = ::recvmsg(STDIN_FILENO, &header, MSG_CMSG_CLOEXEC);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    process::UniqueFd pidfd;
    const cmsghdr* attached = CMSG_FIRSTHDR(&header);
    if (attached != nullptr && attached->cmsg_level == SOL_SOCKET &&
        attached->cmsg_type == SCM_RIGHTS) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(attached), sizeof fd);
      pidfd.reset(fd);
    }
    if (count != sizeof message || !pidfd) continue;
    group = Kept{message.leader, std::move(pidfd)};
    return true;
  }
}

void end_groups(std::vector<Kept>& groups) {
  using Clock = std::chrono::steady_clock;
  for (const auto& group : groups)
    process::signal_group_of(group.pidfd.get(), group.leader, SIGTERM);
  const auto deadline = Clock::now() + process::kEndGrace;
  for (;;) {
    std::erase_if(groups, [](const Kept& group) { return !has_running_member(group); });
    if (groups.empty() || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const auto& group : groups)
    process::signal_group_of(group.pidfd.get(), group.leader, SIGKILL);
}

}  // namespace

int main() {
  std::vector<Kept> groups;
  for (Kept group; receive(group);) {
    // Groups that signal_group_of() finds gone are let go, so that the list stays as long as what
    // runs.
    std::erase_if(groups, [](const Kept& kept) {
      return process::signal_group_of(kept.pidfd.get(), kept.leader, 0) == ESRCH;
    });
    groups.push_back(std::move(group));
  }
  end_groups(groups);
  return 0;
}

#include "process/group_signal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

// glibc 2.36 declares the pidfd functions without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace process {

namespace {

// Linux 6.9 and later (linux/pidfd.h); not yet in the C library's headers.
constexpr unsigned int kSignalProcessGroup = 1u << 2;

// The state letter and process group of /proc/<pid>/stat, read without allocating.
bool read_state_and_group(const char* pid, char& state, long& group) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  const ssize_t count = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (count <= 0) return false;
  text[count] = '\0';
  // The command name may hold anything, spaces and parentheses too: the fields start after the
  // last ')'. Then: state, ppid, pgrp.
  const char* close = std::strrchr(text, ')');
  if (close == nullptr) return false;
  int parent = 0;
  return std::sscanf(close + 1, " %c %d %ld", &state, &parent, &group) == 3;
}

// True once the process that `pidfd` names has ended, and when that cannot be told.
bool has_ended(int pidfd) {
  pollfd watch{pidfd, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&watch, 1, 0)) < 0 && errno == EINTR) {
  }
  return ready != 0;
}

}  // namespace

int signal_group_of(int pidfd, pid_t leader, int signal) {
  if (pidfd_send_signal(pidfd, signal, nullptr, kSignalProcessGroup) == 0) return 0;
  if (errno != EINVAL) return errno;
  // A leader that runs holds its number. Only in the instant between the look and the signal could
  // it end, be reaped and the number be handed to a new group, and only if the system handed out
  // every other number in that instant (it hands them out in turn) or one who may set the next
  // number (ns_last_pid) chose it.
  if (has_ended(pidfd)) return ESRCH;
  if (::kill(-leader, signal) == 0) return 0;
  return errno;
}

bool group_has_running_member(pid_t group) {
  DIR* folder = ::opendir("/proc");
  if (folder == nullptr) return true;  // cannot tell: let the caller wait out its grace
  bool found = false;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char state = 0;
    long member_of = 0;
    if (read_state_and_group(entry->d_name, state, member_of) && member_of == group &&
        state != 'Z' && state != 'X') {
      found = true;
      break;
    }
  }
  ::closedir(folder);
  return found;
}

}  // namespace process

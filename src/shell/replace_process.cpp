#include "shell/replace_process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "process/descriptor_limit.hpp"

namespace shell {

namespace {

// Kernels before 5.11 know no CLOSE_RANGE_CLOEXEC: mark each open descriptor instead.
void close_on_exec_one_by_one() {
  std::error_code ec;
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd > STDERR_FILENO) fds.push_back(fd);
  }
  for (const int fd : fds) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

int replace_process(const ProgramLaunch& launch) {
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) close_on_exec_one_by_one();
  std::vector<char*> argv;
  std::string program = launch.program.string();
  argv.push_back(program.data());
  std::vector<std::string> args = launch.args;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Not fflush(nullptr): a reader blocked on standard input holds that stream's lock.
  std::fflush(stdout);
  std::fflush(stderr);
  // The program run anew raises the limit again from the one it was started with.
  process::restore_descriptor_limit();
  ::execv(program.c_str(), argv.data());
  return errno;
}

}  // namespace shell

// Starts a program with a given process id, in a session (and process group) of its own and with
// its standard streams on /dev/null, and returns once it runs: it then holds the group number that
// an ended process had. The system's next process id is set where it may be
// (/proc/sys/kernel/ns_last_pid); elsewhere processes are started and ended until the id comes
// round.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void ask_for_next_pid(pid_t pid) {
  const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  const std::string last = std::to_string(pid - 1);
  (void)!::write(fd, last.data(), last.size());
  ::close(fd);
}

long pid_max() {
  FILE* file = std::fopen("/proc/sys/kernel/pid_max", "r");
  long value = 32768;
  if (file != nullptr) {
    if (std::fscanf(file, "%ld", &value) != 1) value = 32768;
    std::fclose(file);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PID PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  const pid_t wanted = static_cast<pid_t>(std::atol(argv[1]));
  // Other processes take ids too: give the count room to come round twice.
  for (long attempt = 0, attempts = 2 * pid_max(); attempt < attempts; ++attempt) {
    // Closed by the exec: a read that finds no errno means the program runs.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) {
      std::fprintf(stderr, "pipe: %s\n", std::strerror(errno));
      return 1;
    }
    ask_for_next_pid(wanted);
    const pid_t child = ::fork();
    if (child < 0) {
      std::fprintf(stderr, "fork: %s\n", std::strerror(errno));
      return 1;
    }
    if (child == 0) {
      if (::getpid() != wanted) ::_exit(0);
      // Nothing of the caller's: it may wait for its output pipes to close.
      const int null = ::open("/dev/null", O_RDWR);
      for (int stream = 0; stream < 3; ++stream) ::dup2(null, stream);
      ::setsid();
      ::execvp(argv[2], argv + 2);
      const int failure = errno;
      (void)!::write(started[1], &failure, sizeof failure);
      ::_exit(127);
    }
    ::close(started[1]);
    int failure = 0;
    const bool failed = ::read(started[0], &failure, sizeof failure) == sizeof failure;
    ::close(started[0]);
    if (child == wanted) {
      if (!failed) return 0;
      std::fprintf(stderr, "cannot run %s: %s\n", argv[2], std::strerror(failure));
      return 1;
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  std::fprintf(stderr, "process id %d did not come round\n", wanted);
  return 1;
}

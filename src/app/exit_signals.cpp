/*
 * Turns exit signals into an orderly exit. The handler writes each signal's number to a pipe, and
 * a detached thread reads it, posting app.exit on the first signal and ending the children and the
 * process on the second.
 */
#include "app/exit_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "process/unique_fd.hpp"

namespace app {

namespace {

constexpr std::array kExitSignals{SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe, set once before the handler is installed: a signal handler can
// reach nothing else.
int signal_pipe_write_end = -1;

void on_exit_signal(int signal) {
  // errno is restored because write may change it under the code the signal interrupted.
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  (void)!::write(signal_pipe_write_end, &number, 1);
  errno = saved;
}

void wait_for_exit_signals(process::UniqueFd read_end, shell::App& app,
                           std::function<void()> end_children) {
  bool exit_posted = false;
  for (;;) {
    unsigned char number = 0;
    const ssize_t count = ::read(read_end.get(), &number, 1);
    // A read interrupted by a signal is retried; end of file or any other error ends the thread
    // for good.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    // For example, SIGTERM, which is 15 on Linux, gives the exit code 143.
    const int code = 128 + number;
    if (!exit_posted) {
      exit_posted = true;
      app.post([&app, code] { app.exit(code); });
      continue;
    }
    std::fprintf(stderr, "a second exit signal: ending now\n");
    std::fflush(stderr);
    end_children();
    // _Exit skips the exit hooks and static destructors, so only end_children runs before the end.
    std::_Exit(code);
  }
}

}  // namespace

error::Result<void> end_on_exit_signals(shell::App& app, std::function<void()> end_children) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return error::Error::io_errno(errno);
  process::UniqueFd read_end(fds[0]);
  signal_pipe_write_end = fds[1];  // kept for the process's life
  struct sigaction action {};
  action.sa_handler = &on_exit_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // The reader starts before any handler is installed, so every written byte has a thread to read
  // it; if the thread fails, the signals keep their default action.
  try {
    std::thread(wait_for_exit_signals, std::move(read_end), std::ref(app), std::move(end_children))
        .detach();
  } catch (const std::system_error& failure) {
    return error::Error::failed(std::string("failed to start the exit signal thread: ") +
                                failure.what());
  }
  for (const int signal : kExitSignals) {
    if (::sigaction(signal, &action, nullptr) != 0) return error::Error::io_errno(errno);
  }
  return error::ok();
}

}  // namespace app

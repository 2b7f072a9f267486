#include "process/child_keeper.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "process/group_signal.hpp"

namespace process {

error::Result<std::shared_ptr<ChildKeeper>> ChildKeeper::start(
    const std::filesystem::path& program) {
  int ends[2];
  // Message boundaries keep each pid with its pidfd; close-on-exec keeps the app's end out of
  // every other program, so that only the app's own end closes it.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    return error::Error::io_errno(errno);
  }
  UniqueFd app_end(ends[0]);
  UniqueFd keeper_end(ends[1]);
  Streams streams{Stream::Given, Stream::Null, Stream::Null, Session::New};
  streams.given_input = keeper_end.get();
  auto keeper = TRY(Child::spawn(Command(program.string()), streams));
  return std::shared_ptr<ChildKeeper>(new ChildKeeper(std::move(app_end), std::move(keeper)));
}

ChildKeeper::~ChildKeeper() {
  socket_.reset();
  (void)keeper_.wait();
}

void ChildKeeper::end() {
  // Shut, not closed: a start on another thread may still hand a group over, and must find the
  // same socket, not a descriptor of that number opened since.
  ::shutdown(socket_.get(), SHUT_RDWR);
  // The keeper needs its grace and a moment to send the last signals and go.
  constexpr std::chrono::milliseconds patience = kEndGrace + std::chrono::seconds(1);
  pollfd watch{keeper_.pidfd(), POLLIN, 0};
  while (::poll(&watch, 1, static_cast<int>(patience.count())) < 0 && errno == EINTR) {
  }
  if (!keeper_.ended()) (void)keeper_.kill();
  (void)keeper_.wait();
}

void ChildKeeper::keep(pid_t leader, int pidfd) {
  KeptGroup message{leader};
  iovec data{&message, sizeof message};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  cmsghdr* attached = CMSG_FIRSTHDR(&header);
  attached->cmsg_level = SOL_SOCKET;
  attached->cmsg_type = SCM_RIGHTS;
  attached->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(attached), &pidfd, sizeof pidfd);
  // Never waits: a keeper that has stopped reading (stopped, or gone) must not hold up a start.
  while (::sendmsg(socket_.get(), &header, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
  }
}

std::filesystem::path installed_keeper_program() {
  std::error_code ignored;
  return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path() /
         "quevra-child-keeper";
}

}  // namespace process

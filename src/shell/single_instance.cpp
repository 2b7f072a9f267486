#include "shell/single_instance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <fmt/format.h>

namespace shell {

namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

sockaddr_un address_for(const std::filesystem::path& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  return address;
}

// Arguments travel NUL-separated; the message ends when the sender shuts its side down.
std::string encode_args(const std::vector<std::string>& args) {
  std::string message;
  for (const auto& arg : args) {
    message += arg;
    message.push_back('\0');
  }
  return message;
}

std::vector<std::string> decode_args(const std::string& message) {
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < message.size()) {
    const std::size_t end = message.find('\0', start);
    if (end == std::string::npos) break;
    args.push_back(message.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Hands the arguments to a running instance; false when none listens.
bool hand_over(const std::filesystem::path& socket_path, const std::vector<std::string>& args) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  const sockaddr_un address = address_for(socket_path);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return false;
  }
  const bool sent = send_all(fd.get(), encode_args(args));
  ::shutdown(fd.get(), SHUT_WR);
  // Wait for the primary to close, so the hand-over is complete when this launch ends.
  char byte;
  while (::recv(fd.get(), &byte, 1, 0) > 0) {
  }
  return sent;
}

}  // namespace

std::filesystem::path instance_socket_path(const std::filesystem::path& data_dir) {
  auto path = data_dir / "instance.sock";
  if (path.native().size() < sizeof(sockaddr_un{}.sun_path)) return path;
  // A long data folder path does not fit a socket address: use a per-user folder and a name
  // derived from the data folder.
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  const std::filesystem::path base = runtime_dir && runtime_dir[0] == '/' ? runtime_dir : "/tmp";
  const auto digest = std::hash<std::string>{}(data_dir.native());
  return base / fmt::format("quevra-{}-{:016x}.sock", ::getuid(), digest);
}

error::Result<bool> SingleInstance::claim(const std::filesystem::path& data_dir,
                                          const std::vector<std::string>& args, OnLaunch on_launch,
                                          std::unique_ptr<SingleInstance>& primary) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return error::Error::io(ec);
  const auto socket_path = instance_socket_path(data_dir);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (hand_over(socket_path, args)) return false;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return error::Error::io_errno(errno);
    // Nobody answered: a socket file left there belongs to an instance that has ended.
    ::unlink(socket_path.c_str());
    const sockaddr_un address = address_for(socket_path);
    const mode_t old_mask = ::umask(077);
    const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(old_mask);
    if (bound != 0) {
      if (errno == EADDRINUSE) continue;  // another launch won the race: hand over to it
      return error::Error::io_errno(errno);
    }
    if (::listen(fd.get(), 16) != 0) return error::Error::io_errno(errno);
    primary = std::make_unique<SingleInstance>(Key(), fd.release(), std::move(on_launch));
    return true;
  }
  return error::Error::failed("could not reach or replace the running instance");
}

SingleInstance::SingleInstance(Key, int listen_fd, OnLaunch on_launch)
    : listen_fd_(listen_fd), on_launch_(std::move(on_launch)) {
  listener_ = std::thread([this] { listen_loop(); });
}

SingleInstance::~SingleInstance() {
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (listener_.joinable()) listener_.join();
  ::close(listen_fd_);
}

void SingleInstance::listen_loop() {
  for (;;) {
    Fd client(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (client.get() < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Only this user's processes may hand over a launch.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.uid != ::getuid()) {
      continue;
    }
    std::string message;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      message.append(buffer, static_cast<std::size_t>(n));
      if (message.size() > (1u << 20)) break;
    }
    on_launch_(decode_args(message));
  }
}

}  // namespace shell

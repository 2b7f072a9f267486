#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include <fmt/format.h>

namespace shell {

namespace {

using process::UniqueFd;

// How long a further launch keeps trying while the lock is held and nobody answers yet: the
// primary between taking the lock and binding, or one that is ending.
constexpr auto kClaimPatience = std::chrono::seconds(10);
constexpr auto kClaimRetryPause = std::chrono::milliseconds(10);
// How long a launch waits for the primary to take its arguments once connected; the primary
// takes them only once its shell is built.
constexpr timeval kHandOverPatience{60, 0};
// How long the primary waits for a connected launch to finish sending.
constexpr timeval kSenderPatience{5, 0};
constexpr char kTaken = 'k';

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

// A launch's whole message, or none when the sender stalls, fails or sends more than 1 MiB.
std::optional<std::string> receive_message(int fd) {
  std::string message;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return message;
    if (n < 0) return std::nullopt;
    message.append(buffer, static_cast<std::size_t>(n));
    if (message.size() > (1u << 20)) return std::nullopt;
  }
}

enum class HandOver { Taken, NoListener, NotTaken, NoAnswer };

// Hands the arguments to a running instance and waits until it says it has them.
HandOver hand_over(const std::filesystem::path& socket_path, const std::vector<std::string>& args) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return HandOver::NoListener;
  const sockaddr_un address = address_for(socket_path);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return HandOver::NoListener;
  }
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &kHandOverPatience, sizeof kHandOverPatience);
  if (!send_all(fd.get(), encode_args(args))) return HandOver::NotTaken;
  ::shutdown(fd.get(), SHUT_WR);
  char reply = 0;
  for (;;) {
    const ssize_t n = ::recv(fd.get(), &reply, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return HandOver::NoAnswer;
    // Closed without a word: the primary ended before it took the launch.
    return n == 1 && reply == kTaken ? HandOver::Taken : HandOver::NotTaken;
  }
}

// The lock file is this user's own: on a shared folder nobody else may hold our lock.
error::Result<UniqueFd> open_lock_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    return error::Error::failed(
        fmt::format("cannot open the instance lock {}: {}", path.string(), std::strerror(errno)));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
    return error::Error::failed(
        fmt::format("the instance lock {} is not a file of this user", path.string()));
  }
  return fd;
}

bool try_lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Called with the lock held: whatever socket file is there belongs to an instance that has ended.
error::Result<UniqueFd> listen_on(const std::filesystem::path& socket_path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return error::Error::io_errno(errno);
  ::unlink(socket_path.c_str());
  const sockaddr_un address = address_for(socket_path);
  const mode_t old_mask = ::umask(077);
  const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bind_error = errno;
  ::umask(old_mask);
  if (bound != 0) return error::Error::io_errno(bind_error);
  if (::listen(fd.get(), SOMAXCONN) != 0) return error::Error::io_errno(errno);
  return fd;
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

std::filesystem::path instance_lock_path(const std::filesystem::path& data_dir) {
  return std::filesystem::path(instance_socket_path(data_dir)).replace_extension(".lock");
}

error::Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(
    const std::filesystem::path& data_dir, const std::vector<std::string>& args) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return error::Error::io(ec);
  const auto socket_path = instance_socket_path(data_dir);
  UniqueFd lock = TRY(open_lock_file(instance_lock_path(data_dir)));
  const auto give_up = std::chrono::steady_clock::now() + kClaimPatience;
  for (;;) {
    if (try_lock(lock.get())) {
      UniqueFd listener = TRY(listen_on(socket_path));
      return std::make_unique<SingleInstance>(Key(), std::move(lock), std::move(listener));
    }
    switch (hand_over(socket_path, args)) {
      case HandOver::Taken:
        return std::unique_ptr<SingleInstance>();
      case HandOver::NoAnswer:
        // Trying again could hand the launch over twice.
        return error::Error::failed(fmt::format(
            "the running instance at {} did not take the launch", socket_path.string()));
      case HandOver::NoListener:
      case HandOver::NotTaken:
        break;
    }
    if (std::chrono::steady_clock::now() > give_up) {
      return error::Error::failed(fmt::format("another instance holds {} but does not answer at {}",
                                              instance_lock_path(data_dir).string(),
                                              socket_path.string()));
    }
    std::this_thread::sleep_for(kClaimRetryPause);
  }
}

SingleInstance::SingleInstance(Key, UniqueFd lock, UniqueFd listener)
    : lock_(std::move(lock)), listener_fd_(std::move(listener)) {}

SingleInstance::~SingleInstance() {
  ::shutdown(listener_fd_.get(), SHUT_RDWR);
  if (listener_.joinable()) listener_.join();
}

void SingleInstance::serve(OnLaunch on_launch) {
  on_launch_ = std::move(on_launch);
  listener_ = std::thread([this] { listen_loop(); });
}

void SingleInstance::listen_loop() {
  for (;;) {
    UniqueFd client(::accept4(listener_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) {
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
    ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &kSenderPatience, sizeof kSenderPatience);
    const auto message = receive_message(client.get());
    if (!message) continue;
    on_launch_(decode_args(*message));
    send_all(client.get(), std::string_view(&kTaken, 1));
  }
}

}  // namespace shell

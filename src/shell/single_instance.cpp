#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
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
// How long the primary gives a connected launch, in all, to send its arguments; and how many
// launches it receives at once (beyond them, the one that has waited longest is dropped).
constexpr auto kSenderPatience = std::chrono::seconds(2);
constexpr std::size_t kMaxSenders = 64;
constexpr std::size_t kMaxMessage = std::size_t(1) << 20;
constexpr char kTaken = 'k';

// A socket address and its length: a path, or an abstract name (which begins with a NUL byte).
struct Address {
  sockaddr_un address{};
  socklen_t length = 0;
  std::string shown;
};

Address path_address(const std::filesystem::path& socket_path) {
  Address a;
  a.address.sun_family = AF_UNIX;
  std::strncpy(a.address.sun_path, socket_path.c_str(), sizeof a.address.sun_path - 1);
  a.length = sizeof a.address;
  a.shown = socket_path.string();
  return a;
}

// A digest that stays the same from one build to the next, so that a program updated in place
// finds the primary that an older build started.
std::uint64_t stable_digest(std::string_view text) {
  std::uint64_t digest = 0xcbf29ce484222325ull;
  for (const char c : text) {
    digest ^= static_cast<unsigned char>(c);
    digest *= 0x100000001b3ull;
  }
  return digest;
}

// The abstract name of this user's primary for a data folder.
Address abstract_address(const std::filesystem::path& data_dir) {
  const std::string name = fmt::format("quevra-desktop-instance-{}-{:016x}", ::getuid(),
                                       stable_digest(data_dir.native()));
  Address a;
  a.address.sun_family = AF_UNIX;
  std::memcpy(a.address.sun_path + 1, name.data(), name.size());
  a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  a.shown = "@" + name;
  return a;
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

// Whether the process at the other end of a connected socket is this user's.
bool peer_is_this_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

enum class HandOver { Taken, NoListener, NotTaken, NoAnswer };

// Whether the primary's word that it took the launch has come. Reading is shut first: from then
// on the primary's reply fails, and it delivers only launches whose reply went through, so a
// launch that gives up here was not delivered.
bool taken_before_giving_up(int fd) {
  ::shutdown(fd, SHUT_RD);
  char reply = 0;
  return ::recv(fd, &reply, 1, MSG_DONTWAIT) == 1 && reply == kTaken;
}

// Hands the arguments to a running instance of this user and waits until it says it has them.
HandOver hand_over(const Address& to, const std::vector<std::string>& args) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return HandOver::NoListener;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to.address), to.length) != 0) {
    return HandOver::NoListener;
  }
  // Anyone may listen at an abstract name: a launch goes only to this user's own process.
  if (!peer_is_this_user(fd.get())) return HandOver::NoListener;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &kHandOverPatience, sizeof kHandOverPatience);
  if (!send_all(fd.get(), encode_args(args))) return HandOver::NotTaken;
  ::shutdown(fd.get(), SHUT_WR);
  char reply = 0;
  for (;;) {
    const ssize_t n = ::recv(fd.get(), &reply, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return taken_before_giving_up(fd.get()) ? HandOver::Taken : HandOver::NoAnswer;
    }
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

error::Result<UniqueFd> listen_at(const Address& at) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return error::Error::io_errno(errno);
  const mode_t old_mask = ::umask(077);
  const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&at.address), at.length);
  const int bind_error = errno;
  ::umask(old_mask);
  if (bound != 0) return error::Error::io_errno(bind_error);
  if (::listen(fd.get(), SOMAXCONN) != 0) return error::Error::io_errno(errno);
  return fd;
}

// Called with the lock held: whatever socket file is there belongs to an instance that has ended.
// The abstract name is the user's alone only if no other user took it first; without it the
// primary still serves at its file.
error::Result<std::vector<UniqueFd>> listen_as_primary(const std::filesystem::path& socket_path,
                                                       const Address& abstract) {
  ::unlink(socket_path.c_str());
  std::vector<UniqueFd> listeners;
  listeners.push_back(TRY(listen_at(path_address(socket_path))));
  if (auto named = listen_at(abstract)) {
    listeners.push_back(std::move(*named));
  } else {
    std::fprintf(stderr, "single instance: cannot listen at %s: %s\n", abstract.shown.c_str(),
                 named.error().display().c_str());
  }
  return listeners;
}

// A further launch that the primary is receiving.
struct Sender {
  UniqueFd fd;
  std::string message;
  std::chrono::steady_clock::time_point deadline;
};

enum class Received { More, Whole, Failed };

// Reads what a sender has sent so far; Whole once it has shut its side down.
Received receive_from(Sender& sender) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(sender.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::More;
    if (n == 0) return Received::Whole;
    if (n < 0) return Received::Failed;
    sender.message.append(buffer, static_cast<std::size_t>(n));
    if (sender.message.size() > kMaxMessage) return Received::Failed;
  }
}

// Tells a sender its launch is taken; false when it is gone (it gave up, so it is not delivered).
bool tell_taken(const Sender& sender) {
  return ::send(sender.fd.get(), &kTaken, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
}

// The poll timeout until the earliest sender's deadline, or forever.
int poll_timeout(const std::deque<Sender>& senders) {
  if (senders.empty()) return -1;
  const auto earliest =
      std::min_element(senders.begin(), senders.end(), [](const Sender& a, const Sender& b) {
        return a.deadline < b.deadline;
      })->deadline;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(earliest - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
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
  const Address at_file = path_address(socket_path);
  const Address abstract = abstract_address(data_dir);
  UniqueFd lock = TRY(open_lock_file(instance_lock_path(data_dir)));
  const auto give_up = std::chrono::steady_clock::now() + kClaimPatience;
  for (;;) {
    const bool locked = try_lock(lock.get());
    // With the lock taken, a primary may still run whose folder was removed from under it.
    const Address& to = locked ? abstract : at_file;
    switch (hand_over(to, args)) {
      case HandOver::Taken:
        return std::unique_ptr<SingleInstance>();
      case HandOver::NoAnswer:
        // Trying again could hand the launch over twice.
        return error::Error::failed(fmt::format(
            "the running instance at {} did not take the launch within {} s: it was not delivered",
            to.shown, kHandOverPatience.tv_sec));
      case HandOver::NoListener:
      case HandOver::NotTaken:
        break;
    }
    if (locked) {
      auto listeners = TRY(listen_as_primary(socket_path, abstract));
      return std::make_unique<SingleInstance>(Key(), std::move(lock), std::move(listeners));
    }
    if (std::chrono::steady_clock::now() > give_up) {
      return error::Error::failed(fmt::format(
          "another instance holds {} but does not answer at {}: the launch was not delivered",
          instance_lock_path(data_dir).string(), socket_path.string()));
    }
    std::this_thread::sleep_for(kClaimRetryPause);
  }
}

SingleInstance::SingleInstance(Key, UniqueFd lock, std::vector<UniqueFd> listeners)
    : lock_(std::move(lock)), listeners_(std::move(listeners)) {}

SingleInstance::~SingleInstance() {
  for (const auto& listener : listeners_) ::shutdown(listener.get(), SHUT_RDWR);
  if (listener_.joinable()) listener_.join();
}

void SingleInstance::serve(OnLaunch on_launch) {
  on_launch_ = std::move(on_launch);
  listener_ = std::thread([this] { listen_loop(); });
}

namespace {

// Takes one connection from `listener` as a sender; false when the listener has failed for good.
bool accept_sender(int listener, std::deque<Sender>& senders) {
  UniqueFd client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!client) return errno == EINTR || errno == ECONNABORTED || errno == EAGAIN;
  // Only this user's processes may hand over a launch.
  if (!peer_is_this_user(client.get())) return true;
  if (senders.size() >= kMaxSenders) senders.pop_front();
  senders.push_back({std::move(client), {}, std::chrono::steady_clock::now() + kSenderPatience});
  return true;
}

}  // namespace

void SingleInstance::listen_loop() {
  std::deque<Sender> senders;
  for (;;) {
    std::vector<pollfd> polled;
    for (const auto& listener : listeners_) polled.push_back({listener.get(), POLLIN, 0});
    for (const auto& sender : senders) polled.push_back({sender.fd.get(), POLLIN, 0});
    if (::poll(polled.data(), polled.size(), poll_timeout(senders)) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    std::deque<Sender> waiting;
    for (std::size_t i = 0; i < senders.size(); ++i) {
      Sender& sender = senders[i];
      const Received received =
          polled[listeners_.size() + i].revents != 0 ? receive_from(sender) : Received::More;
      if (received == Received::Whole && tell_taken(sender)) {
        on_launch_(decode_args(sender.message));
      } else if (received == Received::More && now < sender.deadline) {
        waiting.push_back(std::move(sender));
      }
    }
    senders = std::move(waiting);
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
      // Shut down: the instance is ending.
      if ((polled[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return;
      if ((polled[i].revents & POLLIN) != 0 && !accept_sender(listeners_[i].get(), senders)) return;
    }
  }
}

}  // namespace shell

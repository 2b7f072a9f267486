/*
 * Checks end to end, with a real git and a loopback HTTP server, that a token given to
 * run_git_inner reaches the server unchanged as Basic credentials for the user x-access-token, and
 * that it never appears in the error text. BasicAuthServer answers on a background thread. A
 * request without Authorization gets a 401 with a Basic challenge, so git asks its credential
 * helper. A request with Authorization is recorded and gets a 404, so git stops there. base64
 * builds the expected header value.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "git/git.hpp"
#include "support/fs_env.hpp"

namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

// A tiny HTTP server that asks for Basic credentials and records every Authorization it gets.
class BasicAuthServer {
 public:
  // Binds port 0 on loopback so the system picks a free port, then reads that port back with
  // getsockname. The accept thread starts last, once the listener is ready.
  BasicAuthServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // serve checks stop_ at least every 50 ms, so join returns soon. The listener is closed only
  // after the thread has stopped using it.
  ~BasicAuthServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  std::vector<std::string> authorizations() {
    std::lock_guard lock(mutex_);
    return authorizations_;
  }

 private:
  // The poll timeout lets the loop notice stop_ instead of blocking in accept. Connections are
  // handled one at a time.
  void serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      answer(connection);
      ::close(connection);
    }
  }

  // Reads until the blank line that ends the headers; if the peer closes or the read fails first,
  // the request gets no answer. Only the first Authorization header is recorded.
  void answer(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const auto header = request.find("\r\nAuthorization: ");
    std::string response;
    if (header == std::string::npos) {
      response =
          "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"test\"\r\n"
          "Content-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
      // 17 is the length of "\r\nAuthorization: ", so start is the first byte of the header value.
      const auto start = header + 17;
      std::lock_guard lock(mutex_);
      authorizations_.push_back(request.substr(start, request.find("\r\n", start) - start));
      response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    (void)!::write(connection, response.data(), response.size());
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> authorizations_;
};

// Standard Base64 with '=' padding: each 3-byte group becomes 4 characters. With 1 byte left it
// writes 2 characters and "=="; with 2 left, 3 characters and "=". For example "Ma" (0x4D 0x61)
// gives the groups 19, 22 and 4, so TWE=.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    std::uint32_t group = static_cast<unsigned char>(bytes[at]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[at + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// The credentials a real `git ls-remote` sends for `token`, as the server received them.
std::vector<std::string> credentials_sent_for(const std::string& token) {
  // An empty HOME, /dev/null as global config and no system config leave only the runner's own
  // helper. The server is declared after these guards, so it is destroyed first. The result is
  // ignored because only what the server received matters.
  TempDir home;
  ScopedEnv home_env("HOME", home.path().c_str());
  ScopedEnv config_env("GIT_CONFIG_GLOBAL", "/dev/null");
  ScopedEnv system_env("GIT_CONFIG_NOSYSTEM", "1");
  BasicAuthServer server;
  (void)git::run_git_inner(
      home.path(), {"ls-remote", "http://127.0.0.1:" + std::to_string(server.port()) + "/r.git"},
      git::GIT_TIMEOUT, token, std::make_shared<process::LiveGroups>());
  return server.authorizations();
}

// Each token contains text that echo or printf would interpret. The server must receive exactly
// one header, carrying "x-access-token:" plus the token as typed.
TEST(GitToken, EveryTokenReachesGitExactlyAsTyped) {
  // Texts that a shell's echo would read as escapes, options or formats.
  const std::array<std::string, 9> tokens{R"(SECRET\nusername=evil)",
                                          R"(SEC\cRET)",
                                          R"(A\0101B)",
                                          R"(tab\there)",
                                          R"(back\\slash)",
                                          "-n",
                                          "%s%d%%",
                                          "$HOME `id` \"q\" 'a'",
                                          "ghp_plain123"};
  for (const auto& token : tokens) {
    EXPECT_EQ(credentials_sent_for(token),
              std::vector<std::string>{"Basic " + base64("x-access-token:" + token)})
        << token;
  }
}

TEST(GitToken, RealGitAuthenticatesThroughTheHelperAndNeverShowsTheToken) {
  TempDir home;
  // The user's own helper would answer with other credentials: the token block clears it.
  test_support::write_file(home / ".gitconfig",
                           "[credential]\n\thelper = \"!f() { echo username=someone; echo "
                           "password=wrong; }; f\"\n");
  ScopedEnv home_env("HOME", home.path().c_str());
  ScopedEnv config_env("GIT_CONFIG_GLOBAL", (home.path() / ".gitconfig").c_str());
  ScopedEnv system_env("GIT_CONFIG_NOSYSTEM", "1");
  // git's trace logs every command it runs, the credential helper's included.
  ScopedEnv trace("GIT_TRACE", "1");

  BasicAuthServer server;
  const std::string token = "tok-3f9c81d2";
  const auto result = git::run_git_inner(
      home.path(), {"ls-remote", "http://127.0.0.1:" + std::to_string(server.port()) + "/r.git"},
      git::GIT_TIMEOUT, token, std::make_shared<process::LiveGroups>());

  // "x-access-token:tok-3f9c81d2" in Base64.
  EXPECT_EQ(server.authorizations(),
            std::vector<std::string>{"Basic eC1hY2Nlc3MtdG9rZW46dG9rLTNmOWM4MWQy"});
  // ls-remote still fails, because the server answers 404 after authentication.
  ASSERT_FALSE(result);
  const std::string text = result.error().text();
  EXPECT_NE(text.find("QUEVRA_GIT_TOKEN"), std::string::npos) << text;  // the helper was traced
  // The trace shows the helper ran, yet the error text must not contain the token's value.
  EXPECT_EQ(text.find(token), std::string::npos) << text;
}

}  // namespace

/*
 * Starts a real HTTP server on a loopback port with a 300 ms idle time-out and checks it over
 * plain blocking client sockets. A connection that sends nothing, one whose request head never
 * ends, and one kept alive after an answer are each closed only once that time-out passes, and an
 * oversized head is refused with status 431. The fixture runs the server's serve coroutine on two
 * threads of one io_context. Each call to send_and_wait uses its own client io_context, so client
 * calls never wait on the server's threads.
 */
#include "mcp/server.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

class NoTools : public mcp::Handler {
 public:
  mcp::ServerInfo get_info() const override { return mcp::ServerInfo::with_defaults("t", "1"); }
  const mcp::ToolRouter& tools() const override { return router_; }

 private:
  mcp::ToolRouter router_;
};

// A server with a short idle time-out, served by two threads for the test's lifetime.
class ShortIdleServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port; tests read it back through server_->port().
    tcp::acceptor acceptor(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    auto service = std::make_shared<mcp::StreamableHttpService>(
        [] { return std::make_shared<NoTools>(); }, std::make_shared<mcp::SessionManager>());
    mcp::http::Limits limits;
    limits.idle_timeout = 300ms;
    server_ = std::make_shared<mcp::HttpServer>(
        std::move(acceptor), std::vector<mcp::http::Guard>{}, service, "/mcp", limits);
    // The lambda holds its own shared_ptr copy, so the server stays alive for as long as the serve
    // coroutine runs.
    asio::co_spawn(
        io_, [server = server_]() -> asio::awaitable<void> { co_await server->serve(); },
        asio::detached);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  void TearDown() override {
    // Stopping first makes io_.run() return on both threads, so the joins below can finish.
    io_.stop();
    for (auto& thread : threads_) thread.join();
  }

  // Connects, sends `bytes`, then reads until the server closes; answers what it sent and how
  // long the close took.
  std::pair<std::string, std::chrono::steady_clock::duration> send_and_wait(
      const std::string& bytes) {
    asio::io_context client;
    tcp::socket socket(client);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server_->port()));
    // Timing starts after the connect, so the duration covers only the send and the wait for the
    // server to close.
    const auto start = std::chrono::steady_clock::now();
    if (!bytes.empty()) asio::write(socket, asio::buffer(bytes));
    std::string received;
    boost::system::error_code failure;
    // Reads until end of stream. The error code takes the end-of-file or reset that marks the
    // close instead of throwing, and it is not checked.
    asio::read(socket, asio::dynamic_buffer(received), failure);
    return {received, std::chrono::steady_clock::now() - start};
  }

  asio::io_context io_;
  std::shared_ptr<mcp::HttpServer> server_;
  std::vector<std::thread> threads_;
};

TEST_F(ShortIdleServer, ClosesAConnectionThatSendsNothing) {
  const auto [received, waited] = send_and_wait("");
  EXPECT_EQ(received, "");
  // This leaves 50 ms of slack below the 300 ms time-out, and the 10 s bound caps how late the
  // close may come.
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 10s);
}

TEST_F(ShortIdleServer, ClosesAConnectionWhoseHeadNeverEnds) {
  const auto [received, waited] = send_and_wait("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  EXPECT_EQ(received, "");
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 10s);
}

TEST_F(ShortIdleServer, ClosesAKeptAliveConnectionAfterItsLastAnswer) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
  const auto [received, waited] = send_and_wait("GET /mcp HTTP/1.1\r\n" + host + "\r\n");
  // rfind(prefix, 0) == 0 tests that the reply starts with the 405 status line; after that answer
  // the connection stays open until the idle time-out.
  EXPECT_EQ(received.rfind("HTTP/1.1 405 Method Not Allowed\r\n", 0), 0u) << received;
  EXPECT_GE(waited, 250ms);
}

TEST_F(ShortIdleServer, RefusesAHeadOverItsLimitWith431) {
  const std::string head =
      "GET /mcp HTTP/1.1\r\nX-Long: " + std::string(70 * 1024, 'a') + "\r\n\r\n";
  const auto [received, waited] = send_and_wait(head);
  // Only the status line is checked; a failure prints the first 100 bytes of the reply.
  EXPECT_EQ(received.rfind("HTTP/1.1 431 ", 0), 0u) << received.substr(0, 100);
}

}  // namespace

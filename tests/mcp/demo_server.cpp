// A small MCP server on the library alone, for tests that drive the transport with real clients.
// Binds 127.0.0.1 on a free port, prints {"port":N} on standard output and serves until its
// standard input ends.
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "mcp/handler.hpp"
#include "mcp/params.hpp"
#include "mcp/server.hpp"

namespace {

// `text` is required and `note` is optional; an optional field is also accepted as `null` and is
// not listed as required.
struct EchoParam {
  std::string text;
  std::optional<std::string> note;
};

class DemoHandler : public mcp::Handler {
 public:
  DemoHandler() {
    // The record is static, so it is built once on the first construction and reused by every
    // later handler.
    static const mcp::Record<EchoParam> echo_param({
        mcp::field("text", &EchoParam::text, std::string("the text to answer")),
        mcp::field("note", &EchoParam::note),
    });
    router_.add("echo", "Answers its text.", echo_param,
                std::function([](EchoParam p) -> boost::asio::awaitable<mcp::ToolOutcome> {
                  // Appends `" / note"` only when a note is given; for example,
                  // `{"text":"hi","note":"n"}` answers `"hi / n"`.
                  co_return mcp::CallToolResult::text(p.text + (p.note ? " / " + *p.note : ""));
                }));
    router_.add("fail", "Always fails.", []() -> boost::asio::awaitable<mcp::ToolOutcome> {
      // Returns a JSON-RPC error as the tool's outcome, so calling this tool is answered with an
      // internal-error response.
      co_return jsonrpc::Error::internal_error("failed on purpose");
    });
  }

  mcp::ServerInfo get_info() const override {
    auto info = mcp::ServerInfo::with_defaults("demo", "1.0.0");
    info.instructions = "A demo.";
    return info;
  }
  const mcp::ToolRouter& tools() const override { return router_; }

 private:
  mcp::ToolRouter router_;
};

}  // namespace

int main() {
  boost::asio::io_context io;
  // Port 0 lets the operating system pick a free port, and `server->port()` reports the one it
  // picked.
  boost::asio::ip::tcp::acceptor acceptor(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  auto sessions = std::make_shared<mcp::SessionManager>();
  // The factory makes a new `DemoHandler` each time the service calls it, so handlers share no
  // tool state.
  auto service = std::make_shared<mcp::StreamableHttpService>(
      [] { return std::make_shared<DemoHandler>(); }, sessions);
  auto server = std::make_shared<mcp::HttpServer>(std::move(acceptor),
                                                  std::vector<mcp::http::Guard>{}, service);
  // The port is printed and flushed before serving starts, so a parent reading the pipe can
  // connect at once; the socket is already bound, so early connections wait in the listen queue.
  std::printf("{\"port\":%u}\n", static_cast<unsigned>(server->port()));
  std::fflush(stdout);
  boost::asio::co_spawn(
      io, [server]() -> boost::asio::awaitable<void> { co_await server->serve(); },
      boost::asio::detached);
  std::vector<std::thread> workers;
  // Two threads run the same `io_context`, so requests can be handled concurrently.
  for (int i = 0; i < 2; ++i) workers.emplace_back([&io] { io.run(); });
  std::string line;
  // The loop only drains standard input; it ends at end of file, when the parent closes the pipe
  // or exits.
  while (std::getline(std::cin, line)) {
  }
  // `stop()` makes `run()` return in both workers, and they are joined before `main` returns.
  io.stop();
  for (auto& worker : workers) worker.join();
}

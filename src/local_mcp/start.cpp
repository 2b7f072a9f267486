/*
 * Starts the local MCP server. start makes a token and builds the streamable HTTP service, whose
 * factory gives each session a fresh LocalMcp. It adds a single guard that runs the bearer check,
 * then spawns serve on the runtime. serve binds a loopback listener on a port the system chooses,
 * records the token and port in LocalMcpState once bound, and hands the listener to the HTTP
 * server. If binding or reading the address fails, record never runs and local_mcp_info keeps
 * answering not ready.
 */
#include "local_mcp/start.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>

#include "local_mcp/bearer.hpp"
#include "local_mcp/local_mcp.hpp"
#include "local_mcp/state.hpp"
#include "local_mcp/token.hpp"
#include "mcp/server.hpp"
#include "mcp/streamable.hpp"
#include "runtime/runtime.hpp"

namespace local_mcp {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// The system's description of an error, as the other diagnostics write it.
std::string describe(const boost::system::error_code& failure) {
  // OS errors go through the shared describer so their wording matches other diagnostics. Errors
  // of any other category fall back to the error_code's own message.
  if (failure.category() == boost::system::system_category()) {
    return error::describe_os_error(failure.value());
  }
  return failure.message();
}

void write_line(const std::string& line) {
  // The newline is appended before writing, so each line goes out in a single fputs call.
  std::fputs((line + "\n").c_str(), stderr);
}

// Binds 127.0.0.1 on a free port; the listener is open and listening on success.
boost::system::error_code bind_loopback(tcp::acceptor& acceptor) {
  boost::system::error_code failure;
  // Port 0 asks the system for any free port; the actual port is read back after binding.
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  acceptor.open(endpoint.protocol(), failure);
  if (failure) return failure;
  acceptor.bind(endpoint, failure);
  if (failure) return failure;
  // Each step stops at its first failure and returns that error_code. An empty code means the
  // listener is open, bound and listening.
  acceptor.listen(asio::socket_base::max_listen_connections, failure);
  return failure;
}

asio::awaitable<void> serve(shell::App& app, std::string token,
                            std::shared_ptr<mcp::StreamableHttpService> service,
                            std::vector<mcp::http::Guard> guards) {
  tcp::acceptor acceptor(co_await asio::this_coro::executor);
  if (auto failure = bind_loopback(acceptor)) {
    write_line(fmt::format("local MCP: failed to bind: {}", describe(failure)));
    co_return;
  }
  boost::system::error_code failure;
  const tcp::endpoint bound = acceptor.local_endpoint(failure);
  if (failure) {
    write_line(fmt::format("local MCP: failed to read local addr: {}", describe(failure)));
    co_return;
  }
  // The info is recorded only once the listener is bound and its port is known, so readers never
  // see a port that nothing listens on.
  record(app.state<LocalMcpState>(), LocalMcpInfo{std::move(token), bound.port()});

  mcp::HttpServer server(std::move(acceptor), std::move(guards), std::move(service));
  // serve yields an error_code when it ends, and only a non-empty one is reported.
  if (auto ended = co_await server.serve()) {
    write_line(fmt::format("local MCP: server error: {}", describe(ended)));
  }
}

}  // namespace

void start(shell::App& app) {
  std::string token = make_token();
  auto service = std::make_shared<mcp::StreamableHttpService>(
      [&app] { return std::make_shared<LocalMcp>(app); }, std::make_shared<mcp::SessionManager>());
  std::vector<mcp::http::Guard> guards{
      [expected = expected_authorization(token)](const mcp::http::Head& head) {
        return require_bearer(head, expected);
      }};
  // Everything is moved into the spawned lambda because start returns at once and its locals are
  // then gone. The lambda is mutable so those values can be moved again into serve.
  app.runtime().spawn([&app, token = std::move(token), service = std::move(service),
                       guards = std::move(guards)]() mutable {
    return serve(app, std::move(token), std::move(service), std::move(guards));
  });
}

}  // namespace local_mcp

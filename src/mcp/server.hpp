#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "mcp/http.hpp"
#include "mcp/streamable.hpp"

namespace mcp {

// The HTTP/1.1 server of the streamable transport on a bound loopback listener. For every
// request, first match wins: the guards in order → Host and Origin (403) → body size (413) → the
// path (the service at `path`, 404 elsewhere). A refused request ends its connection. Each
// connection is served by its own coroutine. When every connection slot is taken, a new
// connection takes the slot of the one that has waited longest on its peer (for a request head or
// body, or to take a refusal), which is closed.
class HttpServer {
 public:
  HttpServer(boost::asio::ip::tcp::acceptor acceptor, std::vector<http::Guard> guards,
             std::shared_ptr<StreamableHttpService> service, std::string path = "/mcp",
             http::Limits limits = {});

  std::uint16_t port() const { return port_; }

  // What every connection of this server shares.
  struct Shared;

  // Accepts and serves connections until accepting fails for good; answers that failure.
  boost::asio::awaitable<boost::system::error_code> serve();

 private:
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace mcp

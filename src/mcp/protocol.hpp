#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "jsonrpc/message.hpp"
#include "mcp/handler.hpp"

// The MCP methods a server answers, independent of the transport.
namespace mcp {

inline constexpr std::array<std::string_view, 3> kProtocolVersions{"2025-03-26", "2025-06-18",
                                                                   "2025-11-25"};
inline constexpr std::string_view kLatestProtocolVersion = "2025-11-25";

bool is_supported_protocol_version(std::string_view version);
// Whether a session of this version takes JSON-RPC batches: 2025-03-26 requires servers to, and
// the versions after it removed them.
bool accepts_batches(std::string_view version);

inline constexpr std::string_view kInitialize = "initialize";

// The answer to `initialize` and the protocol version agreed on: the client's when we support it,
// else our newest.
struct Initialized {
  jsonrpc::Response response;
  std::string protocol_version;
};

// Refuses initialize params without a protocol version text with -32602.
boost::system::result<Initialized, jsonrpc::Error> initialize(const Handler& handler,
                                                              const jsonrpc::Request& request);

// Answers every other request of an initialized session: ping, tools/list, tools/call; any other
// method is -32601.
boost::asio::awaitable<jsonrpc::Response> handle_request(std::shared_ptr<Handler> handler,
                                                         jsonrpc::Request request);

}  // namespace mcp

#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "mcp/handler.hpp"
#include "mcp/http.hpp"
#include "mcp/session.hpp"

namespace mcp {

// How an answer is sent: as JSON, or as one event of an event stream for a client that accepts
// only that.
enum class AnswerForm { Json, EventStream };

// MCP's streamable HTTP transport at one path, as a function from a request to its response.
// POST carries one JSON-RPC message and is answered with JSON (or, for a client that accepts only
// an event stream, with one event); `initialize` opens a session; DELETE ends one; GET is 405
// because the server sends nothing on its own. In a session of a protocol version that has
// batches, POST also carries a batch (a JSON array): its requests are answered with an array of
// their answers, and one of notifications and answers only is 202; later versions refuse arrays.
class StreamableHttpService {
 public:
  StreamableHttpService(HandlerFactory factory, std::shared_ptr<SessionManager> sessions);

  boost::asio::awaitable<http::Response> handle(http::Request request);

  SessionManager& sessions() { return *sessions_; }

 private:
  boost::asio::awaitable<http::Response> post(http::Request request);
  boost::asio::awaitable<http::Response> post_batch(const http::Request& request,
                                                    jsonrpc::Batch batch, AnswerForm form);
  http::Response end_session(const http::Request& request);

  HandlerFactory factory_;
  std::shared_ptr<SessionManager> sessions_;
};

}  // namespace mcp

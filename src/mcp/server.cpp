#include "mcp/server.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "mcp/origin.hpp"
#include "mcp/peer_waiters.hpp"

namespace mcp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;
using asio::ip::tcp;
using http::Status;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

struct HttpServer::Shared {
  std::vector<http::Guard> guards;
  std::shared_ptr<StreamableHttpService> service;
  std::string path;
  http::Limits limits;
  std::uint16_t port;
  // Changed by the accepting loop alone upwards, by the ending connections downwards.
  std::atomic<std::size_t> connections{0};
  PeerWaiters peer_waiters;
};

namespace {

using Parser = beast_http::request_parser<beast_http::string_body>;

constexpr std::string_view kEndOfHead = "\r\n\r\n";

bool path_matches(std::string_view target, std::string_view path) {
  return target.substr(0, target.find('?')) == path;
}

http::Response not_found() {
  return http::empty_response(Status::not_found);
}

http::Response too_large() {
  return http::error_response(Status::payload_too_large, -32000, "Payload Too Large");
}

bool expects_continue(const http::RequestHead& head) {
  const auto expect = http::first_header(head, "Expect");
  return expect && beast::iequals(*expect, "100-continue");
}

// The refusal of a request by its head alone, if any, in the order the server checks. A head
// that did not parse passes the guards first, then is a bad request.
std::optional<http::Response> refuse_head(const HttpServer::Shared& shared, const Parser& parser,
                                          std::string_view raw,
                                          const beast::error_code& parse_failure) {
  const http::RequestHead& fields = parser.get().base();
  const http::Head head{fields, raw};
  for (const auto& guard : shared.guards) {
    if (auto refusal = guard(head)) return refusal;
  }
  const bool too_long = parse_failure == beast_http::error::body_limit;
  if (parse_failure && !too_long) return http::empty_response(Status::bad_request);
  if (auto refusal = http::check_host_and_origin(fields, shared.port)) return refusal;
  if (too_long) return too_large();
  return std::nullopt;
}

// Reads until the buffer holds a whole head; answers its size with the blank line, or
// header_limit when none ends within `max_head` bytes.
asio::awaitable<std::pair<beast::error_code, std::size_t>> read_head(beast::tcp_stream& stream,
                                                                     beast::flat_buffer& buffer,
                                                                     std::size_t max_head) {
  std::size_t searched = 0;
  for (;;) {
    const auto bytes = buffer.data();
    const std::string_view held(static_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t end = held.find(kEndOfHead, searched);
    if (end != std::string_view::npos)
      co_return std::pair{beast::error_code(), end + kEndOfHead.size()};
    if (held.size() >= max_head)
      co_return std::pair{beast::error_code(beast_http::error::header_limit), 0};
    searched = held.size() < kEndOfHead.size() ? 0 : held.size() - kEndOfHead.size() + 1;
    auto [failure, received] = co_await stream.async_read_some(
        buffer.prepare(std::min<std::size_t>(max_head - held.size(), 8192)), kAwait);
    if (failure) co_return std::pair{failure, std::size_t(0)};
    buffer.commit(received);
  }
}

// Writes `response` within `timeout`; false when the connection is to end afterwards or the
// write failed.
asio::awaitable<bool> send(beast::tcp_stream& stream, http::Response response, unsigned version,
                           bool keep_alive, std::chrono::steady_clock::duration timeout) {
  response.version(version);
  response.keep_alive(keep_alive);
  stream.expires_after(timeout);
  auto [failure, written] = co_await beast_http::async_write(stream, response, kAwait);
  co_return !failure && keep_alive;
}

// Sends a refusal, after which the connection ends: a peer that does not take it holds its slot
// no longer than a head may take, and one that sends on is not read any further.
asio::awaitable<void> refuse(beast::tcp_stream& stream, http::Response refusal, unsigned version,
                             const http::Limits& limits) {
  co_await send(stream, std::move(refusal), version, false, limits.head_timeout);
}

// Holds one of the server's connection slots for the life of a connection.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::shared_ptr<HttpServer::Shared> shared)
      : shared_(std::move(shared)) {}
  ~ConnectionSlot() { shared_->connections.fetch_sub(1); }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  std::shared_ptr<HttpServer::Shared> shared_;
};

// A connection's place among those that wait on their peer, for as long as it does: when every
// slot is taken, the one that has waited longest is closed to make room.
class WaitingOnPeer {
 public:
  WaitingOnPeer(PeerWaiters& waiters, const std::shared_ptr<beast::tcp_stream>& stream)
      : waiters_(waiters), ticket_(waiters.wait(closer_of(stream))) {}
  ~WaitingOnPeer() {
    if (listed_) waiters_.stop_waiting(ticket_);
  }
  WaitingOnPeer(const WaitingOnPeer&) = delete;
  WaitingOnPeer& operator=(const WaitingOnPeer&) = delete;

  // The peer has done its part: leaves the list. False when the connection was evicted
  // meanwhile; it then ends without serving what it read.
  bool end() {
    listed_ = false;
    return waiters_.stop_waiting(ticket_);
  }

 private:
  // Closes the stream on its own strand, if it still exists by then.
  static std::function<void()> closer_of(const std::shared_ptr<beast::tcp_stream>& stream) {
    return [weak = std::weak_ptr(stream), executor = stream->get_executor()] {
      asio::post(executor, [weak] {
        if (const auto held = weak.lock()) {
          beast::error_code ignored;
          held->socket().close(ignored);
        }
      });
    };
  }

  PeerWaiters& waiters_;
  PeerWaiters::Ticket ticket_;
  bool listed_ = true;
};

// A body whose framing could not be read (as opposed to a peer that went away or was too slow).
bool is_malformed_body(const beast::error_code& failure) {
  return failure.category() == beast::error_code(beast_http::error::bad_chunk).category() &&
         failure != beast_http::error::end_of_stream &&
         failure != beast_http::error::partial_message;
}

// Whether the rest of the body is in the buffer already, so that reading it waits on nothing.
bool body_is_buffered(const Parser& parser, const beast::flat_buffer& buffer) {
  const auto remaining = parser.content_length_remaining();
  return parser.is_done() || (remaining && buffer.size() >= *remaining);
}

// Reads the rest of a request's body at no less than the limits' rate: each read's deadline is
// the time by which the bytes received so far were due, and then the grace.
asio::awaitable<beast::error_code> read_body(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                             Parser& parser, const http::Limits& limits) {
  const auto began = std::chrono::steady_clock::now();
  const double rate = static_cast<double>(std::max<std::size_t>(limits.min_body_rate, 1));
  std::uint64_t received = 0;
  while (!parser.is_done()) {
    // A body already received whole needs no new deadline (and no timer update).
    if (!body_is_buffered(parser, buffer)) {
      const std::chrono::duration<double> due(static_cast<double>(received) / rate);
      stream.expires_at(began + limits.body_grace +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(due));
    }
    auto [failure, read] = co_await beast_http::async_read_some(stream, buffer, parser, kAwait);
    if (failure) co_return failure;
    received += read;
  }
  co_return beast::error_code();
}

// The next request of a connection, or none when the connection is to end: the peer went, was
// evicted or too slow, or its request was refused (the refusal is sent).
asio::awaitable<std::optional<http::Request>> read_request(
    const std::shared_ptr<beast::tcp_stream>& stream, beast::flat_buffer& buffer,
    HttpServer::Shared& shared) {
  using None = std::optional<http::Request>;
  const http::Limits& limits = shared.limits;
  // The head is read whole before it is parsed, so the guards see its bytes as sent.
  stream->expires_after(limits.head_timeout);
  WaitingOnPeer waiting_for_head(shared.peer_waiters, stream);
  const auto [head_failure, head_size] = co_await read_head(*stream, buffer, limits.max_head);
  if (head_failure == beast_http::error::header_limit) {
    co_await refuse(*stream, http::empty_response(Status::request_header_fields_too_large), 11,
                    limits);
    co_return None();
  }
  if (head_failure) co_return None();

  Parser parser;
  parser.header_limit(static_cast<std::uint32_t>(limits.max_head));
  parser.body_limit(limits.max_body);
  parser.eager(false);
  const auto bytes = buffer.data();
  const std::string_view received(static_cast<const char*>(bytes.data()), head_size);
  beast::error_code parse_failure;
  const std::size_t parsed = parser.put(asio::buffer(bytes.data(), head_size), parse_failure);
  const std::string_view raw = received.substr(0, head_size - 4);
  const unsigned version = parser.is_header_done() ? parser.get().version() : 11;
  if (auto refusal = refuse_head(shared, parser, raw, parse_failure)) {
    co_await refuse(*stream, std::move(*refusal), version, limits);
    co_return None();
  }
  if (!waiting_for_head.end()) co_return None();
  buffer.consume(parsed);

  if (!parser.is_done() && expects_continue(parser.get())) {
    beast_http::response<beast_http::empty_body> proceed(Status::continue_, version);
    auto [failure, written] = co_await beast_http::async_write(*stream, proceed, kAwait);
    if (failure) co_return None();
  }
  std::optional<WaitingOnPeer> waiting_for_body;
  if (!body_is_buffered(parser, buffer)) waiting_for_body.emplace(shared.peer_waiters, stream);
  const auto body_failure = co_await read_body(*stream, buffer, parser, limits);
  if (body_failure == beast_http::error::body_limit) {
    co_await refuse(*stream, too_large(), version, limits);
    co_return None();
  }
  if (is_malformed_body(body_failure)) {
    co_await refuse(*stream, http::empty_response(Status::bad_request), version, limits);
    co_return None();
  }
  if (body_failure || (waiting_for_body && !waiting_for_body->end())) co_return None();
  co_return parser.release();
}

asio::awaitable<void> serve_connection(tcp::socket socket,
                                       std::shared_ptr<HttpServer::Shared> shared) {
  const ConnectionSlot slot(shared);
  const auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    std::optional<http::Request> request = co_await read_request(stream, buffer, *shared);
    if (!request) break;
    const unsigned version = request->version();
    const bool keep_alive = request->keep_alive();
    http::Response response = path_matches(request->target(), shared->path)
                                  ? co_await shared->service->handle(std::move(*request))
                                  : not_found();
    if (!co_await send(*stream, std::move(response), version, keep_alive,
                       shared->limits.idle_timeout)) {
      break;
    }
  }
  beast::error_code ignored;
  stream->socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Failures of one accept that leave the listener usable: the peer gave up, or the process is
// briefly out of descriptors or memory.
bool is_transient_accept_failure(const boost::system::error_code& failure) {
  return failure == asio::error::connection_aborted || failure == asio::error::no_descriptors ||
         failure == asio::error::no_buffer_space || failure == asio::error::no_memory ||
         failure == boost::system::errc::too_many_files_open_in_system ||
         failure == asio::error::interrupted || failure == asio::error::try_again;
}

// The connections the server may hold: never more than a quarter of the descriptors the process
// may open, so that a flood of connections cannot exhaust them for the rest of the program (its
// files, pipes and child processes; even the sanitizers need a free descriptor to check a pointer).
std::size_t connection_budget(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
  return std::max<std::size_t>(1, std::min<std::size_t>(wanted, limit.rlim_cur / 4));
}

// How long the accepting loop waits for room before it closes the new connection, how long for
// one evicted connection to end before it evicts the next, and how often it looks.
constexpr auto kRoomLimit = std::chrono::seconds(1);
constexpr auto kEvictionWait = std::chrono::milliseconds(100);
constexpr auto kRoomPoll = std::chrono::microseconds(250);

// Makes room for one more connection when every slot is taken, by closing the connections that
// have waited longest on their peer until a slot comes free. False when none waits (every
// slot serves a request), or no slot came free within kRoomLimit.
asio::awaitable<bool> make_room(HttpServer::Shared& shared) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  const auto give_up = std::chrono::steady_clock::now() + kRoomLimit;
  auto next_eviction = std::chrono::steady_clock::now();
  bool evicted = false;
  while (shared.connections.load() >= shared.limits.max_connections) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= give_up) co_return false;
    if (now >= next_eviction) {
      if (shared.peer_waiters.evict_oldest()) {
        evicted = true;
        next_eviction = now + kEvictionWait;
      } else if (!evicted) {
        co_return false;
      }
    }
    pause.expires_after(kRoomPoll);
    co_await pause.async_wait(kAwait);
  }
  co_return true;
}

std::uint16_t bound_port(const tcp::acceptor& acceptor) {
  boost::system::error_code failure;
  const auto endpoint = acceptor.local_endpoint(failure);
  return failure ? 0 : endpoint.port();
}

}  // namespace

HttpServer::HttpServer(tcp::acceptor acceptor, std::vector<http::Guard> guards,
                       std::shared_ptr<StreamableHttpService> service, std::string path,
                       http::Limits limits)
    : acceptor_(std::move(acceptor)), port_(bound_port(acceptor_)) {
  shared_ = std::make_shared<Shared>();
  shared_->guards = std::move(guards);
  shared_->service = std::move(service);
  shared_->path = std::move(path);
  shared_->limits = limits;
  shared_->limits.max_connections = connection_budget(limits.max_connections);
  shared_->port = port_;
}

asio::awaitable<boost::system::error_code> HttpServer::serve() {
  auto executor = co_await asio::this_coro::executor;
  for (;;) {
    // The socket is made before the accept, on its own strand, and outlives nothing it needs.
    tcp::socket socket(asio::make_strand(executor));
    boost::system::error_code failure;
    co_await acceptor_.async_accept(socket, asio::redirect_error(asio::use_awaitable, failure));
    if (failure) {
      if (!is_transient_accept_failure(failure)) co_return failure;
      asio::steady_timer pause(executor, std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, failure));
      continue;
    }
    // Only this loop adds connections, so the room it has seen or made is still there.
    if (shared_->connections.load() >= shared_->limits.max_connections &&
        !co_await make_room(*shared_)) {
      socket.close(failure);
      continue;
    }
    shared_->connections.fetch_add(1);
    socket.set_option(tcp::no_delay(true), failure);
    auto connection_executor = socket.get_executor();
    asio::co_spawn(connection_executor, serve_connection(std::move(socket), shared_),
                   asio::detached);
  }
}

}  // namespace mcp

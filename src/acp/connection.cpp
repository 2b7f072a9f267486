#include "acp/connection.hpp"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <deque>
#include <exception>
#include <string_view>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "process/child.hpp"

namespace acp {

namespace asio = boost::asio;
namespace json = boost::json;
using asio::posix::stream_descriptor;

namespace {

// The largest message accepted from an agent, as the ACP SDK's own limit.
constexpr std::size_t kMaxMessageBytes = 32 * 1024 * 1024;
// How often the ending of a child looks whether it has exited.
constexpr auto kExitPoll = std::chrono::milliseconds(20);
// How long the stderr of a reaped child is still read for what it wrote last.
constexpr auto kStderrDrain = std::chrono::milliseconds(500);

constexpr auto as_result = asio::as_tuple(asio::use_awaitable);

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The longest line of the agent's standard error written to ours; the rest of a longer one is
// dropped, so that a runaway line neither grows memory nor floods our own standard error.
constexpr std::size_t kMaxStderrLine = 64 * 1024;
// The longest line kept in the tail: the reasons read from it are short.
constexpr std::size_t kMaxTailLine = 4 * 1024;

// The line of the agent's standard error being gathered, cut at its limit; each line written is
// also kept in the tail.
class StderrLine {
 public:
  StderrLine(std::string name, std::shared_ptr<Connection::StderrTail> tail)
      : name_(std::move(name)), tail_(std::move(tail)) {}

  // Takes bytes as read; writes every line they end.
  void take(std::string_view bytes) {
    for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos;
         bytes.remove_prefix(end + 1)) {
      append(bytes.substr(0, end));
      flush();
    }
    append(bytes);
  }

  // Writes what is left of a last line without its line break.
  void finish() {
    if (!line_.empty() || cut_) flush();
  }

 private:
  void append(std::string_view part) {
    const std::size_t room = kMaxStderrLine - line_.size();
    if (part.size() > room) {
      if (!cut_) {
        line_.append(part.substr(0, room));
        cut_ = true;
      }
      return;
    }
    line_.append(part);
  }

  void flush() {
    while (!line_.empty() && line_.back() == '\r') line_.pop_back();
    std::fprintf(stderr, "%s: agent: %s\n", name_.c_str(), line_.c_str());
    if (cut_) {
      std::fprintf(stderr,
                   "%s: an agent's line of standard error was longer than %zu bytes and was cut\n",
                   name_.c_str(), kMaxStderrLine);
    }
    if (line_.size() > kMaxTailLine) line_.resize(kMaxTailLine);
    tail_->lines.push_back(std::move(line_));
    if (tail_->lines.size() > Connection::kStderrTailLines) tail_->lines.pop_front();
    line_.clear();
    cut_ = false;
  }

  std::string name_;
  std::shared_ptr<Connection::StderrTail> tail_;
  std::string line_;
  bool cut_ = false;
};

// Writes the agent's standard error to ours, one line each, until it closes: it is drained for the
// whole session whatever its lines are, so that the agent never blocks on a full pipe.
asio::awaitable<void> log_stderr(std::shared_ptr<stream_descriptor> stream, std::string name,
                                 std::shared_ptr<Connection::StderrTail> tail) {
  StderrLine line(std::move(name), tail);
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    auto [error, size] = co_await stream->async_read_some(asio::buffer(chunk), as_result);
    line.take(std::string_view(chunk.data(), size));
    if (error) break;
  }
  line.finish();
  tail->ended = true;
}

// Waits until `done` holds or `limit` has passed.
template <class Done>
asio::awaitable<void> poll_until(Done done, std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    timer.expires_after(kExitPoll);
    co_await timer.async_wait(as_result);
  }
}

// Ends a child whose stdin is already closed: SIGTERM to its group, SIGKILL to the group once it
// has exited or the grace period is over (the unreaped child keeps the group's id from being
// reused), then reaps it. Its stderr is read to its end for a little longer, so that the last
// words of a child that exited on its own are kept, and no longer than that: a process it left
// behind may hold the pipe open.
asio::awaitable<void> end_child(process::Child child,
                                std::shared_ptr<stream_descriptor> stderr_stream,
                                std::shared_ptr<const Connection::StderrTail> tail,
                                std::chrono::milliseconds grace) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  (void)child.signal_group(SIGTERM);
  co_await poll_until([&child] { return child.ended(); }, grace);
  (void)child.signal_group(SIGKILL);
  while (!child.ended()) {
    timer.expires_after(kExitPoll);
    co_await timer.async_wait(as_result);
  }
  (void)child.wait();
  co_await poll_until([&tail] { return tail->ended; }, kStderrDrain);
  boost::system::error_code ignored;
  stderr_stream->close(ignored);
}

}  // namespace

struct Connection::Io {
  Io(asio::any_io_executor executor, process::Child process)
      : child(std::move(process)),
        in(executor, child.take_stdin().release()),
        out(executor, child.take_stdout().release()),
        err(std::make_shared<stream_descriptor>(executor, child.take_stderr().release())) {}

  process::Child child;
  stream_descriptor in;
  stream_descriptor out;
  std::shared_ptr<stream_descriptor> err;
  std::deque<std::string> queued;
  bool writing = false;
};

Connection::Connection(asio::any_io_executor executor, Options options)
    : executor_(std::move(executor)), options_(std::move(options)) {}

Connection::~Connection() = default;

Result<std::shared_ptr<Connection>> Connection::start(asio::any_io_executor executor,
                                                      const process::Command& command,
                                                      Options options) {
  // The agent leads a group of its own, so that ending it reaches every process it starts.
  const process::Streams streams{process::Stream::Pipe, process::Stream::Pipe,
                                 process::Stream::Pipe, process::Session::NewGroup};
  auto child = process::Child::spawn(command, streams, options.live_groups);
  if (!child) {
    return internal_error(
        fmt::format("failed to start {}: {}", command.program, child.error().text()));
  }
  std::shared_ptr<Connection> connection(new Connection(executor, std::move(options)));
  connection->child_pid_ = child->pid();
  connection->io_ = std::make_unique<Io>(executor, std::move(child).value());
  asio::co_spawn(
      executor,
      log_stderr(connection->io_->err, connection->options_.name, connection->stderr_tail_),
      asio::detached);
  asio::co_spawn(executor, connection->read_loop(connection),
                 [connection](std::exception_ptr escaped) {
                   if (escaped) connection->reading_failed(escaped);
                 });
  return connection;
}

asio::awaitable<void> Connection::read_loop(std::shared_ptr<Connection> self) {
  std::string buffer;
  std::array<char, 64 * 1024> chunk;
  for (;;) {
    auto [error, size] = co_await io_->out.async_read_some(asio::buffer(chunk), as_result);
    if (closed_) co_return;
    if (error) {
      transport_closed(error == asio::error::eof
                           ? internal_error("the agent closed the connection")
                           : internal_error("reading from the agent failed: " + error.message()));
      co_return;
    }
    buffer.append(chunk.data(), size);
    std::size_t start = 0;
    for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
      handle_line(std::string_view(buffer).substr(start, end - start));
      if (closed_) co_return;
    }
    buffer.erase(0, start);
    if (buffer.size() > kMaxMessageBytes) {
      transport_closed(internal_error(
          fmt::format("the agent sent a message larger than {} bytes", kMaxMessageBytes)));
      co_return;
    }
  }
}

void Connection::handle_line(std::string_view line) {
  line = trim(line);
  if (line.empty()) return;
  auto parsed = jsonrpc::parse(line);
  if (!parsed) {
    const jsonrpc::Invalid invalid = std::move(parsed).error();
    std::fprintf(stderr, "%s: the agent sent a line that is not a JSON-RPC message: %s\n",
                 options_.name.c_str(), invalid.error.message.c_str());
    if (!fail_answered_request(invalid)) write(invalid.response());
    return;
  }
  handle_message(std::move(parsed).value());
}

bool Connection::fail_answered_request(const jsonrpc::Invalid& invalid) {
  if (!invalid.meant_as_answer || !invalid.id || !invalid.id->is_number()) return false;
  const auto found = waiting_.find(invalid.id->number());
  if (found == waiting_.end()) return false;
  auto done = std::move(found->second);
  waiting_.erase(found);
  done(invalid.error);
  return true;
}

void Connection::handle_message(jsonrpc::Message message) {
  if (auto* response = std::get_if<jsonrpc::Response>(&message)) {
    if (!response->id || !response->id->is_number()) return;
    const auto found = waiting_.find(response->id->number());
    if (found == waiting_.end()) return;
    auto done = std::move(found->second);
    waiting_.erase(found);
    if (response->is_error()) {
      done(response->error());
    } else {
      done(response->result());
    }
    return;
  }
  if (auto* request = std::get_if<jsonrpc::Request>(&message)) {
    const auto handler = options_.requests.find(request->method);
    if (handler == options_.requests.end()) {
      (void)respond_error(request->id, Error::method_not_found());
      return;
    }
    if (auto handled = handler->second(*request); !handled) {
      (void)respond_error(request->id, std::move(handled).error());
    }
    return;
  }
  auto& notification = std::get<jsonrpc::Notification>(message);
  if (const auto handler = options_.notifications.find(notification.method);
      handler != options_.notifications.end()) {
    handler->second(notification);
  }
}

void Connection::send_request(const std::string& method, json::value params,
                              std::function<void(Answer)> done) {
  if (closed_) {
    done(internal_error("the connection to the agent is closed"));
    return;
  }
  const std::int64_t id = next_id_++;
  waiting_.emplace(id, std::move(done));
  write(jsonrpc::Request{jsonrpc::Id(id), method, std::move(params)});
}

asio::awaitable<Connection::Answer> Connection::request(const std::string& method,
                                                        json::value params) {
  auto self = shared_from_this();
  auto answer = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Answer)>(
      [this, &method, &params](auto handler) {
        // The waiter is resumed in place, on this strand, before the next message is looked at.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        send_request(method, std::move(params), [executor = executor_, shared](Answer result) {
          asio::dispatch(executor, [shared, result = std::move(result)]() mutable {
            std::move (*shared)(std::move(result));
          });
        });
      },
      asio::use_awaitable);
  co_return answer;
}

Result<void> Connection::notify(const std::string& method, json::value params) {
  if (closed_) return internal_error("the connection to the agent is closed");
  write(jsonrpc::Notification{method, std::move(params)});
  return {};
}

Result<void> Connection::respond(const jsonrpc::Id& id, json::value result) {
  if (closed_) return internal_error("the connection to the agent is closed");
  write(jsonrpc::Response::success(id, std::move(result)));
  return {};
}

Result<void> Connection::respond_error(const jsonrpc::Id& id, Error error) {
  if (closed_) return internal_error("the connection to the agent is closed");
  write(jsonrpc::Response::failure(id, std::move(error)));
  return {};
}

void Connection::write(const jsonrpc::Message& message) {
  if (closed_) return;
  io_->queued.push_back(jsonrpc::serialize(message) + "\n");
  pump_writes();
}

void Connection::pump_writes() {
  if (closed_ || io_->writing || io_->queued.empty()) return;
  io_->writing = true;
  asio::async_write(
      io_->in, asio::buffer(io_->queued.front()),
      [self = shared_from_this()](boost::system::error_code error, std::size_t) {
        if (self->closed_) return;
        self->io_->writing = false;
        if (error) {
          self->transport_closed(internal_error("writing to the agent failed: " + error.message()));
          return;
        }
        self->io_->queued.pop_front();
        self->pump_writes();
      });
}

void Connection::reading_failed(std::exception_ptr escaped) {
  std::string what = "unknown error";
  try {
    std::rethrow_exception(escaped);
  } catch (const std::exception& failure) {
    what = failure.what();
  } catch (...) {
  }
  std::fprintf(stderr, "%s: reading the agent's messages failed: %s\n", options_.name.c_str(),
               what.c_str());
  // Whatever stopped the reader, nothing more will be read: every waiter must hear of it.
  transport_closed(internal_error("reading the agent's messages failed: " + what));
}

void Connection::transport_closed(Error reason) {
  if (closed_) return;
  agent_ended_ = true;
  auto notify_closed = options_.on_transport_closed;
  close(reason);
  if (notify_closed) notify_closed(reason);
}

void Connection::close(const Error& reason) {
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ignored;
  io_->in.close(ignored);
  io_->out.close(ignored);
  io_->queued.clear();
  asio::co_spawn(executor_,
                 end_child(std::move(io_->child), io_->err, stderr_tail_, options_.grace),
                 asio::detached);
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& [id, done] : waiting) done(reason);
}

std::vector<std::string> Connection::stderr_tail() const {
  return {stderr_tail_->lines.begin(), stderr_tail_->lines.end()};
}

asio::awaitable<void> Connection::wait_for_stderr_end(std::chrono::milliseconds limit) {
  co_await poll_until([tail = stderr_tail_] { return tail->ended; }, limit);
}

}  // namespace acp

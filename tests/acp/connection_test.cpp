// The ACP stdio peer against the scripted agent built on the published ACP SDK.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "acp/connection.hpp"
#include "acp/messages.hpp"
#include "process/command.hpp"

namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using namespace std::chrono_literals;

// One io_context run by a thread, and the strand that a connection lives on.
class Loop {
 public:
  // The work guard keeps io_.run() from returning while nothing is queued, so the thread stays up
  // between run calls.
  Loop() : guard_(io_.get_executor()), strand_(asio::make_strand(io_)) {
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Loop() {
    // Dropping the guard and stopping the context lets run() return, so the join does not wait on
    // leftover work.
    guard_.reset();
    io_.stop();
    thread_.join();
  }
  asio::any_io_executor strand() { return strand_; }

  // Spawns the coroutine made by factory on the strand and blocks the test thread on the future;
  // an exception thrown inside is rethrown here by get.
  template <class Factory>
  auto run(Factory factory) {
    return asio::co_spawn(strand_, factory(), asio::use_future).get();
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  asio::strand<asio::io_context::executor_type> strand_;
  std::thread thread_;
};

// A process's state letter from /proc ('Z' for a zombie), and its parent; nothing once it is gone.
struct ProcessState {
  char state;
  pid_t parent;
};
// The command name is in parentheses and may hold spaces or ')', so parsing starts after the last
// ')': for "42 (node) S 7 ..." the state is two bytes on ('S') and the parent pid starts four
// bytes on (7).
std::optional<ProcessState> process_state(pid_t pid) {
  std::string text;
  try {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return std::nullopt;  // the process went away while its entry was being read
  }
  // Reading a vanished process's entry yields no text, which is taken as the process being gone.
  if (text.empty()) return std::nullopt;
  const auto after_name = text.rfind(')');
  char state = text.at(after_name + 2);
  pid_t parent = std::stoi(text.substr(after_name + 4));
  return ProcessState{state, parent};
}

// Gone, or (having been orphaned) a zombie that only its new parent can collect; never running,
// and never a zombie of ours.
bool ended(pid_t pid) {
  auto state = process_state(pid);
  // A zombie whose parent is still this test process does not count, so a check that the
  // connection reaped its agent cannot pass early.
  return !state || (state->state == 'Z' && state->parent != ::getpid());
}

// Polls every 20 ms until the deadline, then checks once more so an end during the last sleep
// still counts.
bool eventually_ended(pid_t pid, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ended(pid)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return ended(pid);
}

// The name prefixes the agent's forwarded standard-error lines, as "long: agent: ..." in the
// standard-error test shows.
acp::Connection::Options named(const char* name) {
  acp::Connection::Options options;
  options.name = name;
  return options;
}

class AcpConnection : public ::testing::Test {
 protected:
  // SIGPIPE is ignored so writing to an agent that has exited returns an error instead of killing
  // the test process.
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    // The pid and test name keep each test's log apart, and removing it first drops entries from
    // an earlier run.
    log_path_ = std::filesystem::temp_directory_path() /
                ("acp-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
    std::filesystem::remove(log_path_);
  }
  void TearDown() override { std::filesystem::remove(log_path_); }

  // The scripted agent takes its behaviour from TEST_AGENT and appends one JSON object per line to
  // the log, which logged() reads back.
  process::Command agent(const char* script) {
    return process::Command(NODE_PROGRAM, {TEST_AGENT_PATH})
        .env("TEST_AGENT", script)
        .env("TEST_AGENT_LOG", log_path_.string());
  }

  // The agent's log entries with the given event name.
  std::vector<json::object> logged(const std::string& event) {
    std::vector<json::object> entries;
    std::ifstream file(log_path_);
    for (std::string line; std::getline(file, line);) {
      // A log line that is not a JSON object with an event field throws here and fails the test.
      auto entry = json::parse(line).as_object();
      if (entry.at("event").as_string() == event) entries.push_back(entry);
    }
    return entries;
  }

  // A failed start is recorded as a non-fatal failure with its message and yields nullptr, which
  // each caller's ASSERT_TRUE then stops on.
  std::shared_ptr<acp::Connection> connect(const char* script, acp::Connection::Options options) {
    auto connection = acp::Connection::start(loop_.strand(), agent(script), std::move(options));
    EXPECT_TRUE(connection) << (connection ? "" : connection.error().message);
    return connection ? connection.value() : nullptr;
  }

  // Initialises and creates a session; returns its id.
  std::string open_session(const std::shared_ptr<acp::Connection>& connection) {
    // Both requests run in one coroutine on the strand, so session/new is sent only after
    // initialize has been answered.
    return loop_.run([&]() -> asio::awaitable<std::string> {
      auto initialized = co_await connection->request(
          acp::method::initialize, acp::initialize_params({"quevra-desktop", "0.7.1"}));
      EXPECT_TRUE(initialized);
      EXPECT_TRUE(acp::read_initialize_response(initialized.value())->http_mcp);
      auto created = co_await connection->request(
          acp::method::session_new, acp::to_json(acp::NewSessionRequest{"/tmp", {}, {}, {}}));
      EXPECT_TRUE(created);
      co_return acp::read_new_session_response(created.value())->session_id;
    });
  }

  void close(const std::shared_ptr<acp::Connection>& connection) {
    // close runs on the strand, like every other use of the connection.
    loop_.run([&]() -> asio::awaitable<void> {
      connection->close(acp::internal_error("done"));
      co_return;
    });
  }

  Loop loop_;
  std::filesystem::path log_path_;
};

TEST_F(AcpConnection, TurnWithUpdatesUnknownRequestsAndLinesThatAreNotJson) {
  std::vector<std::string> updates;
  auto options = named("test");
  // Each session/update is recorded as its text serialised as JSON, quotes included.
  options.notifications[acp::method::session_update] = [&](const jsonrpc::Notification& n) {
    updates.push_back(json::serialize(n.params->at("update").at("content").at("text")));
  };
  auto connection = connect(
      R"({"turns":[[{"echo":true},{"garbage":"this is not json"},{"unknownRequest":"fs/read_text_file"},)"
      R"({"notify":{"method":"$/cancel_request","params":{"requestId":0}}},)"
      R"({"notify":{"method":"x/unknown"}},{"end":"max_tokens"}]]})",
      std::move(options));
  ASSERT_TRUE(connection);
  const auto session_id = open_session(connection);
  auto answer = *loop_.run([&]() -> asio::awaitable<std::optional<acp::Connection::Answer>> {
    co_return co_await connection->request(acp::method::session_prompt,
                                           acp::prompt_params(session_id, "hello"));
  });
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*acp::read_stop_reason(answer.value()).value(), "max_tokens");
  // The second update reports the -32601 the client sent back for the request it has no handler
  // for; the non-JSON line and both notifications leave no update.
  EXPECT_EQ(updates, (std::vector<std::string>{R"("hello")", R"("unknown:-32601")"}));
  ASSERT_EQ(logged("unknown request answered").size(), 1u);
  // Index 2 skips the initialize and session/new requests logged before the prompt.
  EXPECT_EQ(logged("request").at(2).at("params").at("prompt"),
            json::parse(R"([{"type":"text","text":"hello"}])"));
  close(connection);
}

TEST_F(AcpConnection, RequestHandlersAnswerNowOrReturnTheirError) {
  std::vector<std::string> outcomes;
  int asked = 0;
  std::shared_ptr<acp::Connection> connection;
  auto options = named("test");
  options.notifications[acp::method::session_update] = [&](const jsonrpc::Notification& n) {
    outcomes.push_back(std::string(n.params->at("update").at("content").at("text").as_string()));
  };
  options.requests[acp::method::session_request_permission] =
      [&](const jsonrpc::Request& request) -> acp::Result<void> {
    // The second permission request returns an error instead of answering; the test expects that
    // error to become the failure of the waiting prompt.
    if (++asked == 2) return acp::internal_error("pending permissions lock poisoned");
    // connection is captured by reference and assigned by connect below; the handler runs only
    // after that, once the turn has started.
    return connection->respond(request.id, acp::to_json(acp::PermissionOutcome::selected("ok")));
  };
  connection = connect(R"({"turns":[[{"permission":{"toolCall":{"toolCallId":"a"},"options":[]}},)"
                       R"({"permission":{"toolCall":{"toolCallId":"b"},"options":[]}}]]})",
                       std::move(options));
  ASSERT_TRUE(connection);
  const auto session_id = open_session(connection);
  auto answer = *loop_.run([&]() -> asio::awaitable<std::optional<acp::Connection::Answer>> {
    co_return co_await connection->request(acp::method::session_prompt,
                                           acp::prompt_params(session_id, "x"));
  });
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "pending permissions lock poisoned");
  EXPECT_EQ(outcomes,
            (std::vector<std::string>{R"(outcome:{"outcome":"selected","optionId":"ok"})"}));
  close(connection);
}

TEST_F(AcpConnection, ClosingEndsTheAgentAndEveryProcessOfItsGroup) {
  struct Case {
    const char* script;
    std::chrono::milliseconds grace;
  } cases[] = {
      {R"({"spawnChild":true})", 3s},
      // Ignores SIGTERM and the end of its input: only the kill after the grace period ends it.
      {R"({"spawnChild":true,"stubborn":true})", 300ms},
  };
  for (const auto& c : cases) {
    // Each case clears the log so logged() finds only this agent's entries.
    std::filesystem::remove(log_path_);
    auto options = named("test");
    // The second case uses a short grace because its agent ends only when killed after the grace
    // period.
    options.grace = c.grace;
    auto connection = connect(c.script, std::move(options));
    ASSERT_TRUE(connection);
    open_session(connection);
    const pid_t agent_pid = connection->child_pid();
    const pid_t child_pid = static_cast<pid_t>(logged("child").at(0).at("childPid").as_int64());
    // The agent leading its own process group is what lets closing reach the child it spawned.
    EXPECT_EQ(logged("start").at(0).at("pgid").as_int64(), agent_pid) << "a group of its own";
    close(connection);
    EXPECT_TRUE(eventually_ended(agent_pid)) << c.script;
    EXPECT_TRUE(eventually_ended(child_pid)) << c.script;
    // ended() would also accept a zombie with another parent; here the entry must be gone, so the
    // connection has waited for its own child.
    EXPECT_FALSE(process_state(agent_pid).has_value()) << "the agent itself is reaped";
  }
}

TEST_F(AcpConnection, AnAgentThatDiesFailsTheWaitingRequestAndReportsTheClosedTransport) {
  std::optional<std::string> closed_with;
  auto options = named("test");
  options.on_transport_closed = [&](const acp::Error& error) { closed_with = error.message; };
  auto connection = connect(R"({"turns":[[{"crash":3}]]})", std::move(options));
  ASSERT_TRUE(connection);
  const auto session_id = open_session(connection);
  const pid_t agent_pid = connection->child_pid();
  auto answer = *loop_.run([&]() -> asio::awaitable<std::optional<acp::Connection::Answer>> {
    co_return co_await connection->request(acp::method::session_prompt,
                                           acp::prompt_params(session_id, "x"));
  });
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "the agent closed the connection");
  // The owner hears of the closed transport on the strand, after the waiting requests failed.
  auto heard =
      loop_.run([&]() -> asio::awaitable<std::optional<std::string>> { co_return closed_with; });
  EXPECT_EQ(heard, "the agent closed the connection");
  EXPECT_TRUE(connection->closed());
  // Once the transport is closed, a new request and a notification both fail instead of waiting.
  auto late = *loop_.run([&]() -> asio::awaitable<std::optional<acp::Connection::Answer>> {
    co_return co_await connection->request(acp::method::session_prompt,
                                           acp::prompt_params(session_id, "y"));
  });
  EXPECT_FALSE(late);
  EXPECT_FALSE(connection->notify(acp::method::session_cancel, acp::cancel_params(session_id)));
  EXPECT_TRUE(eventually_ended(agent_pid));
  EXPECT_FALSE(process_state(agent_pid).has_value());
}

// A prompt's answer within a limit; nothing when the connection left it waiting.
std::optional<acp::Connection::Answer> prompt_within(Loop& loop,
                                                     const std::shared_ptr<acp::Connection>& c,
                                                     const std::string& session_id,
                                                     std::chrono::milliseconds limit) {
  // The coroutine holds its own copies of the pointer and id, since it may still be pending on the
  // strand after a timeout returns here.
  auto answer = asio::co_spawn(
      loop.strand(),
      [c, session_id]() -> asio::awaitable<std::optional<acp::Connection::Answer>> {
        co_return co_await c->request(acp::method::session_prompt,
                                      acp::prompt_params(session_id, "x"));
      },
      asio::use_future);
  // A timeout returns nothing, so a request the connection never answers fails the test instead of
  // hanging it.
  if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

TEST_F(AcpConnection, AMessageWithAnOutOfRangeCodeIsAnsweredAsInvalidAndReadingGoesOn) {
  std::vector<std::string> updates;
  auto options = named("test");
  options.notifications[acp::method::session_update] = [&](const jsonrpc::Notification& n) {
    updates.push_back(std::string(n.params->at("update").at("content").at("text").as_string()));
  };
  // The non-JSON-looking line is an error answer whose code is one past the largest signed 64-bit
  // value; the reader must reject it and go on, so the echo and the end of turn still arrive.
  auto connection = connect(
      R"({"turns":[[{"garbage":"{\"jsonrpc\":\"2.0\",\"id\":0,\"error\":{\"code\":9223372036854775808,\"message\":\"m\"}}"},)"
      R"({"echo":true},{"end":"end_turn"}]]})",
      std::move(options));
  ASSERT_TRUE(connection);
  const auto session_id = open_session(connection);
  auto answer = prompt_within(loop_, connection, session_id, 10s);
  ASSERT_TRUE(answer) << "the prompt was never answered";
  ASSERT_TRUE(*answer) << answer->error().message;
  EXPECT_EQ(updates, (std::vector<std::string>{"x"}));
  close(connection);
}

TEST_F(AcpConnection, AnInvalidAnswerFailsTheRequestItAnswersWithTheReason) {
  struct Case {
    const char* line;
    const char* reason;
  };
  // 1e400 overflows a double, 18446744073709551616 is too large even for unsigned 64-bit,
  // 9223372036854775808 fits unsigned but not signed 64-bit and so gets its own reason, and
  // -32000.5 is not whole.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":0,"error":{"code":1e400,"message":"m"}})",
       "error.code must be an integer"},
      {R"({"jsonrpc":"2.0","id":0,"error":{"code":18446744073709551616,"message":"m"}})",
       "error.code must be an integer"},
      {R"({"jsonrpc":"2.0","id":0,"error":{"code":9223372036854775808,"message":"m"}})",
       "error.code must be an integer in the 64-bit signed range"},
      {R"({"jsonrpc":"2.0","id":0,"error":{"code":-32000.5,"message":"m"}})",
       "error.code must be an integer"},
      {R"({"jsonrpc":"2.0","id":0,"error":{"code":1}})", "error.message must be a string"},
      {R"({"jsonrpc":"1.0","id":0,"result":{}})", "jsonrpc must be \"2.0\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // initializeLine makes the agent answer initialize with this raw line.
    const std::string script = json::serialize(json::object{{"initializeLine", c.line}});
    auto connection = connect(script.c_str(), named("test"));
    ASSERT_TRUE(connection);
    auto answer = asio::co_spawn(
        loop_.strand(),
        [connection]() -> asio::awaitable<std::optional<acp::Connection::Answer>> {
          co_return co_await connection->request(
              acp::method::initialize, acp::initialize_params({"quevra-desktop", "0.7.1"}));
        },
        asio::use_future);
    // Waiting with a limit turns an initialize that is never answered into a failure instead of a
    // hang.
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "initialize waits on";
    const auto initialized = *answer.get();
    ASSERT_FALSE(initialized);
    EXPECT_EQ(initialized.error().code, jsonrpc::code::invalid_request);
    EXPECT_EQ(initialized.error().message, c.reason);
    close(connection);
  }
}

TEST_F(AcpConnection, AnythingThatEscapesTheReaderFailsTheWaitingRequests) {
  std::optional<std::string> closed_with;
  auto options = named("test");
  // The exception escapes the reader, which must close the transport and fail the prompt that hang
  // leaves waiting.
  options.notifications[acp::method::session_update] = [](const jsonrpc::Notification&) {
    throw std::runtime_error("handler broke");
  };
  options.on_transport_closed = [&](const acp::Error& error) { closed_with = error.message; };
  auto connection = connect(R"({"turns":[[{"echo":true},{"hang":true}]]})", std::move(options));
  ASSERT_TRUE(connection);
  const auto session_id = open_session(connection);
  const pid_t agent_pid = connection->child_pid();
  auto answer = prompt_within(loop_, connection, session_id, 10s);
  ASSERT_TRUE(answer) << "the prompt was never answered";
  ASSERT_FALSE(*answer);
  // The handler's exception text is kept, prefixed to say the reader failed.
  EXPECT_EQ(answer->error().message, "reading the agent's messages failed: handler broke");
  auto heard =
      loop_.run([&]() -> asio::awaitable<std::optional<std::string>> { co_return closed_with; });
  EXPECT_EQ(heard, "reading the agent's messages failed: handler broke");
  EXPECT_TRUE(eventually_ended(agent_pid));
}

TEST_F(AcpConnection, StandardErrorIsDrainedWholeAndItsLongLinesAreCut) {
  // 2 MiB lines would fill the pipe many times over: the agent answers only if they are drained.
  auto connection =
      connect(R"({"turns":[[{"stderr":{"bytes":2097152}},{"stderr":{"bytes":65536}},)"
              R"({"stderr":{"bytes":3145728}},{"stderr":{"text":"after"}},{"end":"end_turn"}]]})",
              named("long"));
  ASSERT_TRUE(connection);
  const auto session_id = open_session(connection);
  // A line of exactly 65536 bytes passes whole; each longer line keeps its first 65536 bytes
  // followed by a notice that it was cut.
  const std::string whole = "long: agent: " + std::string(65536, 'x') + "\n";
  const std::string cut =
      whole + "long: an agent's line of standard error was longer than 65536 bytes and was cut\n";
  // The 2 MiB line is cut, the 64 KiB line stays whole, the 3 MiB line is cut, and the short last
  // line follows.
  const std::string expected = cut + whole + cut + "long: agent: after\n";
  ::testing::internal::CaptureStderr();
  auto answer = prompt_within(loop_, connection, session_id, 20s);
  // The last line is written before the answer is sent, but read on its own stream: wait until
  // the captured standard error (a file while captured) has grown to the expected length.
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline;) {
    struct stat captured {};
    // The captured file's size is compared with the expected text's length to know when all lines
    // have been forwarded.
    if (::fstat(STDERR_FILENO, &captured) == 0 &&
        static_cast<std::size_t>(captured.st_size) >= expected.size())
      break;
    std::this_thread::sleep_for(20ms);
  }
  const std::string written = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer) << "the agent blocked on its standard error";
  ASSERT_TRUE(*answer) << answer->error().message;
  EXPECT_EQ(written, expected);
  close(connection);
}

TEST_F(AcpConnection, AProgramThatCannotStartFailsTheConnection) {
  auto connection = acp::Connection::start(
      loop_.strand(), process::Command("/nonexistent/npx", {"-y", "pkg"}), named("test"));
  ASSERT_FALSE(connection);
  // -32603 is the JSON-RPC internal error code; the message includes the system's text and errno
  // for the missing program.
  EXPECT_EQ(connection.error().code, -32603);
  EXPECT_EQ(connection.error().message,
            "failed to start /nonexistent/npx: No such file or directory (os error 2)");
}

}  // namespace

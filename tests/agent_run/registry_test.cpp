// The run registry and the five control functions, with sessions played by the test.
#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "agent_run/agent_runs.hpp"

namespace {

using namespace agent_run;
using error::Error;

// Fixture with run-1 registered to a control channel and pending-permission table that the test
// keeps. This lets the test act as the session on the other end. The constructor checks that the
// insert succeeded.
struct Registered {
  AgentRuns runs;
  std::shared_ptr<ControlChannel> control = std::make_shared<ControlChannel>();
  std::shared_ptr<PendingPermissions> pending = std::make_shared<PendingPermissions>();
  Registered() { EXPECT_TRUE(runs.insert("run-1", ActiveRun{control, pending})); }

  // A pending request as the permission handler stores it; the receiver stands for its task.
  runtime::Oneshot<std::string>::Receiver ask(const std::string& id) {
    auto [sender, receiver] = runtime::Oneshot<std::string>::make();
    // Senders are only touched under the table's mutex, here and when the test inspects the map.
    std::lock_guard lock(pending->mutex);
    pending->senders.emplace(id, std::move(sender));
    return std::move(receiver);
  }
};

// Runs the receiver's coroutine to completion on a private io_context and returns what it got.
// nullopt means the sender went away without sending.
std::optional<std::string> received(runtime::Oneshot<std::string>::Receiver& receiver) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, receiver.receive(), boost::asio::use_future);
  io.run();
  return future.get();
}

// Each of the five control functions is called with an id that was never inserted. Each must give
// the same refused error naming that id. The last check confirms none of them registers the id as
// a side effect.
TEST(AgentRuns, CommandsForUnknownRunsAreRefusedWithTheRunId) {
  AgentRuns runs;
  const Error expected = Error::refused("no active run: nope");
  struct Case {
    const char* command;
    error::Result<void> result;
  } cases[] = {
      {"stop", send_run_control(runs, "nope", {RunControl::Stop{}})},
      {"message", send_run_control(runs, "nope", {RunControl::Message{"hi"}})},
      {"interrupt", interrupt_agent_chat(runs, "nope")},
      {"config", set_agent_chat_config(runs, "nope", "model", "opus")},
      {"permission", send_agent_permission(runs, "nope", "pr-1", "allow")},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.command;
    EXPECT_EQ(c.result.error(), expected) << c.command;
  }
  EXPECT_FALSE(runs.contains("nope"));
}

// Messages, config changes, interrupts and stops share one channel and come out in sending order.
// After the session closes the channel, a send to a still-registered run fails as no longer
// active. Once the run is removed, it is refused as unknown, which tells the two cases apart.
TEST(AgentRuns, ControlMessagesArriveInOrderUntilTheSessionStopsReading) {
  Registered run;
  EXPECT_TRUE(send_run_control(run.runs, "run-1", {RunControl::Message{"one"}}));
  EXPECT_TRUE(set_agent_chat_config(run.runs, "run-1", "model", "haiku"));
  EXPECT_TRUE(interrupt_agent_chat(run.runs, "run-1"));
  EXPECT_TRUE(send_run_control(run.runs, "run-1", {RunControl::Stop{}}));
  auto first = run.control->try_receive();
  ASSERT_TRUE(first && std::holds_alternative<RunControl::Message>(first->kind));
  EXPECT_EQ(std::get<RunControl::Message>(first->kind).text, "one");
  auto second = run.control->try_receive();
  ASSERT_TRUE(second && std::holds_alternative<RunControl::SetConfig>(second->kind));
  EXPECT_EQ(std::get<RunControl::SetConfig>(second->kind).config_id, "model");
  EXPECT_EQ(std::get<RunControl::SetConfig>(second->kind).value, "haiku");
  EXPECT_TRUE(std::holds_alternative<RunControl::Interrupt>(run.control->try_receive()->kind));
  EXPECT_TRUE(std::holds_alternative<RunControl::Stop>(run.control->try_receive()->kind));

  run.control->close();
  auto late = send_run_control(run.runs, "run-1", {RunControl::Stop{}});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), Error::failed("agent run is no longer active"));
  run.runs.remove("run-1");
  EXPECT_EQ(send_run_control(run.runs, "run-1", {RunControl::Stop{}}).error(),
            Error::refused("no active run: run-1"));
}

// A second insert under the same id is refused and leaves the first entry in place. The stop
// landing on the original channel shows this.
TEST(AgentRuns, ARunIdIsRegisteredOnce) {
  Registered run;
  auto again = run.runs.insert("run-1", ActiveRun{std::make_shared<ControlChannel>(),
                                                  std::make_shared<PendingPermissions>()});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), Error::refused("run already in progress: run-1"));
  // The first run's channel is still the registered one.
  EXPECT_TRUE(send_run_control(run.runs, "run-1", {RunControl::Stop{}}));
  EXPECT_TRUE(run.control->try_receive().has_value());
}

// The choice is passed on verbatim even if it was never among the offered options. Delivering it
// removes the pending entry, so a second answer for the same id is refused as unknown.
TEST(AgentRuns, APermissionChoiceIsDeliveredOnceAndExactly) {
  Registered run;
  auto receiver = run.ask("pr-1");
  EXPECT_TRUE(send_agent_permission(run.runs, "run-1", "pr-1", "never-offered"));
  EXPECT_EQ(received(receiver), "never-offered");
  EXPECT_EQ(send_agent_permission(run.runs, "run-1", "pr-1", "allow").error(),
            Error::refused("no pending permission: pr-1"));
}

// clear() drops every sender, so the waiting receiver sees nullopt and the id becomes unknown. A
// receiver destroyed or closed while its sender is still registered makes delivery fail as no
// longer active.
TEST(AgentRuns, DroppedAndAbandonedRequests) {
  Registered run;
  auto dropped = run.ask("pr-1");
  run.pending->clear();
  EXPECT_EQ(received(dropped), std::nullopt) << "its task answers \"cancelled\"";
  EXPECT_EQ(send_agent_permission(run.runs, "run-1", "pr-1", "allow").error(),
            Error::refused("no pending permission: pr-1"));

  { auto gone = run.ask("pr-2"); }  // the waiting task has ended
  EXPECT_EQ(send_agent_permission(run.runs, "run-1", "pr-2", "allow").error(),
            Error::failed("agent run is no longer active"));

  auto ended = run.ask("pr-3");
  ended.close();  // the session has ended while its entry is still registered
  EXPECT_EQ(send_agent_permission(run.runs, "run-1", "pr-3", "allow").error(),
            Error::failed("agent run is no longer active"));
  EXPECT_EQ(received(ended), std::nullopt);
  // The failed deliveries for pr-2 and pr-3 still removed their entries, so the table ends empty.
  std::lock_guard lock(run.pending->mutex);
  EXPECT_TRUE(run.pending->senders.empty()) << "the request stays removed";
}

}  // namespace

/*
 * Checks how an app delivers a call whose command handler throws. A recording app gets hooks whose
 * command handler throws in different ways, and a separate shell command handler that always
 * throws. Each call is made through an Invocation whose responder records every answer. The test
 * expects exactly one answer per call. A failure answer must also appear on stderr as the same
 * message followed by a newline.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "support/recording_app.hpp"

namespace {

namespace json = boost::json;

// One recorded answer: the ok flag and the answer's JSON text. The defaulted == lets whole vectors
// of answers be compared.
struct Answered {
  bool ok;
  std::string text;
  friend bool operator==(const Answered&, const Answered&) = default;
};

// The responder captures answers by reference, so the vector must outlive any answer made through
// this invocation.
shell::Invocation call_of(std::string command, std::vector<Answered>& answers) {
  return shell::Invocation{
      .command = std::move(command),
      .args = {},
      .window = "main",
      .origin = "app://localhost",
      .responder = shell::Responder([&answers](bool ok, shell::JsonText text) {
        answers.push_back({ok, std::move(text).joined()});
      }),
      .channel_sink = nullptr,
  };
}

// A command that throws instead of answering fails its call, once, and the program goes on;
// one that had answered before it threw keeps its answer.
TEST(Deliver, ACommandThatThrowsIsAnsweredWithTheFailure) {
  test_support::RecordingApp app;
  shell::Hooks hooks;
  // answers_then_throws resolves first and then falls through to the runtime_error throw. Its
  // expected answer is the earlier success alone, with no second answer. throws_something_else
  // throws an int, which has no message, so its failure text has no ": ..." suffix.
  hooks.command = [](shell::App&, shell::Invocation invocation) -> bool {
    if (invocation.command == "answers_then_throws") invocation.responder.resolve(json::value(1));
    if (invocation.command == "throws_something_else") throw 7;
    throw std::runtime_error("boom");
  };
  app.set_hooks(std::move(hooks));
  // The plugin:menu|new case expects this handler's exception message, so that command reaches
  // this handler rather than the hook.
  app.set_shell_command_handler(
      [](shell::App&, shell::Invocation) { throw std::length_error("basic_string::_M_create"); });

  struct Case {
    const char* command;
    Answered expected;
  };
  const Case cases[] = {
      {"throws", {false, R"("command throws failed: boom")"}},
      {"throws_something_else", {false, R"("command throws_something_else failed")"}},
      {"answers_then_throws", {true, "1"}},
      {"plugin:menu|new", {false, R"("command plugin:menu|new failed: basic_string::_M_create")"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<Answered> answers;
    testing::internal::CaptureStderr();
    app.deliver(call_of(c.command, answers));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answers, std::vector<Answered>{c.expected});
    // The stderr line is the failure answer's JSON string, decoded, plus a newline.
    if (!c.expected.ok)
      EXPECT_EQ(errors, std::string(json::parse(c.expected.text).as_string()) + "\n");
  }
}

}  // namespace

// The updater part: each call runs on the blocking pool, since it waits on the network or the
// disk, and answers on the main thread.
#include <fmt/format.h>

#include "runtime/runtime.hpp"
#include "shell_commands/call.hpp"
#include "updater/page_json.hpp"
#include "updater/updater.hpp"

namespace shell_commands {

namespace json = boost::json;

namespace {

using Work = std::function<Answer(updater::Updater&)>;

// The download's progress goes to the page's channel.
updater::DownloadEvents channel_events(shell::Channel channel) {
  // Each progress message from `page_events` is sent on the page's channel. The channel is
  // captured by value, so it goes with the work to the pool thread.
  return updater::page_events([channel](const json::value& message) { channel.send(message); });
}

// A fault in the work answers the call; thrown on a pool thread it would end the program.
Answer guarded(const Work& work, updater::Updater& updater, const std::string& command) {
  // `catch (...)` turns any exception into a failure whose text names the command.
  try {
    return work(updater);
  } catch (...) {
    return error::Error::failed(shell::command_failure_text(command, std::current_exception()));
  }
}

void run_on_pool(const Call& call, shell::Responder responder, Work work) {
  const auto updater = call.state().updater;
  // Without an updater the call is rejected at once, and nothing is submitted to the pool.
  if (!updater) return responder.reject(json::value("the updater is not set up"));
  // The app is captured as a raw pointer, so it must outlive both the pooled task and the answer
  // it posts.
  shell::App* app = &call.app();
  app->runtime().pool().submit(
      [app, updater, responder, work = std::move(work), command = call.command()] {
        // The answer is computed on the pool thread, and `post` delivers the resolve or reject to
        // the main thread.
        auto answer = std::make_shared<Answer>(guarded(work, *updater, command));
        app->post([responder, answer] {
          if (*answer) return responder.resolve(**answer);
          responder.reject(json::value(answer->error().display()));
        });
      });
}

error::Result<shell::Channel> event_channel(const Call& call) {
  auto channel = call.channel(call.find("onEvent"));
  // Calls that need "onEvent" reject here, before any pool work, when it does not name a channel.
  if (!channel) return call.invalid("onEvent", "expected a channel");
  return std::move(*channel);
}

void check(const Call& call, shell::Responder responder) {
  // The check's result is also converted by `update_json` on the pool thread.
  run_on_pool(call, responder,
              [](updater::Updater& u) -> Answer { return updater::update_json(TRY(u.check())); });
}

void download(const Call& call, shell::Responder responder) {
  auto channel = event_channel(call);
  if (!channel) return responder.reject(json::value(channel.error().display()));
  run_on_pool(call, responder, [events = channel_events(*channel)](updater::Updater& u) -> Answer {
    TRY(u.download(events));
    return json::value(nullptr);
  });
}

void install(const Call& call, shell::Responder responder) {
  // `install` takes no channel, so no progress reaches the page.
  run_on_pool(call, responder, [](updater::Updater& u) -> Answer {
    TRY(u.install());
    return json::value(nullptr);
  });
}

void download_and_install(const Call& call, shell::Responder responder) {
  auto channel = event_channel(call);
  if (!channel) return responder.reject(json::value(channel.error().display()));
  run_on_pool(call, responder, [events = channel_events(*channel)](updater::Updater& u) -> Answer {
    TRY(u.download_and_install(events));
    return json::value(nullptr);
  });
}

}  // namespace

DeferredBody find_updater_command(std::string_view name) {
  if (name == "check") return &check;
  if (name == "download") return &download;
  if (name == "install") return &install;
  if (name == "download_and_install") return &download_and_install;
  return nullptr;
}

}  // namespace shell_commands

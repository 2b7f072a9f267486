// A windowed program on the shell library whose commands are test producers: streams on a
// channel from another thread, held channels, answers and failures. It shows the app's own page
// with its own grants, so the bridge is the real one; none of this is in the product's
// dispatcher.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/json.hpp>

#include "context/app_context.hpp"
#include "runtime/runtime.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell_commands/shell_commands.hpp"

// The calls into WebKit made off the main thread so far (main_thread_check.cpp).
extern "C" long quevra_main_thread_faults();

namespace {

namespace json = boost::json;

struct TestState {
  std::mutex mutex;
  std::optional<shell::Channel> held;
};

std::optional<shell::Channel> channel_arg(const shell::Invocation& call, const char* key) {
  const auto* ref = call.args.if_contains(key);
  if (!ref || !ref->is_object() || !ref->get_object().contains("__channel")) return std::nullopt;
  const auto& id = ref->get_object().at("__channel");
  return shell::Channel(id.is_string() ? std::string(id.get_string()) : json::serialize(id),
                        call.channel_sink());
}

std::int64_t number_arg(const shell::Invocation& call, const char* key) {
  const auto* v = call.args.if_contains(key);
  return v && v->is_int64() ? v->get_int64() : 0;
}

// Sends `count` messages from a thread of its own, then answers from that thread: the answer
// is queued after every message.
void stream(shell::Invocation call) {
  auto channel = channel_arg(call, "onMessage");
  if (!channel) return call.responder.reject(json::value("stream needs onMessage"));
  const auto count = number_arg(call, "count");
  const bool bytes = call.args.contains("bytes");
  std::thread([call = std::move(call), channel = *channel, count, bytes] {
    std::int64_t failed = 0;
    for (std::int64_t i = 0; i < count; ++i) {
      bool sent;
      if (bytes) {
        const std::uint8_t chunk[4] = {static_cast<std::uint8_t>(i),
                                       static_cast<std::uint8_t>(i >> 8), 0xff, 0};
        sent = channel.send_bytes(chunk);
      } else {
        sent = channel.send(json::object{{"i", i}});
      }
      if (!sent) ++failed;
    }
    call.responder.resolve(json::object{{"sent", count - failed}, {"failed", failed}});
  }).detach();
}

// Holds the main thread while another thread sends `count` chunks, as a capture's stop holds it
// while it joins the audio delivery thread: it can only answer if no send waits for the main
// thread.
void stream_while_held(shell::Invocation call) {
  auto channel = channel_arg(call, "onMessage");
  if (!channel) return call.responder.reject(json::value("stream_while_held needs onMessage"));
  const auto count = number_arg(call, "count");
  std::int64_t failed = 0;
  std::thread sender([&] {
    for (std::int64_t i = 0; i < count; ++i) {
      const std::uint8_t chunk[2] = {static_cast<std::uint8_t>(i),
                                     static_cast<std::uint8_t>(i >> 8)};
      if (!channel->send_bytes(chunk)) ++failed;
    }
  });
  sender.join();
  call.responder.resolve(json::object{{"sent", count - failed}, {"failed", failed}});
}

// Lets the call go unanswered on a thread of its own: the last copy of its answerer ends there.
void drop_on_thread(shell::Invocation call) {
  std::thread([call = std::move(call)]() mutable {
    shell::Invocation dropped = std::move(call);
  }).detach();
}

// Answers `value` after `ms` milliseconds, from a thread of its own.
void answer_later(shell::Invocation call) {
  const auto ms = number_arg(call, "ms");
  std::thread([call = std::move(call), ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const auto* value = call.args.if_contains("value");
    call.responder.resolve(value ? *value : json::value(nullptr));
  }).detach();
}

bool dispatch(TestState& state, shell::Invocation call) {
  const std::string& cmd = call.command;
  if (cmd == "list_vaults") {
    call.responder.resolve(json::array{});
  } else if (cmd == "ping") {
    call.responder.resolve(nullptr);
  } else if (cmd == "echo") {
    const auto* value = call.args.if_contains("value");
    call.responder.resolve(value ? *value : json::value(nullptr));
  } else if (cmd == "fail") {
    const auto* reason = call.args.if_contains("reason");
    call.responder.reject(
        json::value(std::string("test command failed: ") +
                    (reason && reason->is_string() ? std::string(reason->get_string()) : "")));
  } else if (cmd == "answer_later") {
    answer_later(std::move(call));
  } else if (cmd == "drop_on_thread") {
    drop_on_thread(std::move(call));
  } else if (cmd == "main_thread_faults") {
    call.responder.resolve(quevra_main_thread_faults());
  } else if (cmd == "stream") {
    stream(std::move(call));
  } else if (cmd == "stream_while_held") {
    stream_while_held(std::move(call));
  } else if (cmd == "hold") {
    std::lock_guard lock(state.mutex);
    state.held = channel_arg(call, "onMessage");
    call.responder.resolve(state.held.has_value());
  } else if (cmd == "send_held") {
    std::lock_guard lock(state.mutex);
    call.responder.resolve(state.held && state.held->send(json::value("late")));
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool automation = argc > 1 && std::strcmp(argv[1], "--automation") == 0;
  static const context::AppContext app_context = run::inner(context::embedded_assets());
  auto data_dir = shell::data_dir_for("com.quevra.desktop.bridge-test");
  if (!data_dir) return 1;

  shell::gtk::GtkAppOptions options;
  options.product_name = "Quevra bridge test";
  options.version = app_context.config.identity.version;
  options.identifier = "com.quevra.desktop.bridge-test";
  options.assets = &app_context.assets;
  options.configured_windows = {app_context.config.windows.front().to_options()};
  options.automation = automation;
  auto app = shell::gtk::GtkApp::create(std::make_shared<runtime::Runtime>(), *data_dir, options);
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().display().c_str());
    return 1;
  }
  auto state = std::make_shared<TestState>();
  (*app)->set_hooks({.command = [state](shell::App&, shell::Invocation call) {
    return dispatch(*state, std::move(call));
  }});
  (*app)->set_shell_command_handler(shell_commands::make_handler(
      app_context.grants,
      {options.product_name, options.version, options.identifier, options.version}));
  (*app)->run();
}

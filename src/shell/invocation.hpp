#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/error.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "shell/json_text.hpp"

namespace shell {

// The sending end of a per-call channel that a page created for one call. Copyable and safe to
// use from any thread; sends keep their order. A send fails (returns false) once the page that
// owns the channel is gone.
class Channel {
 public:
  struct Sink {
    virtual ~Sink() = default;
    virtual bool send_json(const std::string& channel_id, const boost::json::value& message) = 0;
    virtual bool send_bytes(const std::string& channel_id, std::span<const std::uint8_t> bytes) = 0;
  };

  Channel(std::string id, std::shared_ptr<Sink> sink)
      : id_(std::move(id)), sink_(std::move(sink)) {}

  const std::string& id() const { return id_; }
  bool send(const boost::json::value& message) const { return sink_->send_json(id_, message); }
  bool send_bytes(std::span<const std::uint8_t> bytes) const {
    return sink_->send_bytes(id_, bytes);
  }

 private:
  std::string id_;
  std::shared_ptr<Sink> sink_;
};

// The answer handle of one call from a page. It answers once; later answers are dropped. The
// backend is handed the answer as JSON text, written once here or by the command itself.
class Responder {
 public:
  using Deliver = std::function<void(bool ok, JsonText answer)>;

  explicit Responder(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

  // A value that JSON cannot carry rejects the call with the reason instead.
  void resolve(const boost::json::value& value) const { answer(true, value); }
  // An answer that the command wrote as JSON text itself.
  void resolve(JsonText text) const {
    if (!state_->answered.exchange(true)) state_->deliver(true, std::move(text));
  }
  void reject(const boost::json::value& value) const { answer(false, value); }
  bool answered() const { return state_->answered.load(); }

 private:
  struct State {
    explicit State(Deliver d) : deliver(std::move(d)) {}
    Deliver deliver;
    std::atomic<bool> answered{false};
  };

  void answer(bool ok, const boost::json::value& value) const {
    if (state_->answered.exchange(true)) return;
    auto text = to_json_text(value);
    if (!text) {
      ok = false;
      text = to_json_text(boost::json::value(text.error().display()));
    }
    state_->deliver(ok, JsonText{std::move(*text)});
  }

  std::shared_ptr<State> state_;
};

// One call from a page, as the shell hands it to the command handler.
struct Invocation {
  std::string command;
  boost::json::object args;
  std::string window;  // label of the calling window
  std::string origin;  // origin of the calling page
  Responder responder;
  // Turns the page's reference to a channel into a sender.
  std::function<std::shared_ptr<Channel::Sink>()> channel_sink;
  // The keys that the call's arguments held more than once, as JSON pointers into `args` (as
  // "/labels/quit"); `args` keeps the last of each.
  std::vector<std::string> repeated_keys = {};
};

// The repeated keys of a call's message text that lie inside its arguments, the value at
// `args_pointer` (as "/args"), relative to them.
std::vector<std::string> repeated_argument_keys(std::string_view message_text,
                                                std::string_view args_pointer);

// A call's message text read once: its value, and its repeated argument keys as
// repeated_argument_keys finds them.
struct CallMessage {
  boost::json::value value;
  std::vector<std::string> repeated_argument_keys;
};

// As boost::json::parse, with the repeated argument keys besides.
CallMessage read_call_message(std::string_view text, std::string_view args_pointer,
                              boost::system::error_code& failure);

}  // namespace shell

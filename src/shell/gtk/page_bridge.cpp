#include "shell/gtk/page_bridge.hpp"

#include <webkit2/webkit2.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>

#include <fmt/format.h>
#include <boost/json/serialize.hpp>

#include "shell/json_text.hpp"

namespace shell::gtk {

namespace json = boost::json;

namespace {

// How many messages one script hands the page at most. Each script runs as one task of the
// page's main thread: a flood (an agent streaming thousands of chunks a second) comes in tasks of
// a bounded size, with the page's input and frames between them, instead of in one long task.
constexpr std::size_t kMessagesPerScript = 256;

std::string base64(std::span<const std::uint8_t> bytes) {
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// Channel ids that pages make are numbers; others come back as strings.
std::string channel_id_json(const std::string& id) {
  if (!id.empty() && id.size() < 16 && id.find_first_not_of("0123456789") == std::string::npos) {
    return id;
  }
  return json::serialize(json::value(id));
}

std::string value_text(const json::value& value) {
  auto text = to_json_text(value);
  if (text) return std::move(*text);
  std::fprintf(stderr, "shell: a message for the page cannot be sent: %s\n",
               text.error().display().c_str());
  return "null";
}

// {"ok":… or {"err":… with the answer's pieces in one string, copied once, as answers can be
// megabytes; the sequence number and the closing brace are appended when it is sent.
std::string reply_text(bool ok, const JsonText& answer) {
  std::string text;
  text.reserve(8 + answer.size() + answer.size() / 8);
  text.append(ok ? R"({"ok":)" : R"({"err":)");
  append_ascii_json(text, answer.text);
  for (const auto& piece : answer.rest) append_ascii_json(text, piece);
  return text;
}

class DocumentChannelSink : public Channel::Sink {
 public:
  DocumentChannelSink(std::weak_ptr<PageBridge> bridge, PageBridge::Document document)
      : bridge_(std::move(bridge)), document_(document) {}

  bool send_json(const std::string& channel_id, const json::value& message) override {
    const auto bridge = bridge_.lock();
    return bridge && bridge->send_channel(document_, channel_id, message);
  }

  bool send_bytes(const std::string& channel_id, std::span<const std::uint8_t> bytes) override {
    const auto bridge = bridge_.lock();
    return bridge && bridge->send_channel_bytes(document_, channel_id, bytes);
  }

 private:
  std::weak_ptr<PageBridge> bridge_;
  PageBridge::Document document_;
};

// The answerer of one held call: the Responder's deliver function owns it, so that its last copy,
// wherever it goes, tells the bridge whether the call was answered.
class CallAnswerer {
 public:
  CallAnswerer(std::shared_ptr<PageBridge> bridge, PageBridge::Document document,
               PageBridge::Call call)
      : bridge_(std::move(bridge)), document_(document), call_(call) {}
  CallAnswerer(const CallAnswerer&) = delete;
  CallAnswerer& operator=(const CallAnswerer&) = delete;

  ~CallAnswerer() {
    if (!answered_.load()) {
      bridge_->send_reply(document_, call_, false,
                          JsonText{R"("the command ended without an answer")"});
    }
  }

  void answer(bool ok, JsonText text) {
    if (answered_.exchange(true)) return;
    bridge_->send_reply(document_, call_, ok, std::move(text));
  }

 private:
  std::shared_ptr<PageBridge> bridge_;
  PageBridge::Document document_;
  PageBridge::Call call_;
  std::atomic<bool> answered_{false};
};

class GoneChannelSink : public Channel::Sink {
 public:
  bool send_json(const std::string&, const json::value&) override { return false; }
  bool send_bytes(const std::string&, std::span<const std::uint8_t>) override { return false; }
};

}  // namespace

void append_ascii_json(std::string& out, std::string_view json) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto put_escape = [&out](std::uint32_t unit) {
    const char escape[6] = {
        '\\',           'u', kHex[unit >> 12], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15],
        kHex[unit & 15]};
    out.append(escape, sizeof escape);
  };
  const char* p = json.data();
  const char* const end = p + json.size();
  while (p < end) {
    const char* run = p;
    // Eight bytes at a time while none of them has its high bit set.
    for (std::uint64_t word; end - p >= 8; p += 8) {
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080u) break;
    }
    while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
    out.append(run, p);
    if (p == end) break;
    const auto lead = static_cast<unsigned char>(*p);
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::uint32_t code = length == 1 ? 0xFFFD : lead & (0x7F >> length);
    if (end - p < length) {
      code = 0xFFFD;
      p = end;
    } else {
      for (int i = 1; i < length; ++i)
        code = (code << 6) | (static_cast<unsigned char>(p[i]) & 0x3F);
      p += length;
    }
    if (code >= 0x10000) {
      put_escape(0xD800 + ((code - 0x10000) >> 10));
      put_escape(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put_escape(code);
    }
  }
}

std::shared_ptr<Channel::Sink> gone_channel_sink() {
  return std::make_shared<GoneChannelSink>();
}

bool valid_nonce(std::string_view nonce) {
  if (nonce.empty() || nonce.size() > 64) return false;
  for (const char c : nonce) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(static_cast<JSCContext*>(g_object_ref(context))) {}

PageReply::~PageReply() {
  webkit_script_message_reply_unref(reply_);
  g_object_unref(context_);
}

void PageReply::send(std::string text) {
  // Given as bytes, the text is neither measured nor converted again, and ASCII text stays one
  // byte a character all the way to the page.
  auto owned = std::make_unique<std::string>(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer text) { std::unique_ptr<std::string>(static_cast<std::string*>(text)); },
      owned.get());
  owned.release();
  JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
}

void PageBridge::detach() {
  std::vector<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    view_ = nullptr;
    dropped.swap(pending_);
  }
  calls_.clear();
}

PageBridge::Document PageBridge::begin_document(std::string_view nonce) {
  if (nonce == nonce_) return document_;
  nonce_ = nonce;
  next_sequence_ = 0;
  Document current;
  {
    std::lock_guard lock(mutex_);
    current = document_ += 1;
    std::erase_if(pending_, [](const Item& item) { return item.document != 0; });
  }
  // The calls of the documents before have nobody left to answer.
  std::erase_if(calls_, [current](const auto& held) { return held.second.document != current; });
  return current;
}

Responder::Deliver PageBridge::hold_call(Document document, std::unique_ptr<PageReply> reply) {
  const Call call = ++next_call_;
  calls_.emplace(call, HeldCall{document, std::move(reply)});
  auto answerer = std::make_shared<CallAnswerer>(shared_from_this(), document, call);
  return [answerer](bool ok, JsonText answer) { answerer->answer(ok, std::move(answer)); };
}

bool PageBridge::queue(Item& item, Drain drain) {
  std::lock_guard lock(mutex_);
  if (!view_) return false;
  if (item.document != 0 && item.document != document_) return false;
  pending_.push_back(std::move(item));
  if (drain == Drain::NextTurn && !flush_scheduled_) {
    flush_scheduled_ = true;
    queue_.post([self = shared_from_this()] { self->flush(); });
  }
  return true;
}

bool PageBridge::send_channel(Document document, const std::string& channel_id,
                              const json::value& message) {
  Item item{document,
            fmt::format(R"({{"c":{},"m":{}}})", channel_id_json(channel_id), value_text(message))};
  return queue(item, Drain::NextTurn);
}

bool PageBridge::send_channel_bytes(Document document, const std::string& channel_id,
                                    std::span<const std::uint8_t> bytes) {
  Item item{document,
            fmt::format(R"({{"c":{},"b":"{}"}})", channel_id_json(channel_id), base64(bytes))};
  return queue(item, Drain::NextTurn);
}

void PageBridge::send_event(std::string_view event, const json::value& payload) {
  Item item{0, fmt::format(R"({{"e":{},"p":{}}})", json::serialize(json::value(event)),
                           value_text(payload))};
  queue(item, Drain::NextTurn);
}

void PageBridge::send_reply(Document document, Call call, bool ok, JsonText answer) noexcept {
  Item item{document, {}, call, ok};
  try {
    item.json = reply_text(ok, answer);
  } catch (const std::exception& e) {
    // The call is still answered, on the main thread like every other.
    item.ok = false;
    item.json = reply_text(false, JsonText{json::serialize(json::value(fmt::format(
                                      "an answer could not be written: {}", e.what())))});
  }
  // An answer given on the main thread (a synchronous command) goes out now, with everything
  // queued before it, instead of a loop turn later. One for a document or view that is gone is
  // dropped: its handle was released with them.
  const bool on_main_thread = std::this_thread::get_id() == main_thread_;
  if (queue(item, on_main_thread ? Drain::ByCaller : Drain::NextTurn) && on_main_thread) flush();
}

std::shared_ptr<Channel::Sink> PageBridge::channel_sink(Document document) {
  return std::make_shared<DocumentChannelSink>(weak_from_this(), document);
}

void PageBridge::flush() {
  WebKitWebView* view;
  Document document;
  {
    std::lock_guard lock(mutex_);
    draining_.swap(pending_);
    flush_scheduled_ = false;
    view = view_;
    document = document_;
  }
  if (view && document != 0) send(view, document);
  // Cleared, not swapped away, so that both lists keep their room for the next turns.
  draining_.clear();
}

void PageBridge::send(WebKitWebView* view, Document document) {
  std::string batch;
  std::size_t batched = 0;
  auto send_batch = [&] {
    batched = 0;
    if (batch.empty()) return;
    const std::string script =
        fmt::format("window.__QUEVRA__&&window.__QUEVRA__.__receive(\"{}\",{},[{}])", nonce_,
                    next_sequence_++, batch);
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    batch.clear();
  };
  for (Item& item : draining_) {
    if (item.document != 0 && item.document != document) continue;
    if (item.call != 0) {
      const auto held = calls_.find(item.call);
      if (held == calls_.end()) continue;
      send_batch();
      char number[24];
      const auto written =
          std::to_chars(std::begin(number), std::end(number), next_sequence_++).ptr;
      item.json.append(R"(,"s":)").append(number, written).push_back('}');
      held->second.reply->send(std::move(item.json));
      calls_.erase(held);
      continue;
    }
    if (batched == kMessagesPerScript) send_batch();
    if (!batch.empty()) batch += ',';
    batch += item.json;
    ++batched;
  }
  send_batch();
}

}  // namespace shell::gtk

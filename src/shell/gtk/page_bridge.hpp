#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/json/value.hpp>

#include "shell/gtk/main_queue.hpp"
#include "shell/invocation.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace shell::gtk {

// The answer handle WebKit gave for one message of the page, with the script context to build
// the answer in. Made, used and released on the main thread only: though WebKit calls the release
// of a handle safe on any thread, the last release of one that was never answered makes WebKit's
// own automatic answer there, in the UI process's shared script context and through the page's
// message connection, neither of which may be touched off the main thread.
class PageReply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~PageReply();
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  void send(std::string text);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Everything one web view is sent: replies, channel messages and events, through one FIFO that
// the main thread drains once per main-loop turn, so a reply never overtakes what was queued
// before it. Each document of the view introduces itself with a nonce and is known by a number
// from then on; what was queued for an earlier document is dropped, and sends to its channels
// fail, as they do once the view is gone.
//
// The bridge keeps each call's WebKit handle itself, on the main thread, until the answer is sent
// or the document or view is gone; what other threads hold is the call's number. A call that
// ends without an answer is rejected with "the command ended without an answer".
class PageBridge : public std::enable_shared_from_this<PageBridge> {
 public:
  // The number of the document that a message came from; never 0.
  using Document = std::uint64_t;
  // The number of a call whose answer handle the bridge holds; never 0.
  using Call = std::uint64_t;

  // Made on the main thread.
  PageBridge(WebKitWebView* view, MainQueue& queue)
      : view_(view), queue_(queue), main_thread_(std::this_thread::get_id()) {}

  // Main thread. Releases every handle the bridge holds: the view is still there.
  void detach();
  // A message from a document with this nonce: a new nonce is a new document, and the handles of
  // the calls of earlier ones are released.
  Document begin_document(std::string_view nonce);
  // Keeps the answer handle of a call from `document` until its answer is sent. The answerer,
  // callable once from any thread, sends it; when its last copy goes unused, the call is rejected.
  Responder::Deliver hold_call(Document document, std::unique_ptr<PageReply> reply);

  // Any thread. False when the document that made the channel is gone.
  bool send_channel(Document document, const std::string& channel_id,
                    const boost::json::value& message);
  bool send_channel_bytes(Document document, const std::string& channel_id,
                          std::span<const std::uint8_t> bytes);
  void send_event(std::string_view event, const boost::json::value& payload);
  // The answer of a held call. Never throws: an answer that cannot be joined rejects the call.
  void send_reply(Document document, Call call, bool ok, JsonText answer) noexcept;

  // The sender that channel arguments of one call from `document` use.
  std::shared_ptr<Channel::Sink> channel_sink(Document document);

 private:
  struct Item {
    Document document;  // 0: for whichever document is current (events)
    std::string json;   // a channel or event item, or the answer of a call
    Call call = 0;      // 0: not an answer
    bool ok = true;     // for an answer: resolved, not rejected
  };

  struct HeldCall {
    Document document;
    std::unique_ptr<PageReply> reply;
  };

  enum class Drain { NextTurn, ByCaller };

  bool queue(Item& item, Drain drain);  // takes the item only when queued
  void flush();
  // What was drained, in order, to the current document.
  void send(WebKitWebView* view, Document document);

  std::mutex mutex_;
  WebKitWebView* view_;
  MainQueue& queue_;
  Document document_ = 0;
  std::vector<Item> pending_;
  bool flush_scheduled_ = false;
  const std::thread::id main_thread_;
  // The main thread's alone.
  std::string nonce_;
  std::uint64_t next_sequence_ = 0;
  std::vector<Item> draining_;
  std::unordered_map<Call, HeldCall> calls_;
  Call next_call_ = 0;
};

// The sender of a channel whose view is gone: every send fails.
std::shared_ptr<Channel::Sink> gone_channel_sink();

// Appends JSON text written in UTF-8 as ASCII alone: every other character becomes its \u escape
// (two for one beyond 16 bits), which means the same character wherever it stands, as it can
// stand only inside a string. JavaScriptCore keeps ASCII text at one byte a character from the
// shell to the page and parses it faster there; any other text crosses, and is parsed, at two.
void append_ascii_json(std::string& out, std::string_view json);

// A document's nonce: 1 to 64 letters, digits and "-".
bool valid_nonce(std::string_view nonce);

}  // namespace shell::gtk

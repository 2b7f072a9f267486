/*
 * Holds the page-side bridge as a raw JavaScript string returned by bridge_script. Once per
 * document, the script freezes an object of functions onto window under a non-writable,
 * non-configurable property, and a second run in the same document does nothing. Calls post JSON
 * to the script message handler and resolve through settle. The shell pushes channel messages and
 * events in through __receive, which drops any batch whose nonce is not this document's. Both
 * paths share one expected-sequence counter, and channels and listeners live in maps keyed by ids
 * counted from 1.
 */
#include "shell/gtk/bridge_script.hpp"

namespace shell::gtk {

namespace {

// A call goes out as the JSON text [nonce, command, args], and the document's first message is
// [nonce] alone: WebKit's cost grows with every character of a message, and calls are many. The
// nonce (64 random bits) tells the shell which document a message came from.
//
// Every answer, channel message and event carries the sequence number of the view's FIFO; they
// are handled strictly in that order, whichever road WebKit delivered them by.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.quevra;
  if (!handler || window.__QUEVRA__) return;

  const nonce = Array.from(crypto.getRandomValues(new Uint8Array(8)),
      (byte) => byte.toString(16).padStart(2, "0")).join("");
  const held = new Map();
  let expected = 0;
  const channels = new Map();
  let nextChannelId = 1;
  const listeners = new Map();
  let nextListenerId = 1;

  function inOrder(sequence, run) {
    held.set(sequence, run);
    while (held.has(expected)) {
      const next = held.get(expected);
      held.delete(expected);
      expected += 1;
      try {
        next();
      } catch (error) {
        console.error(error);
      }
    }
  }

  function toArrayBuffer(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
    return bytes.buffer;
  }

  function dispatch(item) {
    if ("c" in item) {
      const channel = channels.get(item.c);
      if (channel && typeof channel.onmessage === "function") {
        channel.onmessage("b" in item ? toArrayBuffer(item.b) : item.m);
      }
      return;
    }
    const handlers = listeners.get(item.e);
    if (!handlers) return;
    for (const [id, listener] of [...handlers]) {
      try {
        listener({ event: item.e, id, payload: item.p });
      } catch (error) {
        console.error(error);
      }
    }
  }

  function receive(documentNonce, sequence, items) {
    if (documentNonce !== nonce) return;
    inOrder(sequence, () => items.forEach(dispatch));
  }

  function settle(text) {
    const reply = JSON.parse(text);
    if (reply.s === expected && held.size === 0) {
      // Nothing is waiting before this answer: it is handled at once.
      expected += 1;
      if ("ok" in reply) return reply.ok;
      throw reply.err;
    }
    return new Promise((resolve, reject) => {
      inOrder(reply.s, () => ("ok" in reply ? resolve(reply.ok) : reject(reply.err)));
    });
  }

  function post(message) {
    return handler.postMessage(JSON.stringify(message)).then(settle);
  }

  class Channel {
    #id;
    constructor(onmessage) {
      this.#id = nextChannelId;
      nextChannelId += 1;
      this.onmessage = typeof onmessage === "function" ? onmessage : null;
      channels.set(this.#id, this);
    }
    get id() {
      return this.#id;
    }
    close() {
      channels.delete(this.#id);
    }
    toJSON() {
      return { __channel: this.#id };
    }
  }

  function invoke(cmd, args = {}) {
    try {
      return post([nonce, String(cmd), args ?? {}]);
    } catch (error) {
      return Promise.reject(String(error));
    }
  }

  function unlisten(event, id) {
    const handlers = listeners.get(event);
    if (handlers) handlers.delete(id);
    return invoke("plugin:event|unlisten", { event, eventId: id });
  }

  async function listen(event, listener) {
    const id = nextListenerId;
    nextListenerId += 1;
    await invoke("plugin:event|listen", { event, target: null, handler: id });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, listener);
    const stop = () => unlisten(event, id);
    stop.id = id;
    return stop;
  }

  function emit(event, payload = null) {
    return invoke("plugin:event|emit", { event, payload });
  }

  Object.defineProperty(window, "__QUEVRA__", {
    value: Object.freeze({ invoke, Channel, listen, unlisten, emit, __receive: receive }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  post([nonce]).catch(() => {});
})();
)JS";

}  // namespace

// In the script, held maps sequence numbers to pending work, and expected is the next number
// allowed to run. inOrder stores an item and then runs every consecutive number it has: with
// expected at 3, items 5 and 4 wait until 3 arrives, then 3, 4 and 5 run in turn. settle returns a
// reply at once only when it carries the expected number and nothing is held; otherwise it returns
// a promise settled when its turn comes. A throwing handler is logged and does not stop the run,
// and listen adds its local listener only after the shell's listen call succeeds.
std::string_view bridge_script() {
  // The view refers to a constexpr literal, so it stays valid for the whole program and callers
  // may keep it.
  return kScript;
}

}  // namespace shell::gtk

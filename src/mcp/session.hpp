#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mcp/handler.hpp"

namespace mcp {

// The sessions of a streamable HTTP service, in memory, by the id handed to the client in
// `Mcp-Session-Id`. A session unused for longer than its time-to-live is dropped, so clients that
// go away without ending their session do not keep it forever; and at most `max_sessions` live at
// once, a new one beyond that dropping the least recently used, so that a client that opens
// sessions in a loop cannot grow the process without end.
class SessionManager {
 public:
  using Clock = std::chrono::steady_clock;

  struct Session {
    std::shared_ptr<Handler> handler;
    std::string protocol_version;
  };

  static constexpr std::size_t kDefaultMaxSessions = 1000;

  explicit SessionManager(Clock::duration time_to_live = std::chrono::hours(1),
                          std::function<Clock::time_point()> now = &Clock::now,
                          std::size_t max_sessions = kDefaultMaxSessions);

  // Keeps the session and answers its new id: 32 random lowercase hexadecimal digits.
  std::string open(Session session);
  // The session with this id, marked as used now; nothing when unknown, ended or expired.
  std::optional<Session> find(std::string_view id);
  // Ends a session; false when there was none with that id.
  bool close(std::string_view id);
  std::size_t size() const;

 private:
  struct Entry {
    Session session;
    Clock::time_point last_used;
  };

  void drop_expired(Clock::time_point now);
  void drop_least_recently_used();

  Clock::duration time_to_live_;
  std::function<Clock::time_point()> now_;
  std::size_t max_sessions_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> sessions_;
  Clock::time_point last_sweep_;
};

// 128 random bits as 32 lowercase hexadecimal digits.
std::string random_hex_id();

}  // namespace mcp

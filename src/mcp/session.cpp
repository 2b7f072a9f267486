/*
 * Keeps sessions in a hash map under one mutex, each with the time it was last used, read from the
 * injected clock before the lock is taken. `open` first sweeps expired entries, at most once per
 * interval, then evicts least recently used entries until there is room. `find` refreshes an
 * entry's time, or erases it on the spot when it has expired. `close` erases without looking at
 * expiry.
 */
#include "mcp/session.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include <sodium.h>

namespace mcp {

std::string random_hex_id() {
  // libsodium must be initialised before `randombytes_buf`; a failure here becomes an exception to
  // the caller rather than a weak id.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  std::array<std::uint8_t, 16> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  // 16 bytes make 32 hex digits, and `sodium_bin2hex` also writes a terminating NUL, hence 33; the
  // string keeps only the 32 digits.
  std::array<char, 33> hex;
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data(), 32);
}

// `max_sessions` is raised to at least 1; with 0 the eviction loop in `open` would never end once
// the map is empty. The sweep clock starts now, so the first sweep waits one full interval.
SessionManager::SessionManager(Clock::duration time_to_live, std::function<Clock::time_point()> now,
                               std::size_t max_sessions)
    : time_to_live_(time_to_live),
      now_(std::move(now)),
      max_sessions_(std::max<std::size_t>(max_sessions, 1)),
      last_sweep_(now_()) {}

std::string SessionManager::open(Session session) {
  // The id is generated before the lock is taken, so random generation stays outside the critical
  // section.
  std::string id = random_hex_id();
  const auto now = now_();
  std::lock_guard lock(mutex_);
  drop_expired(now);
  while (sessions_.size() >= max_sessions_) drop_least_recently_used();
  // `insert_or_assign` replaces any entry that already has this id.
  sessions_.insert_or_assign(id, Entry{std::move(session), now});
  return id;
}

std::optional<SessionManager::Session> SessionManager::find(std::string_view id) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(std::string(id));
  if (it == sessions_.end()) return std::nullopt;
  // Expiry is strictly longer than the time-to-live: with a one-hour TTL, a session last used
  // exactly one hour ago is still found and refreshed.
  if (now - it->second.last_used > time_to_live_) {
    sessions_.erase(it);
    return std::nullopt;
  }
  it->second.last_used = now;
  return it->second.session;
}

bool SessionManager::close(std::string_view id) {
  std::lock_guard lock(mutex_);
  return sessions_.erase(std::string(id)) > 0;
}

std::size_t SessionManager::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

void SessionManager::drop_expired(Clock::time_point now) {
  // A full sweep at most once a minute keeps opening a session cheap.
  if (now - last_sweep_ < std::min<Clock::duration>(time_to_live_, std::chrono::minutes(1))) return;
  last_sweep_ = now;
  std::erase_if(sessions_,
                [&](const auto& item) { return now - item.second.last_used > time_to_live_; });
}

void SessionManager::drop_least_recently_used() {
  // Only a full table pays for this scan, and the table is small.
  const auto oldest = std::min_element(
      sessions_.begin(), sessions_.end(),
      [](const auto& a, const auto& b) { return a.second.last_used < b.second.last_used; });
  // On an empty map `oldest` is `end()` and nothing is erased.
  if (oldest != sessions_.end()) sessions_.erase(oldest);
}

}  // namespace mcp

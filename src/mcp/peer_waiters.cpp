/*
 * Keeps waiting connections in a map keyed by ascending tickets under one mutex, so the first
 * entry is the one that has waited longest. Whichever of evict_oldest and stop_waiting erases a
 * ticket first decides the outcome.
 */
#include "mcp/peer_waiters.hpp"

#include <utility>

namespace mcp {

PeerWaiters::Ticket PeerWaiters::wait(std::function<void()> evict) {
  std::lock_guard lock(mutex_);
  // Tickets only grow, so the map's order is the order in which connections began to wait.
  const Ticket ticket = next_++;
  waiting_.emplace(ticket, std::move(evict));
  return ticket;
}

bool PeerWaiters::stop_waiting(Ticket ticket) {
  std::lock_guard lock(mutex_);
  return waiting_.erase(ticket) == 1;
}

bool PeerWaiters::evict_oldest() {
  std::function<void()> evict;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return false;
    evict = std::move(waiting_.begin()->second);
    waiting_.erase(waiting_.begin());
  }
  // The callback runs after the lock is released.
  evict();
  return true;
}

std::size_t PeerWaiters::size() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace mcp

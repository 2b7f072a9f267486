#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace mcp {

// The connections that wait on their peer (for a request head or body, or for it to take a
// refusal), in the order they began to wait, so that when every connection slot is taken the one
// that has waited longest can be closed to make room: a flood of connections that send nothing,
// send slowly or never read then cannot keep a correct one out.
class PeerWaiters {
 public:
  using Ticket = std::uint64_t;

  // Lists a connection that now waits on its peer. `evict` closes it; it is called at most once,
  // on the thread that evicts, after the connection has left the list.
  Ticket wait(std::function<void()> evict);
  // The peer has done its part, or the connection gave up: it leaves the list. False when it was
  // evicted meanwhile, and must then end without serving anything.
  bool stop_waiting(Ticket ticket);
  // Takes the connection that has waited longest off the list and closes it; false when none
  // waits.
  bool evict_oldest();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  Ticket next_ = 0;
  std::map<Ticket, std::function<void()>> waiting_;
};

}  // namespace mcp

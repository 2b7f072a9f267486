/*
 * Keeps the registry of running agent sessions. It maps each run id to the run's control channel
 * and pending-permission map, kept in a Shared block behind one mutex that every copy of AgentRuns
 * points to. Runs enter with insert and leave with remove. The free functions look a run up under
 * the registry lock and hand it a control message or a permission choice. The adapters' process
 * groups sit beside the registry in a LiveGroups object, which end_adapters signals.
 */
#include "agent_run/agent_runs.hpp"

#include <signal.h>

#include <fmt/format.h>

namespace agent_run {

// The swap empties the map under the lock. The senders die with `dropped` after the lock is
// released, so whatever their closing sets off never runs while the mutex is held.
void PendingPermissions::clear() {
  std::map<std::string, PermissionSender> dropped;
  {
    std::lock_guard lock(mutex);
    dropped.swap(senders);
  }
  // The senders close their channels outside the lock.
}

// `keeper` may be null, which is the default. It is handed on to LiveGroups.
AgentRuns::AgentRuns(std::shared_ptr<process::ChildKeeper> keeper)
    : shared_(std::make_shared<Shared>()),
      adapter_groups_(std::make_shared<process::LiveGroups>(std::move(keeper))) {}

void AgentRuns::end_adapters() const {
  adapter_groups_->end_all(SIGTERM);
}

error::Result<void> AgentRuns::insert(const std::string& run_id, ActiveRun run) const {
  std::lock_guard lock(shared_->mutex);
  // When the id is taken, the first run stays registered and the new one is not stored.
  if (!shared_->runs.emplace(run_id, std::move(run)).second) {
    return error::Error::refused(fmt::format("run already in progress: {}", run_id));
  }
  return error::ok();
}

void AgentRuns::remove(const std::string& run_id) const {
  // This is declared before the lock guard, so it is destroyed after the mutex is released. The
  // removed run's channel and pending map are therefore dropped outside the lock.
  ActiveRun removed;
  std::lock_guard lock(shared_->mutex);
  const auto found = shared_->runs.find(run_id);
  if (found == shared_->runs.end()) return;
  removed = std::move(found->second);
  shared_->runs.erase(found);
}

bool AgentRuns::contains(const std::string& run_id) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->runs.count(run_id) > 0;
}

error::Result<void> send_run_control(const AgentRuns& runs, const std::string& run_id,
                                     RunControl control) {
  // The registry lock is held through the send, so the run cannot be removed halfway.
  std::lock_guard lock(runs.shared_->mutex);
  const auto found = runs.shared_->runs.find(run_id);
  if (found == runs.shared_->runs.end()) {
    return error::Error::refused(fmt::format("no active run: {}", run_id));
  }
  if (!found->second.control->send(std::move(control))) {
    return error::Error::failed("agent run is no longer active");
  }
  return error::ok();
}

error::Result<void> interrupt_agent_chat(const AgentRuns& runs, const std::string& run_id) {
  return send_run_control(runs, run_id, RunControl{RunControl::Interrupt{}});
}

error::Result<void> set_agent_chat_config(const AgentRuns& runs, const std::string& run_id,
                                          const std::string& config_id,
                                          const std::string& value_id) {
  return send_run_control(runs, run_id, RunControl{RunControl::SetConfig{config_id, value_id}});
}

error::Result<void> send_agent_permission(const AgentRuns& runs, const std::string& run_id,
                                          const std::string& request_id,
                                          const std::string& option_id) {
  // This is optional so the sender can be moved out inside the locked scope and used after both
  // locks are released.
  std::optional<PermissionSender> sender;
  {
    // The one place where two locks nest: the registry, then the run's pending map.
    std::lock_guard registry_lock(runs.shared_->mutex);
    const auto found = runs.shared_->runs.find(run_id);
    if (found == runs.shared_->runs.end()) {
      return error::Error::refused(fmt::format("no active run: {}", run_id));
    }
    auto& pending = *found->second.pending_permissions;
    std::lock_guard pending_lock(pending.mutex);
    const auto request = pending.senders.find(request_id);
    if (request == pending.senders.end()) {
      return error::Error::refused(fmt::format("no pending permission: {}", request_id));
    }
    // The entry is removed before the send, so a request is answered at most once. A second choice
    // for the same id gets "no pending permission".
    sender.emplace(std::move(request->second));
    pending.senders.erase(request);
  }
  // When the send fails, the request has still been removed from the pending map.
  if (!sender->send(option_id)) return error::Error::failed("agent run is no longer active");
  return error::ok();
}

}  // namespace agent_run

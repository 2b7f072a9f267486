#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "error/error.hpp"
#include "process/live_groups.hpp"
#include "runtime/channel.hpp"

namespace agent_run {

// A control message for a running session, in the order the commands were accepted.
struct RunControl {
  struct Message {
    std::string text;
  };
  struct Interrupt {};
  struct SetConfig {
    std::string config_id;
    std::string value;
  };
  struct Stop {};
  std::variant<Message, Interrupt, SetConfig, Stop> kind;
};

using ControlChannel = runtime::UnboundedChannel<RunControl>;
using PermissionSender = runtime::Oneshot<std::string>::Sender;

// The permission requests of one session that wait for the user's choice, by request id ("pr-N").
// Shared by the registry entry and the session.
struct PendingPermissions {
  std::mutex mutex;
  std::map<std::string, PermissionSender> senders;

  // Drops every waiting request; their waiting tasks then answer "cancelled".
  void clear();
};

// One registered run: the sending end of its control channel and its pending permissions.
struct ActiveRun {
  std::shared_ptr<ControlChannel> control;
  std::shared_ptr<PendingPermissions> pending_permissions;
};

// The registry of running agent sessions by run id: a handle to one shared map, cloned by copying
// (each session task keeps a clone to remove its own entry at the end).
class AgentRuns {
 public:
  // With a keeper, the adapters' groups are handed to it (process::ChildKeeper).
  explicit AgentRuns(std::shared_ptr<process::ChildKeeper> keeper = nullptr);

  // Registers a run; Error::Refused "run already in progress: {}" when the id is taken.
  error::Result<void> insert(const std::string& run_id, ActiveRun run) const;
  void remove(const std::string& run_id) const;
  bool contains(const std::string& run_id) const;

  // The process groups of the adapters that are still unreaped, each run's and each one still
  // being ended after its run has left the registry.
  const std::shared_ptr<process::LiveGroups>& adapter_groups() const { return adapter_groups_; }
  // Ends every adapter's whole group, and any adapter started from now on, for the exit of the
  // app, which waits for nothing, while no adapter or child of it may outlive its session: SIGTERM
  // to each group, whose session reaper then ends everything the adapter started, wherever it
  // went, and kills what is left after its short grace, whether the app is still there or not.
  // (SIGKILL would end the reaper first and leave to themselves those that left the group.)
  void end_adapters() const;

  friend error::Result<void> send_run_control(const AgentRuns& runs, const std::string& run_id,
                                              RunControl control);
  friend error::Result<void> send_agent_permission(const AgentRuns& runs, const std::string& run_id,
                                                   const std::string& request_id,
                                                   const std::string& option_id);

 private:
  struct Shared {
    std::mutex mutex;
    std::map<std::string, ActiveRun> runs;
  };
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<process::LiveGroups> adapter_groups_;
};

// Hands a control message to the run: Error::Refused "no active run: {}" when it is not
// registered, Error::Failed "agent run is no longer active" when its session has stopped reading.
error::Result<void> send_run_control(const AgentRuns& runs, const std::string& run_id,
                                     RunControl control);
error::Result<void> interrupt_agent_chat(const AgentRuns& runs, const std::string& run_id);
error::Result<void> set_agent_chat_config(const AgentRuns& runs, const std::string& run_id,
                                          const std::string& config_id,
                                          const std::string& value_id);
// Delivers the user's choice for one pending permission request, exactly as sent.
error::Result<void> send_agent_permission(const AgentRuns& runs, const std::string& run_id,
                                          const std::string& request_id,
                                          const std::string& option_id);

}  // namespace agent_run

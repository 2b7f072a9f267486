#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "process/child.hpp"

namespace process {

// How the new process sets up one of its standard streams before its program runs.
struct StreamSetup {
  enum class Kind { Keep, OpenNull, Duplicate };
  Kind kind = Kind::Keep;
  int source = -1;  // the descriptor to duplicate (Kind::Duplicate)
};

// Everything the new process does between its start and its program, prepared by the app before
// the start: the new process shares the app's memory until its program runs, so it only reads
// this and calls the system.
struct LaunchPlan {
  std::array<StreamSetup, 3> streams;  // standard input, output and error, set up in that order
  Session session = Session::Same;
  // For a new process that leads a group which the app may end while it starts (LiveGroups::Start):
  // it writes its pid here once it leads the group, then stops before its program when `ending`
  // holds a signal.
  std::atomic<pid_t>* announced_leader = nullptr;
  const std::atomic<int>* ending = nullptr;
  const char* working_folder = nullptr;  // nullptr keeps the app's
  std::optional<rlimit> descriptor_limit;
  std::vector<std::string> program_paths;  // tried in order, as the search path gives them
  char* const* argv = nullptr;
  char* const* envp = nullptr;
};

// The absolute folders of a search path, in order. An empty or relative entry names a folder
// relative to the working folder, which for a child is a vault: a repository can carry an
// executable of any name, so such entries are never searched.
std::vector<std::string_view> absolute_folders(std::string_view search_path);

// The places where `program` is looked for, in order: itself when it contains a "/", else each
// absolute folder of the app's search path (or of the system's default one when PATH is unset).
std::vector<std::string> program_paths(const std::string& program);

// Starts a process that runs the plan and then its program, with every signal at its default
// disposition, an empty signal mask and only its three standard streams open. Returns once the
// program runs, with its pid, or with the operating system's reason why it could not be started
// (the process is reaped then, after `before_reaping`: until then its pid names it alone).
error::Result<pid_t> launch(const LaunchPlan& plan,
                            const std::function<void()>& before_reaping = {});

}  // namespace process

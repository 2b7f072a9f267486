#include "git/git.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "process/command.hpp"
#include "process/run.hpp"

namespace git {

Environment non_interactive_environment() {
  return {
      {"GIT_TERMINAL_PROMPT", "0"},
      {"GIT_ASKPASS", "echo"},
      {"SSH_ASKPASS_REQUIRE", "never"},
      {"GCM_INTERACTIVE", "never"},
  };
}

Environment token_environment(std::string_view token) {
  return {
      {"QUEVRA_GIT_TOKEN", std::string(token)},
      {"GIT_CONFIG_COUNT", "2"},
      {"GIT_CONFIG_KEY_0", "credential.helper"},
      {"GIT_CONFIG_VALUE_0", ""},
      {"GIT_CONFIG_KEY_1", "credential.helper"},
      {"GIT_CONFIG_VALUE_1", std::string(GIT_TOKEN_HELPER)},
  };
}

error::Result<void> validate_token(const std::optional<std::string>& token,
                                   std::string_view argument) {
  if (token && token->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return error::Error::refused(fmt::format(
        "invalid {}: a token must not contain a line break (CR, LF) or a NUL", argument));
  }
  return error::ok();
}

const std::vector<std::string>& redirecting_variables() {
  static const std::vector<std::string> names{"GIT_DIR",
                                              "GIT_WORK_TREE",
                                              "GIT_INDEX_FILE",
                                              "GIT_OBJECT_DIRECTORY",
                                              "GIT_ALTERNATE_OBJECT_DIRECTORIES",
                                              "GIT_COMMON_DIR",
                                              "GIT_NAMESPACE",
                                              "GIT_DISCOVERY_ACROSS_FILESYSTEM"};
  return names;
}

namespace {

// Every path the system hands to `git` names one file or folder as written: with pathspec magic a
// document called "*.md" would stand for every document. The other global pathspec settings cannot
// be combined with the literal one (git refuses to run), so an inherited one is dropped.
constexpr std::string_view kLiteralPathspecs = "GIT_LITERAL_PATHSPECS";
constexpr std::string_view kOtherPathspecSettings[] = {"GIT_GLOB_PATHSPECS", "GIT_NOGLOB_PATHSPECS",
                                                       "GIT_ICASE_PATHSPECS"};

constexpr std::string_view kSpawnFailure = "failed to spawn git";

// The system found no `git` to start, or one it may not run: the one case the hint is about.
bool is_missing_program(const error::Error& not_started) {
  return not_started.kind() == error::Error::Kind::Io &&
         (not_started.text() == error::describe_os_error(ENOENT) ||
          not_started.text() == error::describe_os_error(EACCES));
}

// A command the runner refused keeps the refusal's own text: it names the bad value, and no
// installation of git would change it.
error::Error not_started_error(const error::Error& not_started) {
  if (not_started.kind() != error::Error::Kind::Io) return not_started;
  if (is_missing_program(not_started)) {
    return error::Error::git(
        fmt::format("{} (is git installed and on PATH?): {}", kSpawnFailure, not_started.text()));
  }
  return error::Error::git(fmt::format("{}: {}", kSpawnFailure, not_started.text()));
}

}  // namespace

bool is_spawn_failure(const error::Error& error) {
  if (error.kind() != error::Error::Kind::Git) return error.kind() == error::Error::Kind::Failed;
  return error.text().starts_with(kSpawnFailure);
}

std::string label_of(const std::vector<std::string>& arguments) {
  return fmt::format("{}", fmt::join(arguments, " "));
}

error::Result<std::string> run_git_inner(const std::optional<std::filesystem::path>& folder,
                                         const std::vector<std::string>& arguments,
                                         std::chrono::nanoseconds limit,
                                         const std::optional<std::string>& token,
                                         const std::shared_ptr<process::LiveGroups>& live_groups) {
  process::Command command("git", arguments);
  command.working_folder = folder;
  command.environment = non_interactive_environment();
  command.removed_environment = redirecting_variables();
  for (const auto name : kOtherPathspecSettings) command.removed_environment.emplace_back(name);
  command.env(std::string(kLiteralPathspecs), "1");
  // git still searches above a ceiling equal to its working folder, hence the parent.
  if (folder) command.env("GIT_CEILING_DIRECTORIES", folder->parent_path().string());
  if (token) {
    for (auto& variable : token_environment(*token))
      command.environment.push_back(std::move(variable));
  }
  const std::string label = label_of(arguments);

  const process::ErrorPolicy policy{
      .spawn_failure = not_started_error,
      .time_out =
          [&label](std::chrono::nanoseconds time_limit) {
            return error::Error::git(fmt::format("`git {}` timed out after {}s", label,
                                                 process::whole_seconds(time_limit)));
          },
      .failure =
          [&label](std::string standard_error) {
            if (standard_error.empty())
              return error::Error::git(fmt::format("`git {}` failed", label));
            return error::Error::git(std::move(standard_error));
          },
  };
  return process::run_to_completion(command, limit, policy, live_groups);
}

}  // namespace git
